/*
 * Runs a Python SMTP sink script as a child process and reads the mails it saved. Start passes the
 * credentials and, optionally, a certificate and key, sends the script's standard error to
 * server.log, and reads its first output line "READY <port>" to learn the port. Mails reads pairs
 * of files N.json (envelope and session data) and N.eml (content) from the mails directory in
 * numeric order, and MailsTo filters them by recipient. Mail::Header and Mail::Body split the
 * stored content at its first blank line.
 */
#include "interop/support/SmtpSinkProcess.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TestPaths.h"

namespace {

// Debian's own Python, which has python3-aiosmtpd; not whatever python3 is first on PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");
// The script is taken from the source tree, not the build tree.
const QString kScript = QStringLiteral(KURINOS_SOURCE_DIR "/tests/interop/support/smtp_sink.py");

// A missing file and an empty file both read as empty.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Without a blank line, the whole content counts as headers.
qsizetype HeaderEnd(const QByteArray& content) {
    const qsizetype end = content.indexOf("\r\n\r\n");
    return end < 0 ? content.size() : end;
}

}  // namespace

// Looks only in the header part. Lines are split on '\n' and trimmed, which also strips the '\r'.
// The name is compared case-insensitively and the first match wins, with any folded lines appended
// after one space. For example, "Subject: a", then " b" gives "a b".
QByteArray TSmtpSinkProcess::Mail::Header(const QByteArray& name) const {
    const QList<QByteArray> lines = content.left(HeaderEnd(content)).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = line.mid(colon + 1).trimmed();
        // Folded continuation lines start with white space.
        while (i + 1 < lines.size() &&
               (lines[i + 1].startsWith(' ') || lines[i + 1].startsWith('\t')))
            value += ' ' + lines[++i].trimmed();
        return value;
    }
    return {};
}

QByteArray TSmtpSinkProcess::Mail::Body() const {
    const qsizetype end = HeaderEnd(content);
    // The body starts after the four-byte blank line; empty when there is none.
    return end + 4 <= content.size() ? content.mid(end + 4) : QByteArray();
}

QString TSmtpSinkProcess::Missing() {
    if (!QFileInfo(kPython).isExecutable())
        return kPython + QStringLiteral(" is not installed (package python3)");
    QProcess check;
    // Importing the module is the test: a nonzero exit, a crash or 30 s without finishing all
    // count as missing.
    check.start(kPython, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
    if (!check.waitForFinished(30'000) || check.exitStatus() != QProcess::NormalExit ||
        check.exitCode() != 0) {
        return QStringLiteral(
            "aiosmtpd is not installed for /usr/bin/python3 (package "
            "python3-aiosmtpd); run scripts/install-deps.sh");
    }
    return {};
}

TSmtpSinkProcess::~TSmtpSinkProcess() {
    // Terminates only when running, then kills after 10 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }
}

bool TSmtpSinkProcess::Start(const QString& user, const QString& password,
                             const QString& certificateFile, const QString& keyFile,
                             QString* error) {
    if (!m_dir.isValid()) {
        *error = m_dir.errorString();
        return false;
    }
    const QString mails = m_dir.filePath(QStringLiteral("mails"));
    QDir().mkpath(mails);
    QStringList arguments{kScript, QStringLiteral("--dir"),      mails,   QStringLiteral("--user"),
                          user,    QStringLiteral("--password"), password};
    // The key is passed only together with a certificate.
    if (!certificateFile.isEmpty()) {
        arguments << QStringLiteral("--cert") << certificateFile << QStringLiteral("--key")
                  << keyFile;
    }
    // Standard error goes to a file, while standard output stays in the pipe so the READY line can
    // be read.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
    m_process.start(kPython, arguments);
    if (!m_process.waitForStarted(10'000)) {
        *error = m_process.errorString();
        return false;
    }
    // The script's first line tells the port it listens on.
    const QDeadlineTimer deadline(30'000);
    QByteArray line;
    // Waits until a whole line is available, the 30 s run out, or the script exits. A partial or
    // empty line then fails the READY check.
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
    }
    line = m_process.readLine().trimmed();
    if (!line.startsWith("READY ")) {
        *error = QStringLiteral("the mail server did not come up:\n") + Log();
        return false;
    }
    // A port that does not parse becomes 0, and Start then returns false.
    m_port = quint16(line.mid(6).toUInt());
    return m_port != 0;
}

QList<TSmtpSinkProcess::Mail> TSmtpSinkProcess::Mails() const {
    const QDir dir(m_dir.filePath(QStringLiteral("mails")));
    QList<int> numbers;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files))
        numbers << QFileInfo(name).baseName().toInt();
    std::sort(numbers.begin(), numbers.end());
    QList<Mail> mails;
    for (const int number : numbers) {
        const QJsonObject meta =
            QJsonDocument::fromJson(ReadFile(dir.filePath(QStringLiteral("%1.json").arg(number))))
                .object();
        Mail mail;
        mail.mailFrom = meta.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue recipient : meta.value(QStringLiteral("rcpt_tos")).toArray())
            mail.recipients << recipient.toString();
        mail.login = meta.value(QStringLiteral("login")).toString();
        // Missing keys give an empty string or false.
        mail.tls = meta.value(QStringLiteral("tls")).toBool();
        // A missing .eml file leaves the content empty.
        mail.content = ReadFile(dir.filePath(QStringLiteral("%1.eml").arg(number)));
        mails << mail;
    }
    return mails;
}

QList<TSmtpSinkProcess::Mail> TSmtpSinkProcess::MailsTo(const QString& recipient) const {
    QList<Mail> found;
    for (const Mail& mail : Mails()) {
        // The match is exact and case-sensitive on the recipient list from the metadata.
        if (mail.recipients.contains(recipient))
            found << mail;
    }
    return found;
}

QString TSmtpSinkProcess::Log() const {
    // server.log holds the script's standard error only.
    return QString::fromUtf8(ReadFile(m_dir.filePath(QStringLiteral("server.log"))));
}

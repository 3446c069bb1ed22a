/*
 * Starts and queries a loopback Kannel made of three child processes, for interop tests. Start
 * writes a configuration with four fresh ports into a temporary directory, starts bearerbox and
 * waits for its ports, then starts fakesmsc and smsbox. It waits until smsbox has reached
 * bearerbox, then proves the whole chain by sending a probe through sendsms and waiting until
 * fakesmsc logs it. Tests read results from the files these programs write: DeliveredTo and
 * WaitForDelivery parse fakesmsc.log and rejoin concatenated parts, and AcceptedFor parses
 * access.log. Stop, which the destructor also calls, shuts down smsbox and fakesmsc before
 * bearerbox.
 */
#include "interop/support/KannelProcess.h"

#include <map>
#include <tuple>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>

#include "support/servers/HttpTestServer.h"

namespace {

// Fixed install paths; Missing checks that each one is executable.
const QString kBearerbox = QStringLiteral("/usr/sbin/bearerbox");
const QString kSmsbox = QStringLiteral("/usr/sbin/smsbox");
const QString kFakeSmsc = QStringLiteral("/usr/lib/kannel/test/fakesmsc");
// How long the programs get to come up or to hand a message over; only a safety net.
constexpr int kPatienceMs = 30'000;
// Start sends its probe here, so messages to this number always include the probe.
const QString kProbeNumber = QStringLiteral("100");

// A file that is missing and a file that is empty both read as empty, so polling a log that does
// not exist yet simply finds nothing.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Kannel's URL encoding: "+" stands for a space.
QByteArray UrlDecoded(QByteArray text) {
    // The '+' replacement happens before percent decoding, so an encoded %2B still yields a
    // literal plus. For example, "a+b%2Bc" becomes "a b+c".
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

// One message as the fake SMSC printed it.
struct Part {
    QString from;
    QString to;
    QByteArray udh;
    QByteArray data;
};

// "Got message N: <from to kind ...>", kind being text (raw), data or ucs-2 (URL-encoded),
// or udh (URL-encoded header, then "data" and the URL-encoded text).
bool ParsePart(const QByteArray& record, Part* part) {
    QList<QByteArray> fields;
    qsizetype start = 0;
    // Splits off the first three space-separated fields as from, to and kind, and keeps the rest
    // whole. For example, "48500 100 text hello world" gives kind text and rest "hello world".
    // Fewer than three spaces is rejected.
    for (int i = 0; i < 3; ++i) {
        const qsizetype space = record.indexOf(' ', start);
        if (space < 0)
            return false;
        fields << record.mid(start, space - start);
        start = space + 1;
    }
    const QByteArray rest = record.mid(start);
    part->from = QString::fromUtf8(fields[0]);
    part->to = QString::fromUtf8(fields[1]);
    const QByteArray& kind = fields[2];
    if (kind == "text") {
        part->data = rest;
    } else if (kind == "data" || kind == "ucs-2") {
        part->data = UrlDecoded(rest);
    } else if (kind == "udh") {
        // The first " data " separates the header from the text; +6 skips that marker.
        const qsizetype marker = rest.indexOf(" data ");
        if (marker < 0)
            return false;
        part->udh = UrlDecoded(rest.left(marker));
        part->data = UrlDecoded(rest.mid(marker + 6));
    } else {
        // Any other kind is rejected, and the caller skips the record.
        return false;
    }
    return true;
}

// Every message the fake SMSC printed so far. Its log records begin with a time stamp; a
// text with a line break continues over the following lines.
QList<Part> ParseFakeSmscLog(const QByteArray& log) {
    // A record header is a date, a time, two bracketed numbers and a word followed by a colon.
    // Multiline (?m) lets ^ match at every line start.
    static const QRegularExpression recordStart(
        QStringLiteral(R"((?m)^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] \[\d+\] \w+: )"));
    // Latin-1 keeps every byte as one character, so the bytes come back unchanged.
    const QString text = QString::fromLatin1(log);
    QList<Part> parts;
    QRegularExpressionMatchIterator it = recordStart.globalMatch(text);
    // Each record runs from the end of its header to the start of the next header. Its length is
    // first set to the rest of the text, then cut back when the next header is found, so the last
    // record runs to the end of the log.
    QList<QPair<qsizetype, qsizetype>> records;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!records.isEmpty())
            records.last().second = match.capturedStart() - records.last().first;
        records.append({match.capturedEnd(), text.size() - match.capturedEnd()});
    }
    static const QRegularExpression gotMessage(QStringLiteral(R"(^Got message \d+: <)"));
    for (const auto& [from, length] : records) {
        QString record = text.mid(from, length);
        const QRegularExpressionMatch match = gotMessage.match(record);
        // Other log records, such as connection notices, are ignored.
        if (!match.hasMatch())
            continue;
        // Only one trailing line break is removed. A record without the closing '>', for example
        // one still being written, is skipped now and picked up by a later poll.
        if (record.endsWith(u'\n'))
            record.chop(1);
        if (!record.endsWith(u'>'))
            continue;
        record.chop(1);
        Part part;
        // toLatin1 undoes the fromLatin1 above, so ParsePart sees the original bytes.
        if (ParsePart(record.mid(match.capturedEnd()).toLatin1(), &part))
            parts.append(part);
    }
    return parts;
}

// The concatenation element of a user data header: reference, total and sequence number.
bool Concatenation(const QByteArray& udh, int* reference, int* total, int* sequence) {
    if (udh.isEmpty())
        return false;
    // udh[0] is the header length, so elements run up to byte 1 + that length, clipped to the
    // bytes actually present. Each element is an id, a length, then data.
    const qsizetype end = qMin<qsizetype>(udh.size(), 1 + quint8(udh[0]));
    // i + 1 < end keeps both the id byte and the length byte in range. A truncated element comes
    // back shorter from mid and fails the size checks below.
    for (qsizetype i = 1; i + 1 < end;) {
        const quint8 id = quint8(udh[i]);
        const qsizetype length = quint8(udh[i + 1]);
        const QByteArray element = udh.mid(i + 2, length);
        // For example, header bytes 05 00 03 2A 02 01 give end 6, then id 0 with 3 data bytes, so
        // reference 42, total 2 and sequence 1. Element 0x08 carries a two-byte reference instead.
        if (id == 0x00 && element.size() == 3) {
            *reference = quint8(element[0]);
            *total = quint8(element[1]);
            *sequence = quint8(element[2]);
            return true;
        }
        if (id == 0x08 && element.size() == 4) {
            *reference = quint8(element[0]) << 8 | quint8(element[1]);
            *total = quint8(element[2]);
            *sequence = quint8(element[3]);
            return true;
        }
        // Elements of other kinds, or of unexpected size, are skipped by their declared length.
        i += 2 + length;
    }
    return false;
}

bool PortOpen(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // Each attempt waits 500 ms; WaitUntil repeats the attempts.
    return probe.waitForConnected(500);
}

// A plain GET on loopback; the body, or empty when nothing came.
QByteArray HttpGet(quint16 port, const QByteArray& pathAndQuery) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    // With HTTP/1.0 the server closes the connection after replying, so the loop reads until the
    // connection closes or 5 s pass without data.
    socket.write("GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    // The body follows the first blank line. No reply, or a reply without a blank line, gives
    // empty.
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

}  // namespace

QString FromUtf8(const QByteArray& data) {
    return QString::fromUtf8(data);
}

QString FromUtf16Be(const QByteArray& data) {
    // A fresh decoder for each call, so no state carries over from an earlier byte array.
    QStringDecoder decoder(QStringDecoder::Utf16BE);
    return decoder(data);
}

QString TKannelProcess::Missing() {
    QStringList missing;
    // Collects every missing program rather than stopping at the first one.
    for (const QString& program : {kBearerbox, kSmsbox}) {
        if (!QFileInfo(program).isExecutable())
            missing << program + QStringLiteral(" (package kannel)");
    }
    if (!QFileInfo(kFakeSmsc).isExecutable())
        missing << kFakeSmsc + QStringLiteral(" (package kannel-extras)");
    return missing.isEmpty() ? QString()
                             : QStringLiteral("Kannel is not installed: ") + missing.join(u", ") +
                                   QStringLiteral("; run scripts/install-deps.sh");
}

// Stop runs here so the child processes do not outlive the test object.
TKannelProcess::~TKannelProcess() {
    Stop();
}

bool TKannelProcess::StartProgram(QProcess& process, const QString& program,
                                  const QStringList& arguments, const QString& logName,
                                  QString* error) {
    // Output and errors both go to logName inside the temporary directory, which Logs later reads.
    // The temporary directory is also the working directory.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(Path(logName));
    process.setWorkingDirectory(m_dir.path());
    process.start(program, arguments);
    // Only confirms that the program launched; callers wait for readiness separately.
    if (!process.waitForStarted(10'000)) {
        *error = program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    return true;
}

bool TKannelProcess::WaitUntil(const std::function<bool()>& ready, const QProcess& owner,
                               const QString& notReady, QString* error) {
    // Polls every 50 ms for up to kPatienceMs. The owner is checked first, so a process that dies
    // fails at once with the logs rather than after the full wait.
    const QDeadlineTimer deadline(kPatienceMs);
    while (!deadline.hasExpired()) {
        if (owner.state() != QProcess::Running) {
            *error = owner.program() + QStringLiteral(" stopped:\n") + Logs();
            return false;
        }
        if (ready())
            return true;
        QThread::msleep(50);
    }
    *error = notReady + QStringLiteral(":\n") + Logs();
    return false;
}

bool TKannelProcess::WaitForPort(quint16 port, const QProcess& owner, QString* error) {
    return WaitUntil([port] { return PortOpen(port); }, owner,
                     QStringLiteral("nothing listens on port %1").arg(port), error);
}

bool TKannelProcess::Start(QString* error) {
    if (!m_dir.isValid()) {
        *error = m_dir.errorString();
        return false;
    }
    // Every port is picked fresh, so the configuration below and ServerUrl depend on Start having
    // run.
    m_adminPort = HttpTest::UnusedPort();
    m_boxPort = HttpTest::UnusedPort();
    m_smscPort = HttpTest::UnusedPort();
    m_sendsmsPort = HttpTest::UnusedPort();
    // Paths are double-quoted in the configuration, so a temporary path with spaces still parses.
    const auto quoted = [this](const QString& name) {
        return QByteArray("\"") + Path(name).toUtf8() + '"';
    };
    // One core group with the admin and smsbox ports on loopback, one fake smsc, smsbox with
    // sendsms on loopback, two sendsms users, and a default service. Each password is quoted, and
    // the second one contains a space.
    const QByteArray config =
        "group = core\n"
        "admin-port = " +
        QByteArray::number(m_adminPort) +
        "\n"
        "admin-interface = 127.0.0.1\n"
        "admin-password = kurinos-admin\n"
        "smsbox-port = " +
        QByteArray::number(m_boxPort) +
        "\n"
        "box-allow-ip = 127.0.0.1\n"
        "log-file = " +
        quoted(QStringLiteral("bearerbox.log")) +
        "\n"
        "log-level = 1\n"
        "access-log = " +
        quoted(QStringLiteral("access.log")) +
        "\n\n"
        "group = smsc\n"
        "smsc = fake\n"
        "smsc-id = fake\n"
        "port = " +
        QByteArray::number(m_smscPort) +
        "\n"
        "connect-allow-ip = 127.0.0.1\n\n"
        "group = smsbox\n"
        "bearerbox-host = 127.0.0.1\n"
        "bearerbox-port = " +
        QByteArray::number(m_boxPort) +
        "\n"
        "sendsms-port = " +
        QByteArray::number(m_sendsmsPort) +
        "\n"
        "sendsms-interface = 127.0.0.1\n"
        "log-file = " +
        quoted(QStringLiteral("smsbox.log")) +
        "\n"
        "log-level = 1\n\n"
        "group = sendsms-user\n"
        "username = " +
        kUser +
        "\n"
        "password = \"" +
        kPassword +
        "\"\n"
        "max-messages = 6\n"
        "concatenation = true\n\n"
        "group = sendsms-user\n"
        "username = " +
        kSecondUser +
        "\n"
        "password = \"" +
        kSecondPassword +
        "\"\n"
        "max-messages = 6\n"
        "concatenation = true\n\n"
        "group = sms-service\n"
        "keyword = default\n"
        "text = \"-\"\n";
    const QString configPath = Path(QStringLiteral("kannel.conf"));
    QFile file(configPath);
    // A short write counts as a failure as well.
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        *error = file.errorString();
        return false;
    }
    file.close();

    // Order matters: the fake SMSC and smsbox connect to a bearerbox that must already listen.
    if (!StartProgram(m_bearerbox, kBearerbox,
                      {QStringLiteral("-v"), QStringLiteral("1"), configPath},
                      QStringLiteral("bearerbox.out"), error) ||
        !WaitForPort(m_smscPort, m_bearerbox, error) ||
        !WaitForPort(m_boxPort, m_bearerbox, error)) {
        return false;
    }
    // Without messages of its own to send, fakesmsc reads them from standard input, which
    // stays open, and prints what it receives.
    if (!StartProgram(m_fakesmsc, kFakeSmsc,
                      {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-r"),
                       QString::number(m_smscPort), QStringLiteral("-i"), QStringLiteral("0"),
                       QStringLiteral("-m"), QStringLiteral("0")},
                      QStringLiteral("fakesmsc.log"), error) ||
        !StartProgram(m_smsbox, kSmsbox, {QStringLiteral("-v"), QStringLiteral("1"), configPath},
                      QStringLiteral("smsbox.out"), error) ||
        !WaitForPort(m_sendsmsPort, m_smsbox, error)) {
        return false;
    }
    // smsbox opens its HTTP port before it reaches bearerbox, and a message it takes in between
    // makes it abort.
    const QString smsboxLog = Path(QStringLiteral("smsbox.log"));
    // The smsbox log file is reread on each poll until the line shows up.
    if (!WaitUntil([&] { return ReadFile(smsboxLog).contains("Connected to bearerbox"); }, m_smsbox,
                   QStringLiteral("smsbox never reached bearerbox"), error)) {
        return false;
    }

    // Ready when a message goes all the way to the fake SMSC.
    const QByteArray probe = "/cgi-bin/sendsms?username=" + QByteArray(kUser) +
                             "&password=" + QByteArray(kPassword).toPercentEncoding() +
                             "&from=probe&to=" + kProbeNumber.toLatin1() + "&text=probe";
    const QDeadlineTimer deadline(kPatienceMs);
    QByteArray reply;
    // Retries every 100 ms, and each HttpGet may itself take up to 5 s of silence. The check after
    // the loop also catches a timeout.
    while (!deadline.hasExpired()) {
        reply = HttpGet(m_sendsmsPort, probe);
        if (reply.contains("Accepted for delivery"))
            break;
        QThread::msleep(100);
    }
    if (!reply.contains("Accepted for delivery")) {
        *error = QStringLiteral("smsbox does not accept messages (") + QString::fromUtf8(reply) +
                 QStringLiteral("):\n") + Logs();
        return false;
    }
    // A reply from smsbox alone does not prove the fakesmsc link; this waits until the probe
    // appears in fakesmsc.log.
    if (WaitForDelivery(kProbeNumber).isEmpty()) {
        *error = QStringLiteral("the probe message never reached the fake SMSC:\n") + Logs();
        return false;
    }
    return true;
}

void TKannelProcess::Stop() {
    // smsbox and the fake SMSC first, so that bearerbox does not wait for them.
    m_smsbox.terminate();
    // fakesmsc reads standard input, so closing it gives end-of-file before the terminate signal.
    m_fakesmsc.closeWriteChannel();
    m_fakesmsc.terminate();
    for (QProcess* process : {&m_smsbox, &m_fakesmsc}) {
        // Waits only for processes still running, which makes a second Stop cheap. A process gets
        // 10 s after terminate, then kill.
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(10'000)) {
            process->kill();
            process->waitForFinished(5'000);
        }
    }
    m_bearerbox.terminate();
    if (m_bearerbox.state() != QProcess::NotRunning && !m_bearerbox.waitForFinished(15'000)) {
        m_bearerbox.kill();
        m_bearerbox.waitForFinished(5'000);
    }
}

QString TKannelProcess::ServerUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_sendsmsPort);
}

// Rereads the whole fakesmsc log each call, so it returns every complete message to the number so
// far, not only new ones. Parts without a concatenation element count as single messages. Parts
// are grouped by sender, reference and total, and keyed by sequence. Once the number of distinct
// sequences equals total, they are joined in sequence order and the group is erased. For example,
// part 2 then part 1 of 2 gives one message with data part1+part2. Incomplete groups are not
// returned, and a repeated sequence replaces the earlier one.
QList<TKannelProcess::Delivered> TKannelProcess::DeliveredTo(const QString& to) {
    QList<Delivered> delivered;
    // Parts of a concatenated message by sender and reference, then sequence number.
    std::map<std::tuple<QString, int, int>, std::map<int, QByteArray>> pending;
    for (const Part& part : ParseFakeSmscLog(ReadFile(Path(QStringLiteral("fakesmsc.log"))))) {
        if (part.to != to)
            continue;
        int reference = 0;
        int total = 0;
        int sequence = 0;
        if (!Concatenation(part.udh, &reference, &total, &sequence)) {
            delivered.append({part.from, part.to, 1, part.data});
            continue;
        }
        auto& parts = pending[{part.from, reference, total}];
        parts[sequence] = part.data;
        if (int(parts.size()) == total) {
            Delivered whole{part.from, part.to, total, {}};
            for (const auto& [number, data] : parts)
                whole.data += data;
            delivered.append(whole);
            pending.erase({part.from, reference, total});
        }
    }
    return delivered;
}

// Returns as soon as any complete message to the number is found, so an earlier delivery to the
// same number ends the wait at once. It also stops when fakesmsc is no longer running.
QList<TKannelProcess::Delivered> TKannelProcess::WaitForDelivery(const QString& to) {
    const QDeadlineTimer deadline(kPatienceMs);
    QList<Delivered> delivered = DeliveredTo(to);
    while (delivered.isEmpty() && !deadline.hasExpired() &&
           m_fakesmsc.state() == QProcess::Running) {
        QThread::msleep(50);
        delivered = DeliveredTo(to);
    }
    return delivered;
}

QList<TKannelProcess::Accepted> TKannelProcess::AcceptedFor(const QString& to) const {
    // Takes from, to and the first two numbers of the flags, stored as mclass and coding. Only
    // entries whose to field equals the argument exactly are kept.
    static const QRegularExpression entry(
        QStringLiteral(R"(\[from:([^\]]*)\] \[to:([^\]]*)\] \[flags:(-?\d+):(-?\d+):)"));
    QList<Accepted> accepted;
    const QString log = QString::fromUtf8(ReadFile(Path(QStringLiteral("access.log"))));
    QRegularExpressionMatchIterator it = entry.globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2) == to) {
            accepted.append({match.captured(1), match.captured(2), match.captured(3).toInt(),
                             match.captured(4).toInt()});
        }
    }
    return accepted;
}

QString TKannelProcess::Logs() const {
    QString logs;
    for (const char* name :
         {"bearerbox.log", "smsbox.log", "fakesmsc.log", "bearerbox.out", "smsbox.out"}) {
        // Only the last 4000 bytes of each file are used. A missing file still gets its heading
        // with nothing under it.
        const QByteArray content = ReadFile(Path(QString::fromLatin1(name)));
        logs += QStringLiteral("--- %1\n").arg(QString::fromLatin1(name)) +
                QString::fromUtf8(content.right(4000));
    }
    return logs;
}

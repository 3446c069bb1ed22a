/*
 * Runs the demo gateway as a child process and reads what it reports. Start launches it on port 0,
 * with its deliveries and picture-answers files in a private temporary directory. It then gathers
 * standard output into m_output until address lines give the HTTP port and, when asked for, the
 * HTTPS and SMTP ports. Events keeps draining that same buffer and returns the lines that lack the
 * gateway's name prefix. Deliveries and LastPictureAnswer read the two files. Stop, which the
 * destructor also calls, terminates the process and reports whether it exited cleanly.
 */
#include "demo/support/DemoGatewayProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include "TestPaths.h"

namespace DemoTest {

namespace {

// Undoes backslash escapes: \t, \n and \r become the control characters, and any other escaped
// character stands for itself, so "\\\\" gives one backslash. A lone backslash at the end is kept.
// For example, the six characters a\tb\x give "a", tab, "b", "x".
QString Unescape(const QString& field) {
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const QChar next = field[++i];
        if (next == u't')
            out += u'\t';
        else if (next == u'n')
            out += u'\n';
        else if (next == u'r')
            out += u'\r';
        else
            out += next;
    }
    return out;
}

}  // namespace

QString TDemoGatewayProcess::Program() {
    return QStringLiteral(KURINOS_BIN_DIR "/kurinos-demo-gateway");
}

TDemoGatewayProcess::~TDemoGatewayProcess() {
    Stop();
}

bool TDemoGatewayProcess::Start(const QStringList& options, QString* error) {
    if (!m_dir.isValid()) {
        *error = m_dir.errorString();
        return false;
    }
    // Port 0 lets the system pick a free port, which is why the real port has to be read back from
    // the output.
    QStringList arguments = {QStringLiteral("--port"),
                             QStringLiteral("0"),
                             QStringLiteral("--deliveries"),
                             DeliveriesFile(),
                             QStringLiteral("--picture-answers"),
                             m_dir.filePath(QStringLiteral("obrazki.txt"))};
    arguments += options;
    // QStringList::contains matches whole elements, so only a separate "--tls-port" argument
    // counts; "--tls-port=443" would not.
    const bool wantHttps = options.contains(QStringLiteral("--tls-port"));
    const bool wantSmtp = options.contains(QStringLiteral("--smtp-port"));
    m_process.start(Program(), arguments);
    if (!m_process.waitForStarted(10000)) {
        *error = m_process.errorString();
        return false;
    }

    static const QRegularExpression address(
        QStringLiteral("^kurinos-demo-gateway: (http|https|smtp)://127\\.0\\.0\\.1:(\\d+)/?$"),
        QRegularExpression::MultilineOption);
    const QDeadlineTimer deadline(20000);
    for (;;) {
        // The whole buffer is rescanned on each pass, so a later line for the same scheme
        // overwrites an earlier port.
        auto matches = address.globalMatch(QString::fromUtf8(m_output));
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const auto port = quint16(match.captured(2).toUInt());
            const QString scheme = match.captured(1);
            if (scheme == u"http")
                m_httpPort = port;
            else if (scheme == u"https")
                m_httpsPort = port;
            else
                m_smtpPort = port;
        }
        // The HTTP port is always required; HTTPS and SMTP only when their option was given.
        if (m_httpPort != 0 && (!wantHttps || m_httpsPort != 0) && (!wantSmtp || m_smtpPort != 0))
            return true;
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("the gateway did not come up: ") +
                     QString::fromUtf8(m_output + m_process.readAllStandardError());
            return false;
        }
        // Waits up to 200 ms for more output, then loops to rescan.
        m_process.waitForReadyRead(200);
        m_output += m_process.readAllStandardOutput();
    }
}

QString TDemoGatewayProcess::HttpUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString TDemoGatewayProcess::HttpsUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort);
}

QList<TDeliveryLine> TDemoGatewayProcess::Deliveries() const {
    return ReadDeliveries(DeliveriesFile());
}

// trimmed() before split keeps a trailing newline from making an empty last line. An empty file
// yields one empty line, so the result is empty.
QString TDemoGatewayProcess::LastPictureAnswer() const {
    QFile file(m_dir.filePath(QStringLiteral("obrazki.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.last()).trimmed();
}

QStringList TDemoGatewayProcess::Events() {
    // The gateway prints an event before it answers the request behind it, so whatever a
    // finished client caused is in the pipe already.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0))
        m_output += m_process.readAllStandardOutput();
    // One last read catches output still buffered after the process has stopped.
    m_output += m_process.readAllStandardOutput();
    QStringList events;
    // The whole output since Start is parsed each time, so every call returns all events so far,
    // not only new ones.
    for (const QString& line : QString::fromUtf8(m_output).split(u'\n')) {
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("kurinos-demo-gateway: ")))
            events.append(line);
    }
    return events;
}

// Counts lines equal to line exactly, across everything printed since Start.
int TDemoGatewayProcess::CountEvents(const QString& line) {
    return int(Events().count(line));
}

bool TDemoGatewayProcess::Stop() {
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        // Killed after 10 s without exiting on SIGTERM; that always counts as failure.
        m_process.kill();
        m_process.waitForFinished(10000);
        return false;
    }
    // Keeps the last output so Events after Stop still sees it.
    m_output += m_process.readAllStandardOutput();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

// A missing file gives an empty list. Each non-empty line is split on tabs; a missing column
// becomes an empty string through value(). Only Login, Sender and Text are unescaped.
QList<TDeliveryLine> ReadDeliveries(const QString& path) {
    QList<TDeliveryLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QStringList f = QString::fromUtf8(raw).split(u'\t');
        TDeliveryLine line;
        line.Id = f.value(0);
        line.Time = f.value(1);
        line.Login = Unescape(f.value(2));
        line.Number = f.value(3);
        line.Sender = Unescape(f.value(4));
        line.Flash = f.value(5);
        line.Via = f.value(6);
        line.Text = Unescape(f.value(7));
        lines.append(line);
    }
    return lines;
}

}  // namespace DemoTest

/*
 * Starts the built vendor server as a child process with system-chosen ports and a temporary data
 * folder, and stops it in the destructor. Start reads the two ports from the address lines the
 * server prints. Standard output builds up in m_output during Start and in Events, so Events
 * returns the address lines as well.
 */
#include "support/vendor/VendorServerProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include "TestPaths.h"

// Ten seconds to end on request, then a kill and up to five more seconds.
TVendorServerProcess::~TVendorServerProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool TVendorServerProcess::Start(const QStringList& options, QString* error) {
    m_process.setProgram(QStringLiteral(KURINOS_BIN_DIR "/kurinos-vendor-server"));
    // Port 0 for both services lets the server pick free ports and report them on standard output.
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--smtp-port"), QStringLiteral("0"),
                                       QStringLiteral("--data"), m_dir.path()} +
                           options);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = m_process.errorString();
        return false;
    }
    // MultilineOption makes ^ and $ match at each line, so the two lines may come in either order
    // among other output.
    static const QRegularExpression http(
        QStringLiteral("^kurinos-vendor-server: http://127\\.0\\.0\\.1:(\\d+)/$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression smtp(
        QStringLiteral("^kurinos-vendor-server: smtp://127\\.0\\.0\\.1:(\\d+)$"),
        QRegularExpression::MultilineOption);
    const QDeadlineTimer deadline(20000);
    // Output accumulates because a line can arrive in pieces. The loop ends on both matches, on
    // exit, or after twenty seconds.
    while (!deadline.hasExpired()) {
        m_output += m_process.readAllStandardOutput();
        const QString text = QString::fromUtf8(m_output);
        const auto h = http.match(text);
        const auto s = smtp.match(text);
        if (h.hasMatch() && s.hasMatch()) {
            m_httpPort = quint16(h.captured(1).toUInt());
            m_smtpPort = quint16(s.captured(1).toUInt());
            return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            break;
        m_process.waitForReadyRead(200);
    }
    *error = QStringLiteral("kurinos-vendor-server did not start: ") +
             QString::fromUtf8(m_process.readAllStandardError());
    return false;
}

QString TVendorServerProcess::Host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_httpPort);
}

QStringList TVendorServerProcess::Events() {
    m_output += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
}

// Waits up to two minutes. Standard output is read only after the tool exits, and a failure
// returns a null QString with the process error and standard error in error.
QString RunTool(const QString& tool, const QStringList& arguments, QString* error) {
    QProcess process;
    process.start(QStringLiteral(KURINOS_BIN_DIR "/") + tool, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = tool + QStringLiteral(": ") + process.errorString() + u' ' +
                 QString::fromUtf8(process.readAllStandardError());
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

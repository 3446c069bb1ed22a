/*
 * Runs the proxy as a child process on a loopback port, stopping it in the destructor. Start
 * writes a configuration file into the object's temporary directory and launches the program in
 * the foreground, with its output sent to a log file there. It then waits until the port accepts a
 * connection.
 */
#include "support/servers/TinyproxyProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include "support/servers/HttpTestServer.h"

namespace HttpTest {

QString TTinyproxyProcess::Program() {
    return QStringLiteral("/usr/bin/tinyproxy");
}

// Lets tests check for the program before trying to start it.
bool TTinyproxyProcess::Available() {
    return QFileInfo(Program()).isExecutable();
}

// Asks the process to end, and kills it if it is still running after five seconds.
TTinyproxyProcess::~TTinyproxyProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool TTinyproxyProcess::Start(const QByteArray& user, const QByteArray& password, QString* error) {
    if (!m_dir.isValid()) {
        *error = m_dir.errorString();
        return false;
    }
    m_port = UnusedPort();
    QByteArray config = "Port " + QByteArray::number(m_port) +
                        "\n"
                        "Listen 127.0.0.1\n"
                        "Timeout 60\n"
                        "MaxClients 20\n"
                        "Allow 127.0.0.1\n"
                        "LogLevel Info\n"
                        "ViaProxyName \"" +
                        ViaName() + "\"\n";
    // Credentials are demanded only when a user name is given; otherwise any loopback client may
    // use the proxy.
    if (!user.isEmpty()) {
        config += "BasicAuth " + user + ' ' + password + '\n';
    }
    const QString configPath = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        *error = file.errorString();
        return false;
    }
    file.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    // -d keeps the program in the foreground, so QProcess tracks the proxy itself.
    m_process.start(Program(), {QStringLiteral("-d"), QStringLiteral("-c"), configPath});
    if (!m_process.waitForStarted(10000)) {
        *error = m_process.errorString();
        return false;
    }
    // Ready once it accepts a connection.
    const QDeadlineTimer deadline(10000);
    // Probes until a connection succeeds, the process exits or ten seconds pass. The short
    // waitForFinished paces the loop and lets it notice an exit, and on failure the error carries
    // the log.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(500)) {
            return true;
        }
        m_process.waitForFinished(50);
    }
    QFile log(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    log.open(QIODevice::ReadOnly);
    *error = QStringLiteral("tinyproxy did not come up: ") + QString::fromLocal8Bit(log.readAll());
    return false;
}

}  // namespace HttpTest

#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace DemoTest {

// One line of the gateway's deliveries file, its fields unescaped.
struct TDeliveryLine {
    QString Id;
    QString Time;
    QString Login;
    QString Number;
    QString Sender;
    QString Flash;
    QString Via;
    QString Text;
};

// The built kurinos-demo-gateway, run for the object's lifetime on free loopback ports with its
// deliveries file and picture answers file in a temporary directory of its own.
class TDemoGatewayProcess {
public:
    static QString Program();

    TDemoGatewayProcess() = default;
    ~TDemoGatewayProcess();
    TDemoGatewayProcess(const TDemoGatewayProcess&) = delete;
    TDemoGatewayProcess& operator=(const TDemoGatewayProcess&) = delete;

    // Starts with --port 0 and the given options; returns once the gateway has printed the
    // address line of every front door asked for. False with the reason otherwise.
    bool Start(const QStringList& options, QString* error);

    quint16 HttpPort() const { return m_httpPort; }
    quint16 HttpsPort() const { return m_httpsPort; }
    quint16 SmtpPort() const { return m_smtpPort; }
    // "http://127.0.0.1:PORT" and "https://127.0.0.1:PORT", without a closing slash.
    QString HttpUrl() const;
    QString HttpsUrl() const;

    QString DeliveriesFile() const { return m_dir.filePath(QStringLiteral("dostarczone.tsv")); }
    QList<TDeliveryLine> Deliveries() const;
    // The text of the picture password shown last; empty when none was.
    QString LastPictureAnswer() const;
    // The event lines printed so far ("zalogowano demo", "wyslano DM000001 demo 48…", …).
    QStringList Events();
    int CountEvents(const QString& line);

    // Ends the gateway with SIGTERM; true when it exited cleanly with code 0.
    bool Stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_httpPort = 0;
    quint16 m_httpsPort = 0;
    quint16 m_smtpPort = 0;
};

// The deliveries file, one entry per line.
QList<TDeliveryLine> ReadDeliveries(const QString& path);

}  // namespace DemoTest

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace HttpTest {

// Debian's tinyproxy on a free loopback port, run in the foreground for the object's lifetime.
class TTinyproxyProcess {
public:
    static QString Program();
    static bool Available();
    // What the proxy names itself in the Via header it adds.
    static QByteArray ViaName() { return QByteArrayLiteral("kurinos-test-proxy"); }

    TTinyproxyProcess() = default;
    ~TTinyproxyProcess();
    TTinyproxyProcess(const TTinyproxyProcess&) = delete;
    TTinyproxyProcess& operator=(const TTinyproxyProcess&) = delete;

    // With a user name the proxy demands these basic credentials.
    bool Start(const QByteArray& user, const QByteArray& password, QString* error);
    quint16 Port() const { return m_port; }
    QString PortText() const { return QString::number(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

}  // namespace HttpTest

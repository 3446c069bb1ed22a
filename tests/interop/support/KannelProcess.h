#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's Kannel on loopback, run in the foreground as the current user: bearerbox with a
// fake SMSC, the fakesmsc program of kannel-extras connected to it (it prints every message
// it receives), and smsbox with the HTTP sendsms interface. Started with a generated
// configuration in a temporary directory on free ports; stopped when the object goes.
class TKannelProcess {
public:
    // The sendsms users of the configuration. Long texts are split into up to six
    // concatenated parts; there is no global sender.
    static constexpr const char* kUser = "kurinos";
    static constexpr const char* kPassword = "tajne-haslo";
    static constexpr const char* kSecondUser = "drugi";
    static constexpr const char* kSecondPassword = "inne haslo";

    // What arrived at the fake SMSC: one concatenated message (all its parts) or one single
    // message. Data holds the bytes as Kannel handed them over: UTF-8 for 7-bit texts,
    // UTF-16BE for Unicode.
    struct Delivered {
        QString from;
        QString to;
        int parts = 0;
        QByteArray data;
    };
    // One line of bearerbox's access log: the message as smsbox passed it on.
    struct Accepted {
        QString from;
        QString to;
        int mclass = -1;
        int coding = -1;
    };

    // Empty when every program is installed, else what is missing.
    static QString Missing();

    TKannelProcess() = default;
    ~TKannelProcess();
    TKannelProcess(const TKannelProcess&) = delete;
    TKannelProcess& operator=(const TKannelProcess&) = delete;

    // Starts everything and waits until a probe message has gone all the way through.
    bool Start(QString* error);
    void Stop();

    // The smsbox address as an account's "Serwer", e.g. http://127.0.0.1:40123.
    QString ServerUrl() const;

    // Waits (up to a safety limit) until a complete message to the number has arrived and
    // returns every complete message to it so far; empty when none came.
    QList<Delivered> WaitForDelivery(const QString& to);
    QList<Delivered> DeliveredTo(const QString& to);
    QList<Accepted> AcceptedFor(const QString& to) const;

    // Logs of all three programs, for messages in test failures.
    QString Logs() const;

private:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    bool StartProgram(QProcess& process, const QString& program, const QStringList& arguments,
                      const QString& logName, QString* error);
    // Waits until ready() holds, failing early when the owner stops; notReady names what never
    // came.
    bool WaitUntil(const std::function<bool()>& ready, const QProcess& owner,
                   const QString& notReady, QString* error);
    bool WaitForPort(quint16 port, const QProcess& owner, QString* error);

    QTemporaryDir m_dir;
    QProcess m_bearerbox;
    QProcess m_fakesmsc;
    QProcess m_smsbox;
    quint16 m_adminPort = 0;
    quint16 m_boxPort = 0;
    quint16 m_smscPort = 0;
    quint16 m_sendsmsPort = 0;
};

// Decoders for Delivered::data.
QString FromUtf8(const QByteArray& data);
QString FromUtf16Be(const QByteArray& data);

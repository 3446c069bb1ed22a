#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real mail server for tests: aiosmtpd (Debian's python3-aiosmtpd, run by Debian's
// /usr/bin/python3) on a free loopback port, demanding AUTH with one user name and password,
// storing every accepted message (support/smtp_sink.py). Stopped when the object goes.
class TSmtpSinkProcess {
public:
    struct Mail {
        QString mailFrom;
        QStringList recipients;
        QString login;
        bool tls = false;
        // The bytes after DATA, as the server received them.
        QByteArray content;

        // The first header of that name, unfolded, as it stands in the message.
        QByteArray Header(const QByteArray& name) const;
        QByteArray Body() const;
    };

    // Empty when Python and aiosmtpd are installed, else what is missing.
    static QString Missing();

    TSmtpSinkProcess() = default;
    ~TSmtpSinkProcess();
    TSmtpSinkProcess(const TSmtpSinkProcess&) = delete;
    TSmtpSinkProcess& operator=(const TSmtpSinkProcess&) = delete;

    // With a certificate and key (PEM files) the server offers STARTTLS and takes AUTH only
    // over TLS.
    bool Start(const QString& user, const QString& password, const QString& certificateFile,
               const QString& keyFile, QString* error);
    QString PortText() const { return QString::number(m_port); }

    // Every message stored so far, in the order received.
    QList<Mail> Mails() const;
    QList<Mail> MailsTo(const QString& recipient) const;
    QString Log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

#pragma once

#include <QString>
#include <QStringView>

#include "engine/SmtpClient.h"

// The mail client of the support window: SendAll runs open, mail and QUIT one after the other
// and reports through OnFinished once the exchange has an outcome.
class TMySMTP : public TSmtpClient {
    Q_OBJECT
public:
    explicit TMySMTP(QObject* parent = nullptr);

    void SetServer(const TSmtpOpen& server) { m_server = server; }
    const TSmtpOpen& Server() const { return m_server; }
    // Everything but the character set, which SendAll sets.
    void SetMessage(const TSmtpMail& message) { m_message = message; }
    const TSmtpMail& Message() const { return m_message; }

    void SendAll();
    // 0 before SendAll, 1 opening, 2 mailing, 3 quitting after the mail went out, 4 done.
    int Step() const { return m_stepCounter; }

    // Whether the chain goes on after a reply.
    static bool Accepts(QStringView reply);

Q_SIGNALS:
    // Raised once per SendAll: after a refused or failed open step, or after the mail step
    // whatever its reply. lastReply is empty when the connection failed (error says how).
    void OnFinished(const QString& lastReply, TTransportError error);

private:
    void OnRequestDone(TSmtpStep step, TTransportError error);
    void Conclude(TTransportError error);

    TSmtpOpen m_server;
    TSmtpMail m_message;
    int m_stepCounter = 0;
};

#include "services/SupportMail.h"

TMySMTP::TMySMTP(QObject* parent) : TSmtpClient(parent) {
    connect(this, &ISmtpClient::Done, this, &TMySMTP::OnRequestDone);
}

bool TMySMTP::Accepts(QStringView reply) {
    // 235 is the open step's answer when the server asked for a login.
    switch (SmtpReplyCode(reply)) {
        case 211:
        case 220:
        case 221:
        case 235:
        case 250:
        case 251:
        case 354:
            return true;
        default:
            return false;
    }
}

void TMySMTP::SendAll() {
    m_message.Charset = QStringLiteral("windows-1250");
    m_stepCounter = 1;
    Open(m_server);
}

void TMySMTP::OnRequestDone(TSmtpStep step, TTransportError error) {
    if (error == TTransportError::Aborted) {
        return;  // whoever aborted has moved on
    }
    if (step == TSmtpStep::Open && m_stepCounter == 1) {
        if (error != TTransportError::None || !Accepts(LastReply())) {
            Conclude(error);
            return;
        }
        m_stepCounter = 2;
        Mail(m_message);
        return;
    }
    if (step == TSmtpStep::Mail && m_stepCounter == 2) {
        if (error == TTransportError::None && Accepts(LastReply())) {
            m_stepCounter = 3;
            const QString reply = LastReply();
            Quit();
            // The receiver may delete this object; QUIT then simply goes unanswered.
            Q_EMIT OnFinished(reply, error);
            return;
        }
        Conclude(error);
        return;
    }
    if (step == TSmtpStep::Quit && m_stepCounter == 3) {
        m_stepCounter = 4;
    }
}

void TMySMTP::Conclude(TTransportError error) {
    m_stepCounter = 4;
    const QString reply = LastReply();
    Abort();  // nothing in flight: just hangs up
    Q_EMIT OnFinished(reply, error);
}

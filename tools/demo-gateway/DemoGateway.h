#pragma once

#include <functional>
#include <map>

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include "GatewayOptions.h"
#include "WebMessage.h"

// One message handed to the gateway by a page or by mail.
struct TDelivery {
    QString Login;
    QString Number;
    QString Sender;
    QString Text;
    bool Flash = false;
    // "http", "https" or "smtp".
    QString Via;
};

struct TDeliveryResult {
    bool Ok = false;
    QString Id;
    // Why it was refused, as the pages say it.
    QString Error;
};

// The demo gateway itself, behind its front doors: accounts, sessions bound to a cookie,
// one-time hidden form tokens, picture passwords, the daily limit, and the deliveries file.
// Pages are windows-1250, as the operators' pages were, and forms are read as windows-1250.
class TDemoGateway {
public:
    // Receives one line per event: logins, refusals, deliveries.
    using TEventSink = std::function<void(const QString&)>;

    static constexpr int kMaxText = 640;
    static constexpr int kMaxSender = 11;

    TDemoGateway(const TGatewayOptions& options, TEventSink events);

    // Opens the deliveries file (and the picture answers file) for appending.
    bool Open(QString* error);

    TWebResponse Handle(const TWebRequest& request);

    // True when the login and password name an account.
    bool CheckAccount(const QString& login, const QString& password) const;
    // Validates the message, applies the daily limit and appends it to the deliveries file.
    TDeliveryResult Deliver(const TDelivery& delivery);

private:
    struct TSession {
        QString Login;
        // The hidden token of the send form last shown; empty once a form was posted.
        QByteArray FormToken;
        QString PictureCode;
        quint32 PictureSeed = 0;
        QDateTime LastUse;
    };

    TWebResponse loginPage(const QString& error);
    TWebResponse postLogin(const TWebRequest& request);
    TWebResponse sendForm(const QByteArray& sessionId);
    TWebResponse postSend(const TWebRequest& request);
    TWebResponse picture(const QByteArray& sessionId);
    TWebResponse deliveriesPage();
    TWebResponse logout(const QByteArray& sessionId);

    // The live session named by the request's cookie, or nullptr.
    TSession* session(const TWebRequest& request, QByteArray* id);
    void dropExpired();
    int sentToday(const QString& login) const;
    void event(const QString& line) const;

    TGatewayOptions m_options;
    TEventSink m_events;
    QFile m_deliveries;
    QFile m_pictureAnswers;
    int m_deliveryCount = 0;
    // Tokens of login forms shown and not yet posted, with the time they were issued.
    std::map<QByteArray, QDateTime> m_loginTokens;
    std::map<QByteArray, TSession> m_sessions;
    // Per account: the day counted and the messages taken on it.
    QHash<QString, QPair<QDate, int>> m_daily;
};

// Form fields of an application/x-www-form-urlencoded body, read as windows-1250. The first
// of several fields with one name counts.
QHash<QString, QString> ParseForm(QByteArrayView body);
// A field of the deliveries file: backslash, tab, LF and CR written as \\, \t, \n and \r.
QString EscapeDeliveryField(const QString& text);

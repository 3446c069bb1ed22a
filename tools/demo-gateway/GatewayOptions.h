#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An account of the demo gateway: login and password.
struct TDemoAccount {
    QString Login;
    QString Password;
};

// What the command line of kurinos-demo-gateway asks for.
struct TGatewayOptions {
    static constexpr int kDefaultPort = 8025;

    int Port = kDefaultPort;
    // -1: no such front door; 0: any free port.
    int TlsPort = -1;
    QString CertFile;
    QString KeyFile;
    int SmtpPort = -1;
    QList<TDemoAccount> Accounts;
    QString DeliveriesFile = QStringLiteral("dostarczone.tsv");
    // Messages per account and calendar day; 0 means no limit.
    int DailyLimit = 0;
    bool PicturePassword = false;
    // Where the text of every picture password is appended, one per line.
    QString PictureAnswersFile;
    bool Help = false;
};

struct TOptionsResult {
    bool Ok = false;
    TGatewayOptions Options;
    QString Error;
};

// Reads the arguments after the program name. Without --account the one account is demo:demo.
TOptionsResult ParseGatewayOptions(const QStringList& arguments);
QString GatewayUsage();

// kurinos-demo-gateway: a local web SMS gateway for trying the program out and for its tests.

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include "DemoGateway.h"
#include "GatewayOptions.h"
#include "HttpFrontDoor.h"
#include "QuitOnSignals.h"
#include "SmtpFrontDoor.h"

namespace {

// Converts to UTF-8, adds a newline and flushes at once, so a process reading the pipe sees each
// line as soon as it is printed.
void Print(FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

// Reads the PEM certificate chain and private key named in the options into a server TLS
// configuration. It returns false with a message naming the file at the first step that fails.
bool LoadTls(const TGatewayOptions& options, QSslConfiguration* configuration, QString* error) {
    QFile certFile(options.CertFile);
    QFile keyFile(options.KeyFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(options.CertFile, certFile.errorString());
        return false;
    }
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(options.KeyFile, keyFile.errorString());
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty()) {
        *error = QStringLiteral("%1: brak certyfikatu PEM").arg(options.CertFile);
        return false;
    }
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key;
    // QSslKey has to be told the key algorithm, so RSA, EC and DSA are tried in turn, and the
    // first one that parses is used.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyPem, algorithm, QSsl::Pem);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = QStringLiteral("%1: brak klucza prywatnego PEM").arg(options.KeyFile);
        return false;
    }
    *configuration = QSslConfiguration::defaultConfiguration();
    configuration->setLocalCertificateChain(chain);
    configuration->setPrivateKey(key);
    // Clients are not asked for certificates.
    configuration->setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The program name is dropped, and only the remaining arguments are parsed.
    const TOptionsResult parsed = ParseGatewayOptions(app.arguments().mid(1));
    if (!parsed.Ok) {
        Print(stderr, QStringLiteral("kurinos-demo-gateway: ") + parsed.Error);
        Print(stderr, QStringLiteral("Opcje: kurinos-demo-gateway --help"));
        // Bad options exit with 2. Start-up failures below exit with 1, before the event loop ever
        // runs.
        return 2;
    }
    const TGatewayOptions& options = parsed.Options;
    if (options.Help) {
        fputs(GatewayUsage().toUtf8().constData(), stdout);
        return 0;
    }

    if (!QuitOnSignals(app)) {
        Print(stderr, QStringLiteral("kurinos-demo-gateway: socketpair failed"));
        return 1;
    }

    // Every log line from the gateway goes to standard output through Print.
    TDemoGateway gateway(options, [](const QString& line) { Print(stdout, line); });
    QString error;
    if (!gateway.Open(&error)) {
        Print(stderr, QStringLiteral("kurinos-demo-gateway: ") + error);
        return 1;
    }

    THttpFrontDoor http([&gateway](const TWebRequest& request) { return gateway.Handle(request); });
    // A null TLS configuration makes this front door plain HTTP.
    if (!http.Listen(quint16(options.Port), nullptr, &error)) {
        Print(stderr, QStringLiteral("kurinos-demo-gateway: HTTP: ") + error);
        return 1;
    }
    // Held outside the if block so the server keeps listening until app.exec returns.
    std::unique_ptr<THttpFrontDoor> https;
    if (options.TlsPort >= 0) {
        QSslConfiguration tls;
        if (!LoadTls(options, &tls, &error)) {
            Print(stderr, QStringLiteral("kurinos-demo-gateway: HTTPS: ") + error);
            return 1;
        }
        https = std::make_unique<THttpFrontDoor>(
            [&gateway](const TWebRequest& request) { return gateway.Handle(request); });
        if (!https->Listen(quint16(options.TlsPort), &tls, &error)) {
            Print(stderr, QStringLiteral("kurinos-demo-gateway: HTTPS: ") + error);
            return 1;
        }
    }
    std::unique_ptr<TSmtpFrontDoor> smtp;
    if (options.SmtpPort >= 0) {
        smtp = std::make_unique<TSmtpFrontDoor>(gateway);
        if (!smtp->Listen(quint16(options.SmtpPort), &error)) {
            Print(stderr, QStringLiteral("kurinos-demo-gateway: SMTP: ") + error);
            return 1;
        }
    }

    // Scripts and tests read the ports from these lines.
    Print(stdout, QStringLiteral("kurinos-demo-gateway: ") + http.Url());
    if (https)
        Print(stdout, QStringLiteral("kurinos-demo-gateway: ") + https->Url());
    if (smtp)
        Print(stdout, QStringLiteral("kurinos-demo-gateway: ") + smtp->Url());
    return app.exec();
}

// kurinos-vendor-server: the vendor's web and mail server on 127.0.0.1, for trying the
// updater, banners, usage reports and support mail, and for their tests.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include "HttpFrontDoor.h"
#include "QuitOnSignals.h"
#include "MailDoor.h"
#include "VendorServer.h"

namespace {

// Adds a newline and flushes at once, so a script reading the pipe sees each line as soon as it is
// printed.
void Print(FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

const char kUsage[] =
    "kurinos-vendor-server [opcje]\n"
    "  --port N          port HTTP na 127.0.0.1 (domyślnie 8026, 0 = dowolny wolny)\n"
    "  --smtp-port N     port SMTP na 127.0.0.1 (domyślnie brak, 0 = dowolny wolny)\n"
    "  --release DIR     wydanie zrobione przez kurinos-release build (lista i pliki)\n"
    "  --banners DIR     strony banerów: banner.html, skyscrapper.html, line1.html\n"
    "  --data DIR        raporty użycia (top10.tsv) i poczta (poczta/*.eml); domyślnie .\n"
    "Serwer kierowany jest w ustawieniu SerwerProducenta jako 127.0.0.1:PORT.\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TVendorOptions options;
    options.DataDir = QDir::currentPath();
    // The HTTP port defaults to 8026. An smtpPort of -1 means no SMTP door unless --smtp-port is
    // given.
    int port = 8026;
    int smtpPort = -1;
    const QStringList args = app.arguments().mid(1);
    // Each value option takes the next argument. An option given last without its value falls to
    // the else branch and exits with status 2, as do unknown options and non-numeric ports. Ranges
    // are checked after every argument.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == u"--help") {
            fputs(kUsage, stdout);
            return 0;
        } else if (arg == u"--port" && hasValue) {
            port = args[++i].toInt(&ok);
        } else if (arg == u"--smtp-port" && hasValue) {
            smtpPort = args[++i].toInt(&ok);
        } else if (arg == u"--release" && hasValue) {
            options.ReleaseDir = args[++i];
        } else if (arg == u"--banners" && hasValue) {
            options.BannerDir = args[++i];
        } else if (arg == u"--data" && hasValue) {
            options.DataDir = args[++i];
        } else {
            ok = false;
        }
        if (!ok || port < 0 || port > 65535 || smtpPort > 65535) {
            Print(stderr, QStringLiteral("kurinos-vendor-server: zła opcja %1").arg(arg));
            fputs(kUsage, stderr);
            return 2;
        }
    }

    // Installed before either door listens, so SIGTERM or SIGINT makes app.exec() return and main
    // unwind normally.
    if (!QuitOnSignals(app))
        return 1;

    const auto event = [](const QString& line) { Print(stdout, line); };
    TVendorServer server(options, event);
    // The handler holds a reference to server, which is declared earlier and so outlives http.
    THttpFrontDoor http([&server](const TWebRequest& request) { return server.Handle(request); });
    QString error;
    if (!http.Listen(quint16(port), nullptr, &error)) {
        Print(stderr, QStringLiteral("kurinos-vendor-server: HTTP: ") + error);
        return 1;
    }
    std::unique_ptr<TMailDoor> mail;
    // 0 asks for any free port; the real port appears in the printed URL.
    if (smtpPort >= 0) {
        mail = std::make_unique<TMailDoor>(server.MailDir(), event);
        if (!mail->Listen(quint16(smtpPort), &error)) {
            Print(stderr, QStringLiteral("kurinos-vendor-server: SMTP: ") + error);
            return 1;
        }
    }
    // Scripts and tests read the ports from these lines.
    Print(stdout, QStringLiteral("kurinos-vendor-server: ") + http.Url());
    if (mail)
        Print(stdout, QStringLiteral("kurinos-vendor-server: ") + mail->Url());
    return app.exec();
}

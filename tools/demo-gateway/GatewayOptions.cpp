/*
 * Turns the command-line arguments into TGatewayOptions and holds the usage text printed for
 * --help. ParseGatewayOptions walks the arguments once and accepts both "--name value" and
 * "--name=value". It stops at the first unknown option or bad value and returns an error message
 * that names it. Only after the loop does it check that the TLS port, certificate and key come
 * together, and add the demo:demo account when none was given. ParseNumber is the range check
 * shared by the ports and the daily limit.
 */
#include "GatewayOptions.h"

namespace {

// Accepts only text that QString::toInt reads as a number inside [min, max], bounds included. On
// failure *out is left unchanged, so a rejected value never overwrites the default; e.g. "70000"
// for a port fails the 65535 bound.
bool ParseNumber(const QString& text, int min, int max, int* out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        return false;
    *out = value;
    return true;
}

}  // namespace

QString GatewayUsage() {
    return QStringLiteral(
        "Użycie: kurinos-demo-gateway [OPCJE]\n"
        "Lokalna bramka SMS do wypróbowania programu Kurinos R2. Słucha tylko na 127.0.0.1,\n"
        "niczego nie wysyła naprawdę: każdą przyjętą wiadomość dopisuje do pliku dostarczeń.\n"
        "\n"
        "  --port N               port HTTP (domyślnie 8025; 0: dowolny wolny)\n"
        "  --tls-port N           także HTTPS na tym porcie (0: dowolny wolny)\n"
        "  --cert PLIK            certyfikat serwera HTTPS (PEM, może zawierać łańcuch)\n"
        "  --key PLIK             klucz prywatny certyfikatu (PEM)\n"
        "  --smtp-port N          także SMTP na tym porcie: poczta na adres NUMER@demo.invalid\n"
        "  --account LOGIN:HASŁO  konto bramki (można powtarzać; domyślnie demo:demo)\n"
        "  --deliveries PLIK      plik dostarczeń (domyślnie dostarczone.tsv)\n"
        "  --daily-limit N        najwyżej N wiadomości na konto dziennie (0: bez limitu)\n"
        "  --picture-password     formularz wysyłania pyta o cyfry z obrazka\n"
        "  --picture-answers PLIK dopisuje do pliku tekst każdego obrazka, po jednym w wierszu\n"
        "  --help                 ten opis\n"
        "\n"
        "Po uruchomieniu wypisuje \"kurinos-demo-gateway: http://127.0.0.1:PORT/\" (i wiersze\n"
        "https:// oraz smtp://), potem po jednym wierszu na każde zdarzenie: zalogowano,\n"
        "odmowa logowania, wyslano, odmowa wyslania.\n"
        "\n"
        "Plik dostarczeń (UTF-8) ma jeden wiersz na wiadomość, pola rozdzielone tabulatorem:\n"
        "identyfikator, czas (RRRR-MM-DDTGG:MM:SS), konto, numer, nadawca, flash (0/1),\n"
        "droga (http, https, smtp), treść. W polach \\\\, \\t, \\n i \\r stoją za ukośnikiem\n"
        "odwrotnym, tabulatorem, LF i CR.\n");
}

TOptionsResult ParseGatewayOptions(const QStringList& arguments) {
    TOptionsResult result;
    TGatewayOptions& options = result.Options;
    // Every error path returns through fail, which marks the result not Ok and keeps whatever
    // options were parsed so far.
    auto fail = [&](const QString& error) {
        result.Ok = false;
        result.Error = error;
        return result;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        bool hasValue = false;
        const qsizetype equals = name.indexOf(u'=');
        // Only an argument that starts with "--" and has '=' after its first character is split,
        // so "--port=8080" gives name "--port" and value "8080". A short "-h=x" stays whole and
        // ends up reported as an unknown option.
        if (name.startsWith(QStringLiteral("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
            hasValue = true;
        }
        // Uses the inline value when there is one; otherwise it consumes the next argument and
        // advances i so the loop skips it. That next argument is taken even if it looks like an
        // option, so "--deliveries --help" makes "--help" the file name.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };
        auto needsValue = [&] { return fail(QStringLiteral("%1: brak wartości").arg(name)); };
        auto badValue = [&] {
            return fail(QStringLiteral("%1: niepoprawna wartość \"%2\"").arg(name, value));
        };

        // --help only sets a flag and parsing goes on, so a later bad option still makes the whole
        // result fail.
        if (name == u"--help" || name == u"-h") {
            options.Help = true;
        } else if (name == u"--port" || name == u"--tls-port" || name == u"--smtp-port") {
            if (!takeValue())
                return needsValue();
            // One branch serves all three port options. 0 is accepted, and a repeated option
            // overwrites the earlier value.
            int* port = name == u"--port"       ? &options.Port
                        : name == u"--tls-port" ? &options.TlsPort
                                                : &options.SmtpPort;
            if (!ParseNumber(value, 0, 65535, port))
                return badValue();
        } else if (name == u"--cert" || name == u"--key" || name == u"--deliveries" ||
                   name == u"--picture-answers") {
            if (!takeValue())
                return needsValue();
            // An empty path, as in "--cert=", is refused.
            if (value.isEmpty())
                return badValue();
            QString* target = name == u"--cert"         ? &options.CertFile
                              : name == u"--key"        ? &options.KeyFile
                              : name == u"--deliveries" ? &options.DeliveriesFile
                                                        : &options.PictureAnswersFile;
            *target = value;
        } else if (name == u"--account") {
            if (!takeValue())
                return needsValue();
            // The password may hold colons; the login may not.
            const qsizetype colon = value.indexOf(u':');
            // colon <= 0 rejects both a missing colon and an empty login such as ":x". The
            // password may be empty, so "guest:" is accepted. Repeated --account options append,
            // and duplicates are kept.
            if (colon <= 0)
                return fail(
                    QStringLiteral("--account: oczekiwano LOGIN:HASŁO, a jest \"%1\"").arg(value));
            options.Accounts.append({value.left(colon), value.mid(colon + 1)});
        } else if (name == u"--daily-limit") {
            if (!takeValue())
                return needsValue();
            // 0 is allowed and means no limit; the upper bound is one million.
            if (!ParseNumber(value, 0, 1000000, &options.DailyLimit))
                return badValue();
        } else if (name == u"--picture-password") {
            // The flag takes no value, so "--picture-password=yes" is an error.
            if (hasValue)
                return badValue();
            options.PicturePassword = true;
        } else {
            // Reports the argument exactly as given, including any "=value" part.
            return fail(QStringLiteral("nieznana opcja \"%1\"").arg(arguments.at(i)));
        }
    }

    // TlsPort stays -1 unless --tls-port was given, so these two checks demand --cert and --key
    // with it and forbid them without it. E.g. "--tls-port 0 --cert a.pem" fails for the missing
    // key.
    if (options.TlsPort >= 0 && (options.CertFile.isEmpty() || options.KeyFile.isEmpty()))
        return fail(QStringLiteral("--tls-port wymaga --cert i --key"));
    if (options.TlsPort < 0 && (!options.CertFile.isEmpty() || !options.KeyFile.isEmpty()))
        return fail(QStringLiteral("--cert i --key mają sens tylko z --tls-port"));
    // The default account is added only after the loop, so any --account replaces it rather than
    // joining it.
    if (options.Accounts.isEmpty())
        options.Accounts.append({QStringLiteral("demo"), QStringLiteral("demo")});
    result.Ok = true;
    return result;
}


/*
 * queue add fills a TComposeInput from the command line the way the compose window fills it,
 * stores it through StoreComposedMessage and prints the positions that storing returns. Option
 * conflicts, the message text and the schedule are checked before the profile is opened. After
 * opening, the defaults for numbering, padding, compression and archiving come from the profile
 * configuration, and a named gateway is checked through ComposeGateway. Refusals from storing are
 * reported by the store's prompts, so this handler adds a message only for a missing country.
 */
#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/ComposeArgs.h"
#include "messages/ComposedMessage.h"
#include "messages/Queue.h"
#include "platform/Platform.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "rules/MessageText.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

const QString kKraj = QStringLiteral("--kraj");
const QString kNumer = QStringLiteral("--numer");
const QString kBramka = QStringLiteral("--bramka");
const QString kUzytkownik = QStringLiteral("--uzytkownik");
const QString kNadawca = QStringLiteral("--nadawca");
const QString kDodatkowe = QStringLiteral("--dodatkowe");
const QString kTresc = QStringLiteral("--tresc");
const QString kTrescFile = QStringLiteral("--tresc-file");
const QString kTerminTimer = QStringLiteral("--termin-timer");
const QString kTerminBramka = QStringLiteral("--termin-bramka");

bool GatewayFlag(const TxdataNode* gateway, const char* name) {
    // A gateway flag is on only when its value is exactly 1; any other value, or none, counts as
    // off.
    return GatewayValue(gateway, QLatin1String(name)) == QLatin1String("1");
}

// A date as the user's short date format writes it, or as YYYY-MM-DD.
QDate ReadDate(const QString& text) {
    // YYYY-MM-DD is tried only when the local short format does not parse the text.
    const QDate local = ParseDate(text);
    return local.isValid() ? local : QDate::fromString(text, Qt::ISODate);
}

QTime ReadTime(const QString& text) {
    // The text is trimmed first and both H:mm and H:mm:ss are accepted, so 9:05 and 09:05:30 both
    // parse. An invalid QTime is returned when neither format matches.
    for (const char* format : {"H:mm", "H:mm:ss"}) {
        const QTime time = QTime::fromString(text.trimmed(), QLatin1String(format));
        if (time.isValid())
            return time;
    }
    return QTime();
}

int QueueAdd(TCliContext& cli, const TCliArgs& args) {
    // Giving both text options, or both schedule options, is a usage error. These checks run
    // before anything else.
    if (args.Has(kTresc) && args.Has(kTrescFile)) {
        return cli.UsageError(QStringLiteral("Podaj treść albo --tresc, albo --tresc-file."));
    }
    if (args.Has(kTerminTimer) && args.Has(kTerminBramka)) {
        return cli.UsageError(
            QStringLiteral("Termin wysyłki podaj albo dla timera, albo dla bramki."));
    }
    TComposeInput in;
    // The country code defaults to 48 when --kraj is absent.
    in.Kraj = args.Value(kKraj, QStringLiteral("48"));
    in.Numer = args.Value(kNumer);
    in.Bramka = args.Value(kBramka);
    in.Uzytkownicy = args.Values(kUzytkownik);
    // More than one --uzytkownik turns on many-accounts mode; a single one does not.
    in.UseManyAccounts = in.Uzytkownicy.size() > 1;
    in.Nadawca = args.Value(kNadawca);
    in.Dodatkowe = args.Value(kDodatkowe);
    QString error;
    // ComposeText signals failure through a non-empty error, not through its return value.
    in.Tresc = ComposeText(args, &error);
    if (!error.isEmpty())
        return cli.Fail(error);
    // Only one schedule option can be set by this point, so one block handles both. When neither
    // is given, Has(kTerminBramka) is false and the message is not scheduled.
    const QString terminOption = args.Has(kTerminTimer) ? kTerminTimer : kTerminBramka;
    if (args.Has(terminOption)) {
        const QStringList when = args.Values(terminOption);
        in.TerminData = ReadDate(when.value(0));
        // A missing TIME value gives an empty string, which ReadTime rejects. The error message
        // then shows both texts as given.
        const QTime time = ReadTime(when.value(1));
        if (!in.TerminData.isValid() || !time.isValid()) {
            return cli.Fail(
                QStringLiteral("Nieprawidłowy termin: %1 %2").arg(when.value(0), when.value(1)));
        }
        in.Termin = true;
        in.TerminTimer = terminOption == kTerminTimer;
        in.TerminBramka = !in.TerminTimer;
        // The time is stored as two-digit HH:mm, so 9:05:30 becomes 09:05 and the seconds are
        // dropped.
        in.TerminGodzina = time.toString(QStringLiteral("HH:mm"));
    }
    in.TylkoRaz = args.Has(QStringLiteral("--tylko-raz"));
    in.Flash = args.Has(QStringLiteral("--flash"));
    in.Unicode = args.Has(QStringLiteral("--unicode"));
    in.Zablokuj = args.Has(QStringLiteral("--zablokuj"));
    in.Kompresuj = args.Has(QStringLiteral("--kompresuj"));

    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TProfileContext& context = profile.Context();
    const TKonfiguracja& config = context.Configuration();
    // Defaults as a new message of the compose window has them.
    in.Numeruj = args.Choice(QStringLiteral("--numeruj"), QStringLiteral("--no-numeruj"))
                     .value_or(config.ConfigBool(QStringLiteral("Numeruj")));
    in.Uzupelniaj = args.Choice(QStringLiteral("--uzupelniaj"), QStringLiteral("--no-uzupelniaj"))
                        .value_or(config.ConfigBool(QStringLiteral("Uzupelniaj")));
    // --kompresuj can only turn compression on. When the configuration's Kompresuj is set,
    // compression stays on.
    in.Kompresuj = in.Kompresuj || config.ConfigBool(QStringLiteral("Kompresuj"));
    // Archiving defaults to the opposite of KasujPoWyslaniu, so a profile that deletes messages
    // after sending gets no archiving unless --archiwizuj is given.
    in.Archiwizuj = args.Choice(QStringLiteral("--archiwizuj"), QStringLiteral("--no-archiwizuj"))
                        .value_or(!config.ConfigBool(QStringLiteral("KasujPoWyslaniu")));

    // Without a gateway the storing itself refuses, with the compose window's warning.
    if (!in.Bramka.isEmpty()) {
        // Passing true makes the gateway check take the timing options into account. Here the
        // gateway is read only for its ArchiwizujNaBramce flag.
        const TxdataNode* gateway = ComposeGateway(cli, profile, args, true);
        if (!gateway)
            return profile.Finish(kExitFailed);
        in.ArchiwizujNaBramce = GatewayFlag(gateway, "ArchiwizujNaBramce");
    }

    const TComposeResult stored = StoreComposedMessage(context, in);
    if (!stored.Ok) {
        // The reason went through the prompts; an empty country code is the one silent refusal.
        if (stored.Failure == TComposeFailure::NoCountry)
            cli.Fail(QStringLiteral("Brak kodu kraju."));
        return profile.Finish(kExitFailed);
    }
    // Each created record's position is printed on its own line.
    for (int position : stored.Positions)
        cli.PrintLine(QString::number(position));
    return profile.Finish();
}

}  // namespace

void RegisterQueueAddCommand(TCliRegistry& registry) {
    // flag builds an option without a value and value builds one with a single value name. The
    // final bool of TCliOption is the repeatable setting.
    auto flag = [](const char* name, const char* help) {
        return TCliOption{QString::fromLatin1(name), {}, QString::fromUtf8(help), false};
    };
    auto value = [](const char* name, const char* valueName, const char* help,
                    bool repeatable = false) {
        return TCliOption{QString::fromLatin1(name),
                          {QString::fromLatin1(valueName)},
                          QString::fromUtf8(help),
                          repeatable};
    };
    // The two schedule options take two values, DATE and TIME, in one occurrence, and QueueAdd
    // reads them with Values.
    const QList<TCliOption> options = {
        value("--kraj", "K", "kod kraju odbiorcy (domyślnie 48)"),
        value("--numer", "N", "numer odbiorcy"),
        value("--bramka", "ID", "identyfikator bramki"),
        value("--uzytkownik", "KEY", "konto bramki; kilka razy: wiele kont", true),
        value("--nadawca", "S", "podpis (pole nadawcy)"),
        value("--dodatkowe", "D", "pole dodatkowe"),
        value("--tresc", "TEXT", "treść; znak nowego wiersza staje się CR LF"),
        value("--tresc-file", "FILE", "treść z pliku UTF-8"),
        flag("--flash", "wiadomość flash"),
        flag("--unicode", "wiadomość Unicode"),
        flag("--numeruj", "numeruj części"),
        flag("--no-numeruj", "nie numeruj części"),
        flag("--uzupelniaj", "uzupełniaj treść części"),
        flag("--no-uzupelniaj", "nie uzupełniaj treści"),
        flag("--kompresuj", "kompresuj treść"),
        flag("--archiwizuj", "archiwizuj po wysłaniu"),
        flag("--no-archiwizuj", "nie archiwizuj"),
        flag("--zablokuj", "zapisz jako zablokowany"),
        TCliOption{kTerminTimer,
                   {QStringLiteral("DATE"), QStringLiteral("TIME")},
                   QStringLiteral("wyślij timerem programu o tej porze"),
                   false},
        TCliOption{kTerminBramka,
                   {QStringLiteral("DATE"), QStringLiteral("TIME")},
                   QStringLiteral("niech bramka doręczy o tej porze"),
                   false},
        flag("--tylko-raz", "wiadomość z terminem próbuj wysłać tylko raz"),
    };
    // queue add has no positional arguments; every input comes through the options.
    registry.Add({{QStringLiteral("queue"), QStringLiteral("add")},
                  {},
                  -1,
                  options,
                  QStringLiteral("zapisuje wiadomość w kolejce jak okno redagowania"),
                  QStringLiteral("Wypisuje pozycje w pliku utworzonych rekordów, po jednej w "
                                 "wierszu. DATE: RRRR-MM-DD albo krótki format daty; TIME: GG:MM."),
                  QueueAdd});
}

/*
 * Implements the split command, which reports how a message text would be counted and cut into
 * parts by a chosen gateway, without queueing anything. Split checks the options, builds the text,
 * opens the profile, finds the gateway and reads its limits. It also trims the sender to what
 * would be stored and fills TMessageOptions from flags, with configuration defaults. It then
 * prints the three window counters from UpdateCounters and each stored part from
 * ComposeStoredParts. ComposeOptions gives the option table, which also accepts the queue-adding
 * options that have no effect here.
 */
#include <optional>

#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/ComposeArgs.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "rules/Counters.h"
#include "rules/GatewayLimits.h"
#include "rules/MessageParts.h"
#include "rules/MessageText.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

// Shared by the checks in Split and by the option table, so both use the same option names.
const QString kBramka = QStringLiteral("--bramka");
const QString kNadawca = QStringLiteral("--nadawca");
const QString kDodatkowe = QStringLiteral("--dodatkowe");
const QString kTresc = QStringLiteral("--tresc");
const QString kTrescFile = QStringLiteral("--tresc-file");

// The stored text on one line: CR and LF shown, so the exact bytes of every part can be read.
QString ShownPart(const QString& text) {
    // The same escaping as "queue show": backslash first, then CR and LF. Tabs are printed as they
    // are.
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\r', QStringLiteral("\\r"));
    out.replace(u'\n', QStringLiteral("\\n"));
    return out;
}

int Split(TCliContext& cli, const TCliArgs& args) {
    // Both option checks come before the profile is opened, so they exit with a usage status and
    // leave the profile untouched.
    if (!args.Has(kBramka))
        return cli.UsageError(QStringLiteral("brak opcji --bramka ID"));
    if (args.Has(kTresc) && args.Has(kTrescFile))
        return cli.UsageError(QStringLiteral("podaj --tresc albo --tresc-file, nie obie"));
    QString error;
    // ComposeText reports failure only through error; any non-empty text there ends the command.
    const QString text = ComposeText(args, &error);
    if (!error.isEmpty())
        return cli.Fail(error);

    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    const TKonfiguracja& config = profile.Context().Configuration();
    TxdataNode* gateway = ComposeGateway(cli, profile, args, false);
    // The gateway lookup failed after the profile was opened, so the profile is still finished,
    // with exit status 1.
    if (!gateway)
        return profile.Finish(kExitFailed);
    QString sender = args.Value(kNadawca);
    const bool flash = args.Has(QStringLiteral("--flash"));
    const bool unicode = args.Has(QStringLiteral("--unicode"));

    // Both readers look up values by name on the chosen gateway whenever ReadGatewayLimits asks
    // for one.
    const TGatewayLimits limits =
        ReadGatewayLimits([&](const QString& name) { return GatewayValue(gateway, name); },
                          [&](const QString& name) { return GatewayElement(gateway, name); });
    // The sender box holds at most "DlPolaNadawcy" characters and is emptied when Unicode
    // excludes it: exactly the sender as stored.
    sender = StoredSender(limits, sender, unicode);

    TMessageOptions message;
    message.Text = text;
    message.Sender = sender;
    // An explicit --numeruj or --no-numeruj wins; with neither, the configuration decides. For
    // example, no flag and Numeruj set turns numbering on.
    message.Numbering = args.Choice(QStringLiteral("--numeruj"), QStringLiteral("--no-numeruj"))
                            .value_or(config.ConfigBool(QStringLiteral("Numeruj")));
    message.FillUp = args.Choice(QStringLiteral("--uzupelniaj"), QStringLiteral("--no-uzupelniaj"))
                         .value_or(config.ConfigBool(QStringLiteral("Uzupelniaj")));
    // Only an enabling flag exists, so with Kompresuj set in the configuration, compression is on
    // either way.
    message.Compression =
        args.Has(QStringLiteral("--kompresuj")) || config.ConfigBool(QStringLiteral("Kompresuj"));
    message.Flash = flash;
    message.Unicode = unicode;

    TCounterInput input;
    input.Gateway = &limits;
    input.Message = message;
    // A fresh empty node serves as counter state, so the counters start from nothing rather than
    // from an open window.
    const auto state = TxdataNode::Create();
    const TCounters counters = UpdateCounters(input, *state);
    // The three counter lines always come before the parts, so readers of the output can rely on
    // their order.
    cli.PrintLine(counters.SmsCount);
    cli.PrintLine(counters.Remaining);
    cli.PrintLine(counters.RealSms);

    const TStoredParts parts = ComposeStoredParts(limits, message, sender);
    // A text that cannot be split within the limits prints the reason and exits with status 1,
    // after the counters have already been printed.
    if (!parts.Ok()) {
        cli.Fail(parts.Error);
        return profile.Finish(kExitFailed);
    }
    for (const QString& part : parts.Parts)
        cli.PrintLine(ShownPart(part));
    return profile.Finish();
}

QList<TCliOption> ComposeOptions() {
    // The two deadline options each take a date and a time as two separate values.
    const QStringList dateTime{QStringLiteral("DATE"), QStringLiteral("TIME")};
    const QString notUsed = QStringLiteral("(bez wpływu na podział)");
    // Options marked notUsed are accepted only so that a "queue add" command line can be reused
    // unchanged; they never reach the split.
    return {
        {QStringLiteral("--kraj"), {QStringLiteral("K")}, notUsed},
        {QStringLiteral("--numer"), {QStringLiteral("N")}, notUsed},
        {kBramka, {QStringLiteral("ID")}, QStringLiteral("bramka (wymagana)")},
        {QStringLiteral("--uzytkownik"), {QStringLiteral("KEY")}, notUsed, true},
        {kNadawca, {QStringLiteral("S")}, QStringLiteral("pole nadawcy (podpis)")},
        {kDodatkowe,
         {QStringLiteral("D")},
         QStringLiteral("pole dodatkowe (może zmienić konfigurację bramki)")},
        {kTresc, {QStringLiteral("TEXT")}, QStringLiteral("treść; znak LF staje się CR LF")},
        {kTrescFile, {QStringLiteral("FILE")}, QStringLiteral("treść z pliku UTF-8")},
        {QStringLiteral("--flash"), {}, QStringLiteral("wiadomość flash")},
        {QStringLiteral("--unicode"), {}, QStringLiteral("wiadomość Unicode")},
        {QStringLiteral("--numeruj"), {}, QStringLiteral("numeruje części")},
        {QStringLiteral("--no-numeruj"), {}, QStringLiteral("nie numeruje części")},
        {QStringLiteral("--uzupelniaj"), {}, QStringLiteral("uzupełnia części do limitu")},
        {QStringLiteral("--no-uzupelniaj"), {}, QStringLiteral("nie uzupełnia części")},
        {QStringLiteral("--kompresuj"), {}, QStringLiteral("kompresuje treść")},
        {QStringLiteral("--archiwizuj"), {}, notUsed},
        {QStringLiteral("--no-archiwizuj"), {}, notUsed},
        {QStringLiteral("--zablokuj"), {}, notUsed},
        {QStringLiteral("--termin-timer"), dateTime, notUsed},
        {QStringLiteral("--termin-bramka"), dateTime, notUsed},
        {QStringLiteral("--tylko-raz"), {}, notUsed},
    };
}

}  // namespace

void RegisterSplitCommand(TCliRegistry& registry) {
    registry.Add(
        {{QStringLiteral("split")},
         {},
         -1,
         ComposeOptions(),
         QStringLiteral("liczniki okna wiadomości i części, na które bramka dzieli treść"),
         QStringLiteral(
             "Wypisuje trzy wiersze liczników okna nowej wiadomości (\"Ilość SMS: \",\n"
             "\"Pozostało znaków: \", \"Rzeczywiste SMSy: \"), a potem zapisywaną treść każdej\n"
             "części w osobnym wierszu, z CR, LF i \\ pokazanymi jako \\r, \\n i \\\\.\n"
             "Opcje są te same co w \"queue add\"; domyślne --numeruj, --uzupelniaj i\n"
             "--kompresuj pochodzą z konfiguracji (Numeruj, Uzupelniaj, Kompresuj). Nadawca\n"
             "jest skracany do długości pola bramki, a nadawca i pole dodatkowe wybierają\n"
             "konfigurację bramki jak w oknie wiadomości. Bramka bez pola, którego używa opcja\n"
             "(--flash, --unicode, --nadawca, --dodatkowe), i treść, której nie da się\n"
             "podzielić na części mieszczące się w limicie, dają kod wyjścia 1.\n"),
         Split});
}

/*
 * Registers two commands that each open the profile: "stats" prints the general statistics lines,
 * and "gateways list" prints one tab-separated row per gateway in the reference catalogue. Each
 * handler opens the profile through TCliProfile and returns kExitFailed when that fails. It prints
 * through the CLI context and returns profile.Finish() as the exit code. RegisterStatsCommands
 * adds both handlers to the registry with their help texts.
 */
#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/SmsFiles.h"
#include "messages/Contacts.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "reference/ReferenceData.h"
#include "xml/XmlNode.h"

namespace {

// The arguments are not read, since the command takes no options or operands.
int Stats(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TProfileContext& context = profile.Context();
    // Like the window, this sorts the per-recipient counters in the stored statistics.
    const TGeneralStatistics statistics = ComputeGeneralStatistics(
        context.Statistics()->Stats(), context.Contacts(), CurrentClock().Now());
    // Each line is printed exactly as ComputeGeneralStatistics formatted it.
    for (const QString& line : statistics.Lines())
        cli.PrintLine(line);
    // Finish's result is the exit code, and it comes only after all output is printed.
    return profile.Finish();
}

// The identifiers of the operators whose "Bramki" list names the gateway, in operator order.
QStringList OperatorsListing(const TxdataNode* operators, const QString& gateway) {
    QStringList names;
    // A null operator tree gives an empty list, which becomes an empty third field.
    if (!operators)
        return names;
    // Operators without a "Bramki" child are skipped.
    for (const auto& op : operators->Children()) {
        const TxdataNode* list = op->FindChild(QStringLiteral("Bramki"));
        if (!list)
            continue;
        for (const auto& entry : list->Children()) {
            // Each entry is entity-decoded and trimmed before a case-insensitive match, so an
            // entry of " ABC " matches a gateway named "abc".
            if (DecodeEntities(entry->Value()).trimmed().compare(gateway, Qt::CaseInsensitive) ==
                0) {
                names << op->Name();
                // The break stops at the first match, so each operator is listed at most once even
                // when several entries name the gateway.
                break;
            }
        }
    }
    return names;
}

int GatewaysList(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    const TReferenceData& reference = *profile.Context().Reference();
    const TxdataNode* catalogue = reference.Bramki();
    // Rows follow the catalogue's child order, and disabled gateways are listed as well.
    for (const auto& gateway : catalogue->Children()) {
        const QStringList fields{
            ListField(gateway->Name()), ListField(gateway->GetValue(QStringLiteral("Opis"))),
            OperatorsListing(reference.Operatorzy(), gateway->Name()).join(u',')};
        cli.PrintLine(fields.join(u'\t'));
    }
    return profile.Finish();
}

}  // namespace

// Both commands take no options, and their handlers are the functions above.
void RegisterStatsCommands(TCliRegistry& registry) {
    registry.Add({{QStringLiteral("stats")},
                  {},
                  -1,
                  {},
                  QStringLiteral("statystyki ogólne, jak w oknie \"Statystyki ogólne\""),
                  QStringLiteral("Lista odbiorców ma wiersz nagłówka i po jednym wierszu na "
                                 "odbiorcę:\nodbiorca i liczba wiadomości rozdzielone "
                                 "tabulatorem, najwięcej pierwsze.\n"),
                  Stats});
    registry.Add(
        {{QStringLiteral("gateways"), QStringLiteral("list")},
         {},
         -1,
         {},
         QStringLiteral("bramki katalogu, jedna na wiersz"),
         QStringLiteral(
             "Trzy pola rozdzielone tabulatorami, w kolejności katalogu (najpierw bramki.xml,\n"
             "potem własne bramki z bramkiu.xml): identyfikator bramki, jej opis oraz\n"
             "identyfikatory operatorów, których lista bramek ją zawiera, rozdzielone\n"
             "przecinkami (puste pole, gdy żaden). Wyłączone bramki też są na liście.\n"),
         GatewaysList});
}

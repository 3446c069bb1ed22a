/*
 * Implements the archive subcommands. list and stats open the profile, read the archive tree
 * through the profile context, print it line by line and then close through Finish. export and
 * import hand the whole job to the shared SMS file commands, with the archive as the target list.
 * RegisterArchiveCommands adds all four commands to the registry with their help texts.
 */
#include <optional>

#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/SmsFiles.h"
#include "messages/Archive.h"
#include "messages/ArchiveStatistics.h"
#include "messages/Contacts.h"
#include "messages/SmsExport.h"
#include "platform/Clock.h"
#include "reference/ReferenceData.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

int ArchiveList(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TProfileContext& context = profile.Context();
    // ArchiveListRows resolves recipients against the contacts and gateways against the reference
    // Bramki list. Each row becomes one tab-separated line ending in the entry's Tresc value.
    const std::vector<TArchiveRow> rows = ArchiveListRows(
        context.Archive()->Tree(), context.Contacts(), context.Reference()->Bramki());
    for (const TArchiveRow& row : rows) {
        const QStringList fields{
            QString::number(row.Number), ListField(row.Recipient),
            ListField(row.Gateway),      ListField(row.User),
            ListField(row.SentAt),       ListField(row.Entry->GetValue(QStringLiteral("Tresc")))};
        cli.PrintLine(fields.join(u'\t'));
    }
    return profile.Finish();
}

int ArchiveExport(TCliContext& cli, const TCliArgs& args) {
    // Only TSmsList::Archive selects the archive here; reading the format and file arguments is
    // left to ExportSmsCommand.
    return ExportSmsCommand(cli, args, TSmsList::Archive);
}

int ArchiveImport(TCliContext& cli, const TCliArgs& args) {
    return ImportSmsCommand(cli, args, TSmsList::Archive);
}

int ArchiveStats(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TProfileContext& context = profile.Context();
    // The current time from CurrentClock goes in together with the contacts and the profile name.
    const TArchiveStatistics statistics =
        ComputeArchiveStatistics(context.Archive()->Tree(), context.Contacts(),
                                 context.Paths().ProfileName, CurrentClock().Now());
    for (const QString& line : statistics.Lines())
        cli.PrintLine(line);
    return profile.Finish();
}

}  // namespace

void RegisterArchiveCommands(TCliRegistry& registry) {
    // One format note serves both export and import, and each command adds its own sentence after
    // it.
    const QString formatNote = QStringLiteral(
        "kcsv: własny format programu, bez strat; tsv: tekst rozdzielony tabulatorami, w\n"
        "którym podziały wierszy w wartościach zamieniają się w spacje.\n");
    const QString archive = QStringLiteral("archive");
    // Both file commands take the format word kcsv or tsv first, then the file path.
    const QStringList fileArguments{QStringLiteral("kcsv|tsv"), QStringLiteral("FILE")};
    // Rows print in the order ArchiveListRows returns them, which the help text describes as
    // newest first.
    registry.Add(
        {{archive, QStringLiteral("list")},
         {},
         -1,
         {},
         QStringLiteral("archiwum wysłanych wiadomości, najnowsze na górze"),
         QStringLiteral("Pola rozdzielone tabulatorami, jak kolumny okna archiwum: # (numer w\n"
                        "archiwum, od 1 dla najstarszej), odbiorca (nazwa kontaktu albo kraj i\n"
                        "numer), opis bramki, użytkownik, data wysłania, a na końcu treść.\n"
                        "Podział wiersza w wartości jest pokazany jako \\n, tabulator jako \\t,\n"
                        "a \\ jako \\\\.\n"),
         ArchiveList});
    registry.Add({{archive, QStringLiteral("export")},
                  fileArguments,
                  -1,
                  {},
                  QStringLiteral("zapisuje całe archiwum do pliku"),
                  formatNote + QStringLiteral("Puste archiwum nie zapisuje pliku.\n"),
                  ArchiveExport});
    registry.Add({{archive, QStringLiteral("import")},
                  fileArguments,
                  -1,
                  {},
                  QStringLiteral("dopisuje do archiwum wiadomości z pliku"),
                  formatNote + QStringLiteral("Błędny wiersz przerywa import; wiadomości z "
                                              "wierszy przed nim zostają\nw archiwum (kod "
                                              "wyjścia 1).\n"),
                  ArchiveImport});
    registry.Add({{archive, QStringLiteral("stats")},
                  {},
                  -1,
                  {},
                  QStringLiteral("statystyki archiwum, jak w oknie \"Statystyki archiwum\""),
                  QStringLiteral("Listy najczęstszych dni i odbiorców mają po jednym wpisie na "
                                 "wiersz.\n"),
                  ArchiveStats});
}

/*
 * Implements the queue subcommands of the command-line tool and registers them with their help
 * texts. The commands open the profile through TCliProfile, work on its TQueue, and end with
 * profile.Finish, which receives the exit status. Commands that name one message go through
 * OnRecord: it parses POS, opens the profile and finds the record, and only then runs the
 * command's own action. Positions count from 1 in file order, so list, show and the commands that
 * change a message all use the same numbering. Listing and showing escape values so that each
 * message or field stays on one line. Export and import are handed to the shared helpers of
 * SmsFiles.
 */
#include <optional>

#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/SmsFiles.h"
#include "messages/SmsExport.h"
#include "messages/SmsFileFormat.h"
#include "messages/Queue.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

// QueueMove compares against these both to validate the word and to choose MoveUp or MoveDown, so
// the accepted words and the dispatch cannot drift apart.
const QString kUp = QStringLiteral("up");
const QString kDown = QStringLiteral("down");

// A value of a NAME=VALUE line: CR and LF each shown, so the exact text can be read back.
QString ShownValue(const QString& value) {
    QString out = value;
    // The backslash is doubled first, because doing it later would also double the backslashes
    // added for CR and LF. For example, a literal backslash followed by n prints as \\n, while a
    // real LF prints as \n, so the two stay distinct. A CR LF pair shows as \r\n.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\r', QStringLiteral("\\r"));
    out.replace(u'\n', QStringLiteral("\\n"));
    return out;
}

// Every attribute, then every child element (and what lies below it, by path), in the order
// the record holds them. A value held twice (a send result beside the creation value) shows
// twice.
void ShowNode(TCliContext& cli, const TxdataNode& node, const QString& prefix) {
    // Each attribute entry is split into its name and value. Entities are decoded before escaping,
    // so the printed text is the value as stored, not its markup form.
    for (int i = 0; i < node.AttributeCount(); ++i) {
        const QString entry = node.AttributeEntry(i);
        cli.PrintLine(prefix + AttributeEntryName(entry) + u'=' +
                      ShownValue(DecodeEntities(AttributeEntryValue(entry))));
    }
    // Each child prints its own value, then its subtree with the path extended by "/". An element
    // Pole under Hidden therefore prints as Hidden/Pole=..., and nesting is followed to whatever
    // depth the tree has.
    for (const auto& child : node.Children()) {
        const QString path = prefix + child->Name();
        cli.PrintLine(path + u'=' + ShownValue(DecodeEntities(child->Value())));
        ShowNode(cli, *child, path + u'/');
    }
}

// POS as a whole number; a usage error otherwise.
std::optional<int> PositionArgument(TCliContext& cli, const QString& text) {
    bool ok = false;
    // The text is trimmed, so " 3 " gives 3. Empty text, "3a" or "1.5" makes toInt fail and
    // becomes a usage error. Zero and negative numbers parse here and are rejected by RecordAt.
    const int position = text.trimmed().toInt(&ok);
    if (!ok) {
        cli.UsageError(QStringLiteral("POS musi być numerem wiadomości w kolejce (od 1), a nie "
                                      "\"%1\"")
                           .arg(text));
        return std::nullopt;
    }
    return position;
}

// The record at the file position; prints why when there is none.
TxdataNode* RecordAt(TCliContext& cli, const TQueue& queue, int position) {
    // When Message gives no record, the wording separates an empty queue from an out-of-range
    // number. For example, POS 7 on a three-message queue reports the range 1 to 3.
    if (TxdataNode* message = queue.Message(position))
        return message;
    if (queue.Count() == 0) {
        cli.Fail(QStringLiteral("Nie ma SMSa #%1: kolejka jest pusta.").arg(position));
    } else {
        cli.Fail(QStringLiteral("Nie ma SMSa #%1: kolejka ma wiadomości o numerach od 1 do %2.")
                     .arg(position)
                     .arg(queue.Count()));
    }
    return nullptr;
}

// Runs one queue-list action on the record named by the first argument.
template <typename Action>
int OnRecord(TCliContext& cli, const TCliArgs& args, Action action) {
    // POS is parsed before the profile is opened, so a malformed POS exits with kExitUsage without
    // touching the profile.
    const std::optional<int> position = PositionArgument(cli, args.Arg(0));
    if (!position)
        return kExitUsage;
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TQueue& queue = *profile.Context().Queue();
    TxdataNode* message = RecordAt(cli, queue, *position);
    if (!message)
        return kExitFailed;
    // The action's own status is passed through Finish, so an action that fails, such as a move at
    // either end, still closes the profile.
    const int result = action(queue, message);
    return profile.Finish(result);
}

// Prints one tab-separated line per message in file order, each starting with its position.
int QueueList(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    const TQueue& queue = *profile.Context().Queue();
    for (int position = 1; position <= queue.Count(); ++position) {
        const TxdataNode* message = queue.Message(position);
        // The recipient is a single field: Kraj and Numer joined with nothing between them.
        QStringList fields{
            QString::number(position),
            message->GetValue(QStringLiteral("Kraj")) + message->GetValue(QStringLiteral("Numer"))};
        for (const char* name :
             {"Bramka", "Uzytkownik", "Wyslany", "NieWysylaj", "Status", "Tresc"}) {
            fields << message->GetValue(QLatin1String(name));
        }
        // Every field, the number included, goes through ListField, so a tab or line break inside
        // a value cannot add a column or a line.
        for (QString& field : fields)
            field = ListField(field);
        cli.PrintLine(fields.join(u'\t'));
    }
    return profile.Finish();
}

int QueueShow(TCliContext& cli, const TCliArgs& args) {
    // The whole tree of the record is printed, attributes and nested elements included.
    return OnRecord(cli, args, [&](TQueue&, TxdataNode* message) {
        ShowNode(cli, *message, QString());
        return kExitOk;
    });
}

int QueueDelete(TCliContext& cli, const TCliArgs& args) {
    // Unlike clear, this deletes without asking any question.
    return OnRecord(cli, args, [](TQueue& queue, TxdataNode* message) {
        queue.Delete(message);
        return kExitOk;
    });
}

int QueueBlock(TCliContext& cli, const TCliArgs& args) {
    return OnRecord(cli, args, [&](TQueue& queue, TxdataNode* message) {
        queue.ToggleBlocked(message);
        // The value is read back after the toggle, so the output shows the resulting NieWysylaj,
        // not the previous one.
        cli.PrintLine(QStringLiteral("NieWysylaj=") +
                      message->GetValue(QStringLiteral("NieWysylaj")));
        return kExitOk;
    });
}

int QueueArchiveFlag(TCliContext& cli, const TCliArgs& args) {
    return OnRecord(cli, args, [&](TQueue& queue, TxdataNode* message) {
        queue.ToggleArchive(message);
        // The value is read after ToggleArchive, so the printed Archiwizuj is the new state.
        cli.PrintLine(QStringLiteral("Archiwizuj=") +
                      message->GetValue(QStringLiteral("Archiwizuj")));
        return kExitOk;
    });
}

int QueueDuplicate(TCliContext& cli, const TCliArgs& args) {
    return OnRecord(cli, args, [&](TQueue& queue, TxdataNode* message) {
        // Prints the position the queue reports for the copy after Duplicate, not the position of
        // the original.
        cli.PrintLine(QString::number(queue.PositionOf(queue.Duplicate(message))));
        return kExitOk;
    });
}

int QueueMove(TCliContext& cli, const TCliArgs& args) {
    // The direction is checked before OnRecord runs, so a bad word is reported as a usage error
    // without opening the profile, even if POS is also bad.
    const QString direction = args.Arg(1);
    if (direction != kUp && direction != kDown) {
        return cli.UsageError(
            QStringLiteral("kierunek musi być \"up\" albo \"down\", a nie \"%1\"").arg(direction));
    }
    return OnRecord(cli, args, [&](TQueue& queue, TxdataNode* message) {
        // The position is taken before the move so that the failure message names the number the
        // message had when the command started.
        const int position = queue.PositionOf(message);
        // A false result means there is no neighbour in that direction. "up" counts toward the end
        // of the file, because the list view shows the newest messages at the top.
        if (direction == kUp ? !queue.MoveUp(message) : !queue.MoveDown(message)) {
            return cli.Fail(direction == kUp
                                ? QStringLiteral("SMS #%1 jest już na górze listy (ostatni w "
                                                 "pliku).")
                                      .arg(position)
                                : QStringLiteral("SMS #%1 jest już na dole listy (pierwszy w "
                                                 "pliku).")
                                      .arg(position));
        }
        // Printed after the move, so it reflects the swap; by the help text, up from 2 in a
        // five-message queue gives 3.
        cli.PrintLine(QString::number(queue.PositionOf(message)));
        return kExitOk;
    });
}

int QueueDeleteSent(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    // Deletes every sent message, with no confirmation and no position argument.
    profile.Context().Queue()->DeleteSent();
    return profile.Finish();
}

int QueueClear(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TQueue& queue = *profile.Context().Queue();
    // An empty queue skips the question and succeeds. Otherwise a false from AskDeleteAll ends the
    // command with kExitFailed and the hint about --yes.
    if (queue.Count() > 0 && !queue.AskDeleteAll()) {
        cli.Fail(
            QStringLiteral("Nie skasowano wiadomości: nie potwierdzono pytania (--yes "
                           "odpowiada \"Tak\")."));
        return profile.Finish(kExitFailed);
    }
    return profile.Finish();
}

int QueueExport(TCliContext& cli, const TCliArgs& args) {
    return ExportSmsCommand(cli, args, TSmsList::Queue);
}

int QueueImport(TCliContext& cli, const TCliArgs& args) {
    return ImportSmsCommand(cli, args, TSmsList::Queue);
}

// Every command built here sits under the word "queue" and takes no options; the rest of the
// fields are passed through as given.
TCliCommand QueueCommand(const QString& word, QStringList arguments, QString summary,
                         QString description,
                         std::function<int(TCliContext&, const TCliArgs&)> run) {
    return {{QStringLiteral("queue"), word}, std::move(arguments), -1, {}, std::move(summary),
            std::move(description),          std::move(run)};
}

}  // namespace

void RegisterQueueCommands(TCliRegistry& registry) {
    const QString pos = QStringLiteral("POS");
    // Prepended to the help of each command that takes POS, so they all describe the numbering the
    // same way.
    const QString positionNote = QStringLiteral(
        "POS to numer wiadomości w pliku kolejki (od 1, najstarsza pierwsza), jak w \"queue "
        "list\".\n");
    registry.Add(QueueCommand(
        QStringLiteral("list"), {}, QStringLiteral("wiadomości kolejki, jedna na wiersz"),
        QStringLiteral(
            "Pola rozdzielone tabulatorami, w kolejności pliku: numer, kraj i numer odbiorcy\n"
            "razem, Bramka, Uzytkownik, Wyslany, NieWysylaj, Status, Tresc. Podział wiersza\n"
            "(CR LF, CR, LF) w wartości jest pokazany jako \\n, tabulator jako \\t, a \\ jako "
            "\\\\.\n"),
        QueueList));
    registry.Add(QueueCommand(
        QStringLiteral("show"), {pos}, QStringLiteral("wszystkie pola jednej wiadomości"),
        positionNote +
            QStringLiteral(
                "Wiersze NAZWA=WARTOŚĆ: najpierw atrybuty, potem elementy, tak jak leżą w\n"
                "drzewie (pole zapisane dwa razy, np. Wyslany po wysłaniu, jest pokazane dwa\n"
                "razy). Elementy zagnieżdżone mają nazwę ze ścieżką (Hidden/Pole). CR, LF i \\\n"
                "w wartościach są pokazane jako \\r, \\n i \\\\.\n"),
        QueueShow));
    registry.Add(QueueCommand(QStringLiteral("delete"), {pos},
                              QStringLiteral("kasuje wiadomość bez pytania"), positionNote,
                              QueueDelete));
    registry.Add(QueueCommand(
        QStringLiteral("block"), {pos}, QStringLiteral("zablokuj/odblokuj wiadomość"),
        positionNote + QStringLiteral("Wypisuje nową wartość jako NieWysylaj=0 albo 1.\n"),
        QueueBlock));
    registry.Add(QueueCommand(
        QStringLiteral("archive-flag"), {pos},
        QStringLiteral("archiwizuj/nie archiwizuj wiadomość po wysłaniu"),
        positionNote + QStringLiteral("Wypisuje nową wartość jako Archiwizuj=0 albo 1.\n"),
        QueueArchiveFlag));
    registry.Add(QueueCommand(
        QStringLiteral("duplicate"), {pos},
        QStringLiteral("dopisuje na końcu kolejki kopię wiadomości"),
        positionNote + QStringLiteral("Kopia zachowuje wszystkie pola, także Wyslany i Status.\n"
                                      "Wypisuje numer kopii.\n"),
        QueueDuplicate));
    registry.Add(QueueCommand(
        QStringLiteral("move"), {pos, QStringLiteral("up|down")},
        QStringLiteral("przesuwa wiadomość o jeden wiersz listy"),
        positionNote +
            QStringLiteral(
                "Lista pokazuje najnowsze na górze: up zamienia wiadomość z następną w pliku\n"
                "(POS+1), down z poprzednią (POS-1). Wypisuje nowy numer wiadomości.\n"),
        QueueMove));
    registry.Add(QueueCommand(
        QStringLiteral("delete-sent"), {}, QStringLiteral("kasuje wszystkie wysłane wiadomości"),
        QStringLiteral("Każda skasowana wiadomość daje wiersz dziennika \"SMS #n został "
                       "skasowany\".\n"),
        QueueDeleteSent));
    registry.Add(QueueCommand(
        QStringLiteral("clear"), {}, QStringLiteral("kasuje wszystkie wiadomości po pytaniu"),
        QStringLiteral("Program pyta o potwierdzenie; bez --yes (i bez terminala) odpowiedź to\n"
                       "\"Nie\": nic nie jest kasowane, a kod wyjścia to 1.\n"),
        QueueClear));
    // Shared by export and import, which accept the same two format words.
    const QString formatNote = QStringLiteral(
        "kcsv: własny format programu, bez strat; tsv: tekst rozdzielony tabulatorami, w\n"
        "którym podziały wierszy w wartościach zamieniają się w spacje.\n");
    registry.Add(QueueCommand(
        QStringLiteral("export"), {QStringLiteral("kcsv|tsv"), QStringLiteral("FILE")},
        QStringLiteral("zapisuje całą kolejkę do pliku"),
        formatNote + QStringLiteral("Przy tsv program może zapytać, czy nadal ostrzegać o "
                                    "podziałach wierszy.\nPusta kolejka nie zapisuje pliku.\n"),
        QueueExport));
    registry.Add(QueueCommand(
        QStringLiteral("import"), {QStringLiteral("kcsv|tsv"), QStringLiteral("FILE")},
        QStringLiteral("dopisuje do kolejki wiadomości z pliku"),
        formatNote + QStringLiteral("Błędny wiersz przerywa import; wiadomości z wierszy przed "
                                    "nim zostają\nw kolejce (kod wyjścia 1).\n"),
        QueueImport));
}

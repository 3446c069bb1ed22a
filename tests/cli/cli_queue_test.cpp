// The queue commands on real profile directories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "TestPaths.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "store/ProfileContext.h"
#include "xml/XmlNode.h"

namespace {

// Drives the queue subcommands against a sandboxed profile. SeedQueue opens the profile in this
// process through TProfileContext, writes four known records and closes it. The tests then run the
// CLI through Run, whose fixed --now and formats make the log stamps predictable. kList is the
// exact list output for the seeded queue, so tests that must leave the queue unchanged compare
// against it. Recipients reduces the list output to its recipient column, so order can be checked
// after moves and deletions.
const QString kQueueFile = QStringLiteral("smsy.xml");

class CliQueueTest : public CliSandboxTest {
protected:
    TCliRun Run(const QStringList& args) const {
        // --now fixes the clock at 12:00, so with HH:mm the log stamps read [12:00]. Unlike the
        // other files, there is no --no here, so ClearDeletesOnlyAfterTak can pass its own answer
        // flag before the subcommand.
        return RunCliCaptured(
            QStringList{QStringLiteral("--program-dir"), ProgramDir(),
                        QStringLiteral("--profile-root"), ProfileRoot(), QStringLiteral("--now"),
                        QStringLiteral("2024-05-06 12:00:00"), QStringLiteral("--date-format"),
                        QStringLiteral("yyyy-MM-dd"), QStringLiteral("--time-format"),
                        QStringLiteral("HH:mm")} +
            args);
    }
    TCliRun Queue(const QStringList& args) const {
        return Run(QStringList{QStringLiteral("queue")} + args);
    }

    // Opens the profile the CLI uses without going through the CLI. The data-core subsystems are
    // added before Open is called. A failed Open is reported together with its error, but the
    // context is still returned.
    std::unique_ptr<TProfileContext> OpenDirectly() const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = ProfileRoot();
        auto context = std::make_unique<TProfileContext>(env);
        AddDataCoreSubsystems(*context);
        EXPECT_TRUE(context->Open()) << context->Error().toStdString();
        return context;
    }

    // Four records: waiting, sent (send result beside the creation value), one with few fields
    // and a nested working element, and a blocked sent one.
    void SeedQueue() const {
        auto context = OpenDirectly();
        // Records are added in order, so they take positions 1 to 4.
        TQueue& queue = *context->Queue();
        // Attributes are set in the order they are listed, and show prints them in that same
        // order.
        auto add = [&](std::initializer_list<std::pair<const char*, QString>> attributes) {
            TxdataNode* message = queue.NewMessage();
            for (const auto& [name, value] : attributes)
                message->SetAttribute(QLatin1String(name), value);
            return message;
        };
        TxdataNode* first = add({{"Kraj", QStringLiteral("48")},
                                 {"Numer", QStringLiteral("601000001")},
                                 {"Nadawca", QStringLiteral("Jan \"Szef\"")},
                                 {"Bramka", QStringLiteral("Testowa")},
                                 {"Uzytkownik", QStringLiteral("jan")},
                                 {"Wyslany", QStringLiteral("0")},
                                 {"NieWysylaj", QStringLiteral("0")},
                                 {"Archiwizuj", QStringLiteral("1")}});
        first->AddChild(QStringLiteral("Tresc"))->SetNodeValue(QStringLiteral("Ala\r\nma kota"));
        TxdataNode* second = add({{"Kraj", QStringLiteral("48")},
                                  {"Numer", QStringLiteral("602000002")},
                                  {"Bramka", QStringLiteral("Demo")},
                                  {"Wyslany", QStringLiteral("0")},
                                  {"NieWysylaj", QStringLiteral("0")},
                                  {"Archiwizuj", QStringLiteral("1")}});
        second->AddChild(QStringLiteral("Tresc"))->SetNodeValue(QStringLiteral("Druga"));
        // Record 2 has Wyslany both as an attribute (0) and as an element (1). List shows the
        // element's value 1, while show prints both.
        second->AddChild(QStringLiteral("Wyslany"))->SetNodeValue(QStringLiteral("1"));
        second->AddChild(QStringLiteral("Status"))
            ->SetNodeValue(QStringLiteral("Wiadomość wysłana"));
        TxdataNode* third = add({{"Kraj", QStringLiteral("49")},
                                 {"Numer", QStringLiteral("151")},
                                 {"Bramka", QStringLiteral("Testowa")}});
        // The tab and backslash exercise escaping: list writes them as \t and \\, while show keeps
        // the tab and doubles the backslash.
        third->AddChild(QStringLiteral("Tresc"))->SetNodeValue(QStringLiteral("Tab\there \\ back"));
        // This nested element has its own attribute and child. Show prints it as "Hidden="
        // followed by Hidden/Temp and Hidden/Krok.
        TxdataNode* hidden = third->AddChild(QStringLiteral("Hidden"));
        hidden->SetAttribute(QStringLiteral("Temp"), QStringLiteral("1"));
        hidden->AddChild(QStringLiteral("Krok"))->SetNodeValue(QStringLiteral("2"));
        TxdataNode* fourth = add({{"Kraj", QStringLiteral("48")},
                                  {"Numer", QStringLiteral("604")},
                                  {"Bramka", QStringLiteral("Testowa")},
                                  {"Wyslany", QStringLiteral("0")},
                                  {"NieWysylaj", QStringLiteral("1")},
                                  {"Archiwizuj", QStringLiteral("0")}});
        // Record 4 is both sent (element Wyslany=1) and blocked (NieWysylaj=1), and it is not
        // archived.
        fourth->AddChild(QStringLiteral("Wyslany"))->SetNodeValue(QStringLiteral("1"));
        fourth->AddChild(QStringLiteral("Tresc"))->SetNodeValue(QStringLiteral("Czwarta"));
        // Closing writes the records out; the CLI calls that follow read them from disk.
        EXPECT_TRUE(context->Close());
    }

    // The recipients of "queue list", in file order.
    QStringList Recipients() const {
        const TCliRun run = Queue({QStringLiteral("list")});
        EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
        QStringList recipients;
        // Field 1 (0-based) of each tab-separated line is the recipient: the country code followed
        // by the number.
        for (const QString& line : run.OutText().split(u'\n', Qt::SkipEmptyParts))
            recipients << line.section(u'\t', 1, 1);
        return recipients;
    }
};

// The columns are position, country code and number joined, Bramka, Uzytkownik, Wyslany,
// NieWysylaj, Status and escaped Tresc. Values a record lacks give empty columns, as in record 3.
// The CR LF pair of record 1 becomes the two characters \n.
const QString kList = QStringLiteral(
    "1\t48601000001\tTestowa\tjan\t0\t0\t\tAla\\nma kota\n"
    "2\t48602000002\tDemo\t\t1\t0\tWiadomość wysłana\tDruga\n"
    "3\t49151\tTestowa\t\t\t\t\tTab\\there \\\\ back\n"
    "4\t48604\tTestowa\t\t1\t1\t\tCzwarta\n");

TEST_F(CliQueueTest, ListShowsOneEscapedLinePerRecordInFileOrder) {
    SeedQueue();
    const TCliRun run = Queue({QStringLiteral("list")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    EXPECT_EQ(run.OutText(), kList);
    EXPECT_TRUE(run.Err.isEmpty()) << run.ErrText().toStdString();
}

TEST_F(CliQueueTest, ListOfAnEmptyQueuePrintsNothing) {
    const TCliRun run = Queue({QStringLiteral("list")});
    EXPECT_EQ(run.ExitCode, kExitOk);
    // An empty queue is no error; it simply prints nothing.
    EXPECT_TRUE(run.Out.isEmpty());
}

TEST_F(CliQueueTest, ShowPrintsAttributesThenElementsAsTheTreeHoldsThem) {
    SeedQueue();
    const struct {
        const char* position;
        QString expected;
    } cases[] = {
        {"1", QStringLiteral("Kraj=48\nNumer=601000001\nNadawca=Jan \"Szef\"\nBramka=Testowa\n"
                             "Uzytkownik=jan\nWyslany=0\nNieWysylaj=0\nArchiwizuj=1\n"
                             "Tresc=Ala\\r\\nma kota\n")},
        {"2", QStringLiteral("Kraj=48\nNumer=602000002\nBramka=Demo\nWyslany=0\nNieWysylaj=0\n"
                             "Archiwizuj=1\nTresc=Druga\nWyslany=1\n"
                             "Status=Wiadomość wysłana\n")},
        {"3", QStringLiteral("Kraj=49\nNumer=151\nBramka=Testowa\nTresc=Tab\there \\\\ back\n"
                             "Hidden=\nHidden/Temp=1\nHidden/Krok=2\n")},
    };
    // For each position, show prints the attributes in stored order and then the elements. Unlike
    // list, it shows CR and LF as \r and \n.
    for (const auto& c : cases) {
        const TCliRun run = Queue({QStringLiteral("show"), QLatin1String(c.position)});
        EXPECT_EQ(run.ExitCode, kExitOk) << c.position << run.ErrText().toStdString();
        EXPECT_EQ(run.OutText(), c.expected) << c.position;
    }
}

TEST_F(CliQueueTest, PositionsOutsideTheQueueFailAndNonNumbersAreUsageErrors) {
    SeedQueue();
    // Each action takes the position as its first argument. Move also needs a direction, so only
    // slot 1 of its list is overwritten.
    const QStringList actions[] = {
        {QStringLiteral("show")},      {QStringLiteral("delete")},
        {QStringLiteral("block")},     {QStringLiteral("archive-flag")},
        {QStringLiteral("duplicate")}, {QStringLiteral("move"), QString(), QStringLiteral("up")},
    };
    for (const QStringList& action : actions) {
        // "0", "5" and "-1" are whole numbers outside 1..4, while "abc" and "2x" are not numbers
        // at all.
        for (const char* position : {"0", "5", "-1", "abc", "2x"}) {
            QStringList args = action;
            // One-word actions get an empty second slot, so that args[1] can be assigned for every
            // action.
            if (args.size() == 1)
                args << QString();
            args[1] = QLatin1String(position);
            const TCliRun run = Queue(args);
            // toInt returns 0 both for "0" and for text that is not a whole number, so "0" is
            // checked by its text. For example, "2x" gives 0 and is a usage case, while "-1" gives
            // -1 and counts as a number.
            const bool number = QString::fromLatin1(position).toInt() != 0 ||
                                QLatin1String(position) == QLatin1String("0");
            if (number) {
                EXPECT_EQ(run.ExitCode, kExitFailed) << args.join(u' ').toStdString();
                EXPECT_TRUE(run.ErrText().contains(
                    QStringLiteral("Nie ma SMSa #%1: kolejka ma wiadomości o numerach od 1 do 4.")
                        .arg(QLatin1String(position))))
                    << run.ErrText().toStdString();
            } else {
                EXPECT_EQ(run.ExitCode, kExitUsage) << args.join(u' ').toStdString();
            }
            // No rejected position writes anything to stdout.
            EXPECT_TRUE(run.Out.isEmpty()) << args.join(u' ').toStdString();
        }
    }
    // After all thirty rejected calls, the queue is exactly as seeded.
    EXPECT_EQ(Queue({QStringLiteral("list")}).OutText(), kList);
}

TEST_F(CliQueueTest, PositionInAnEmptyQueueSaysTheQueueIsEmpty) {
    // In an empty queue the message says the queue is empty instead of giving a range.
    const TCliRun run = Queue({QStringLiteral("show"), QStringLiteral("1")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Nie ma SMSa #1: kolejka jest pusta.")))
        << run.ErrText().toStdString();
}

TEST_F(CliQueueTest, BlockAndArchiveFlagToggleAndPrintTheNewValue) {
    SeedQueue();
    const struct {
        const char* command;
        const char* position;
        const char* printed;
    } steps[] = {
        // A record without "NieWysylaj" is blocked by the first toggle.
        {"block", "3", "NieWysylaj=1\n"},        {"block", "3", "NieWysylaj=0\n"},
        {"block", "4", "NieWysylaj=0\n"},        {"archive-flag", "3", "Archiwizuj=1\n"},
        {"archive-flag", "1", "Archiwizuj=0\n"},
    };
    // The steps share one queue, so each step starts from the state the previous one left. Record
    // 3 starts with neither NieWysylaj nor Archiwizuj, so block gives 1 and then 0, and
    // archive-flag gives 1. Record 4 starts blocked and record 1 archived, so both flip to 0. Each
    // step prints "name=new value".
    for (const auto& step : steps) {
        const TCliRun run = Queue({QLatin1String(step.command), QLatin1String(step.position)});
        EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
        EXPECT_EQ(run.Out, QByteArray(step.printed)) << step.command << step.position;
    }
    // The changes were saved.
    const QString shown = Queue({QStringLiteral("show"), QStringLiteral("3")}).OutText();
    // The leading \n anchors the match to the start of a line, so a match cannot come from the end
    // of another line.
    EXPECT_TRUE(shown.contains(QStringLiteral("\nNieWysylaj=0\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\nArchiwizuj=1\n"))) << shown.toStdString();
    EXPECT_TRUE(Queue({QStringLiteral("show"), QStringLiteral("1")})
                    .OutText()
                    .contains(QStringLiteral("\nArchiwizuj=0\n")));
}

TEST_F(CliQueueTest, DuplicateAppendsACompleteCopyAndPrintsItsPosition) {
    SeedQueue();
    const TCliRun run = Queue({QStringLiteral("duplicate"), QStringLiteral("2")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // The copy is appended after the four seeded records, at position 5.
    EXPECT_EQ(run.Out, QByteArray("5\n"));
    // A sent record gives a sent copy.
    EXPECT_EQ(Queue({QStringLiteral("show"), QStringLiteral("5")}).Out,
              Queue({QStringLiteral("show"), QStringLiteral("2")}).Out);
}

// Move swaps a record with its neighbour in file order and prints the record's new position.
TEST_F(CliQueueTest, MoveExchangesWithTheNeighbourInFileOrder) {
    SeedQueue();
    const QString a = QStringLiteral("48601000001");
    const QString b = QStringLiteral("48602000002");
    const QString c = QStringLiteral("49151");
    const QString d = QStringLiteral("48604");
    const struct {
        const char* position;
        const char* direction;
        int exitCode;
        const char* printed;
        QStringList order;
    } steps[] = {
        // Up on the list, which shows the newest on top, is later in the file.
        {"1", "up", kExitOk, "2\n", {b, a, c, d}},
        {"3", "down", kExitOk, "2\n", {b, c, a, d}},
        {"4", "up", kExitFailed, "", {b, c, a, d}},
        {"1", "down", kExitFailed, "", {b, c, a, d}},
    };
    // The steps run in order on one queue. After "1 up", record a is at position 2 and the order
    // is b, a, c, d. "3 down" then swaps c with a, giving b, c, a, d and printing 2. Position 4 is
    // last in the file and position 1 is first, so "4 up" and "1 down" fail and leave the order as
    // it was.
    for (const auto& step : steps) {
        const TCliRun run = Queue(
            {QStringLiteral("move"), QLatin1String(step.position), QLatin1String(step.direction)});
        EXPECT_EQ(run.ExitCode, step.exitCode) << step.position << step.direction;
        EXPECT_EQ(run.Out, QByteArray(step.printed)) << step.position << step.direction;
        // Recipients runs list again, so each step's order is read from the saved file.
        EXPECT_EQ(Recipients(), step.order) << step.position << step.direction;
    }
    const TCliRun top = Queue({QStringLiteral("move"), QStringLiteral("4"), QStringLiteral("up")});
    EXPECT_TRUE(top.ErrText().contains(QStringLiteral("SMS #4 jest już na górze listy")))
        << top.ErrText().toStdString();

    const TCliRun sideways =
        Queue({QStringLiteral("move"), QStringLiteral("1"), QStringLiteral("left")});
    // A direction other than up or down, or no direction at all, is a usage error.
    EXPECT_EQ(sideways.ExitCode, kExitUsage);
    EXPECT_EQ(Queue({QStringLiteral("move"), QStringLiteral("1")}).ExitCode, kExitUsage);
}

TEST_F(CliQueueTest, DeleteRemovesOneRecordWithoutAsking) {
    SeedQueue();
    // The record is deleted without a question, even though Run passes no --yes.
    const TCliRun run = Queue({QStringLiteral("delete"), QStringLiteral("2")});
    EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_TRUE(run.Err.isEmpty());
    EXPECT_EQ(Recipients(), (QStringList{QStringLiteral("48601000001"), QStringLiteral("49151"),
                                         QStringLiteral("48604")}));
}

TEST_F(CliQueueTest, DeleteSentLogsEveryRecordWithItsFormerPosition) {
    SeedQueue();
    const TCliRun run = Queue({QStringLiteral("delete-sent")});
    EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // Records 2 and 4, whose Wyslany element is 1, are deleted. They are logged from the highest
    // old position down, each stamped [12:00] by --now with HH:mm.
    EXPECT_EQ(run.OutText(), QStringLiteral("[12:00] SMS #4 został skasowany\n"
                                            "[12:00] SMS #2 został skasowany\n"));
    EXPECT_EQ(Recipients(), (QStringList{QStringLiteral("48601000001"), QStringLiteral("49151")}));

    // The second call finds nothing sent, prints nothing and still succeeds.
    const TCliRun again = Queue({QStringLiteral("delete-sent")});
    EXPECT_EQ(again.ExitCode, kExitOk);
    EXPECT_TRUE(again.Out.isEmpty());
}

TEST_F(CliQueueTest, ClearDeletesOnlyAfterTak) {
    SeedQueue();
    const QString question = QStringLiteral("Czy na pewno chcesz skasować wszystkie wiadomości?");
    const struct {
        QStringList flags;
        int exitCode;
        qsizetype remaining;
    } cases[] = {
        // Standard input is no terminal: the question is answered "Nie".
        {{}, kExitFailed, 4},
        {{QStringLiteral("--no")}, kExitFailed, 4},
        {{QStringLiteral("--yes")}, kExitOk, 0},
    };
    // The cases run in order on the same queue. Both refusals must leave all four records, so the
    // --yes case still finds them all and removes them.
    for (const auto& c : cases) {
        const TCliRun run =
            Run(c.flags + QStringList{QStringLiteral("queue"), QStringLiteral("clear")});
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.flags.join(u' ').toStdString();
        // The question goes to stderr in every case, the --yes case included.
        EXPECT_TRUE(run.ErrText().contains(question)) << run.ErrText().toStdString();
        if (c.exitCode == kExitFailed) {
            EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Nie skasowano wiadomości")));
        }
        EXPECT_EQ(Recipients().size(), c.remaining) << c.flags.join(u' ').toStdString();
    }
    // Nothing to delete: nothing is asked.
    const TCliRun empty = Queue({QStringLiteral("clear")});
    EXPECT_EQ(empty.ExitCode, kExitOk);
    EXPECT_TRUE(empty.Err.isEmpty()) << empty.ErrText().toStdString();
}

TEST_F(CliQueueTest, KcsvExportAndImportGiveTheSameQueueBack) {
    SeedQueue();
    const QString file = Path(QStringLiteral("kolejka.kcsv"));
    const TCliRun exported = Queue({QStringLiteral("export"), QStringLiteral("kcsv"), file});
    ASSERT_EQ(exported.ExitCode, kExitOk) << exported.ErrText().toStdString();
    EXPECT_EQ(exported.OutText(), QStringLiteral("Wyeksportowano 4 wiadomości do %1.\n").arg(file));
    EXPECT_TRUE(exported.Err.isEmpty()) << exported.ErrText().toStdString();

    // The queue is cleared before the import. The list can then equal kList only if the import
    // restored all four records in their old order.
    ASSERT_EQ(
        Run({QStringLiteral("--yes"), QStringLiteral("queue"), QStringLiteral("clear")}).ExitCode,
        kExitOk);
    const TCliRun imported = Queue({QStringLiteral("import"), QStringLiteral("kcsv"), file});
    ASSERT_EQ(imported.ExitCode, kExitOk) << imported.ErrText().toStdString();
    EXPECT_EQ(imported.OutText(), QStringLiteral("Zaimportowano 4 wiadomości.\n"));
    EXPECT_EQ(Queue({QStringLiteral("list")}).OutText(), kList);
}

TEST_F(CliQueueTest, TsvExportAsksAboutLineBreaksUntilToldNotTo) {
    SeedQueue();
    const QString file = Path(QStringLiteral("kolejka.txt"));
    const TCliRun first = Queue({QStringLiteral("export"), QStringLiteral("tsv"), file});
    ASSERT_EQ(first.ExitCode, kExitOk) << first.ErrText().toStdString();
    // The answer Nie is echoed on stderr, and the export still succeeds.
    EXPECT_TRUE(first.ErrText().contains(QStringLiteral("Kurinos R2 - Uwaga")))
        << first.ErrText().toStdString();
    EXPECT_TRUE(first.ErrText().contains(QStringLiteral("Odpowiedź: Nie")));

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Lines end in CR LF, so splitting on \n leaves a \r at the end of each line.
    const QList<QByteArray> lines = written.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    // The header names each column once, in the order the names first appear across the seeded
    // records: record 1's attributes and Tresc, then Status from record 2 and Hidden from record
    // 3. Each name is followed by =A or =P.
    EXPECT_EQ(lines[0], QByteArray("Kraj=A\tNumer=A\tNadawca=A\tBramka=A\tUzytkownik=A\tWyslany=P\t"
                                   "NieWysylaj=A\tArchiwizuj=A\tTresc=P\tStatus=P\tHidden=P\r"));
    // The CR LF inside record 1's text becomes a space. Its Status and Hidden columns are empty.
    EXPECT_EQ(lines[1], QByteArray("48\t601000001\tJan \"Szef\"\tTestowa\tjan\t0\t0\t1\tAla ma "
                                   "kota\t\t\r"));

    // "Nie" to "keep warning?" switched the question off.
    EXPECT_EQ(
        Run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("TabTxtWarn")}).Out,
        QByteArray("1\n"));
    // After that answer, a second export asks nothing, so stderr stays empty.
    const TCliRun second = Queue({QStringLiteral("export"), QStringLiteral("tsv"), file});
    EXPECT_EQ(second.ExitCode, kExitOk);
    EXPECT_TRUE(second.Err.isEmpty()) << second.ErrText().toStdString();
}

TEST_F(CliQueueTest, ExportOfAnEmptyQueueWritesNoFile) {
    const QString file = Path(QStringLiteral("pusta.kcsv"));
    const TCliRun run = Queue({QStringLiteral("export"), QStringLiteral("kcsv"), file});
    EXPECT_EQ(run.ExitCode, kExitOk);
    // Exporting an empty queue succeeds but only reports that it wrote no file.
    EXPECT_EQ(run.OutText(), QStringLiteral("Kolejka jest pusta: nie zapisano pliku.\n"));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(CliQueueTest, ImportAndExportErrors) {
    SeedQueue();
    // KURINOS_FIXTURES_DIR supplies the directory of prepared files.
    const QString fixtures = QStringLiteral(KURINOS_FIXTURES_DIR "/cli/");
    const struct {
        QStringList args;
        int exitCode;
        const char* error;
        qsizetype records;
    } cases[] = {
        {{QStringLiteral("import"), QStringLiteral("csv"), fixtures + QStringLiteral("x")},
         kExitUsage,
         "nieznany format \"csv\"",
         4},
        {{QStringLiteral("export"), QStringLiteral("xml"), Path(QStringLiteral("x"))},
         kExitUsage,
         "nieznany format \"xml\"",
         4},
        {{QStringLiteral("import"), QStringLiteral("kcsv"), Path(QStringLiteral("brak.kcsv"))},
         kExitFailed,
         "Nie można odczytać pliku",
         4},
        {{QStringLiteral("export"), QStringLiteral("kcsv"),
          Path(QStringLiteral("brak/katalogu/plik.kcsv"))},
         kExitFailed,
         "Nie można zapisać pliku",
         4},
        // The message of the line before the short one stays in the queue.
        {{QStringLiteral("import"), QStringLiteral("kcsv"),
          fixtures + QStringLiteral("przerwany.kcsv")},
         kExitFailed,
         "Import przerwany w wierszu 3",
         5},
    };
    // The cases share one queue and run in order. Only the last import adds a record, which is why
    // its expected count is 5. Unknown formats are usage errors; unreadable or unwritable files
    // are failures.
    for (const auto& c : cases) {
        const TCliRun run = Queue(c.args);
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(c.error)))
            << run.ErrText().toStdString();
        EXPECT_EQ(Recipients().size(), c.records) << c.args.join(u' ').toStdString();
    }
    // The record imported before the break is appended after the four seeded ones.
    EXPECT_EQ(Recipients().last(), QStringLiteral("48500"));
}

}  // namespace

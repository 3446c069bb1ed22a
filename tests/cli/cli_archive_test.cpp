// The archive commands on real profile directories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "TestPaths.h"
#include "messages/Archive.h"
#include "messages/Contacts.h"
#include "messages/DataCore.h"
#include "store/ProfileContext.h"
#include "xml/XmlNode.h"

namespace {

class CliArchiveTest : public CliSandboxTest {
protected:
    // Fixes the clock at 2024-05-06 12:00:00 and fixes the date and time formats, so list and
    // stats print the same text everywhere; the stats average depends on this --now.
    TCliRun Archive(const QStringList& args) const {
        return RunCliCaptured(
            QStringList{QStringLiteral("--program-dir"), ProgramDir(),
                        QStringLiteral("--profile-root"), ProfileRoot(), QStringLiteral("--now"),
                        QStringLiteral("2024-05-06 12:00:00"), QStringLiteral("--date-format"),
                        QStringLiteral("yyyy-MM-dd"), QStringLiteral("--time-format"),
                        QStringLiteral("HH:mm:ss"), QStringLiteral("archive")} +
            args);
    }

    // Opens the sandbox profile in-process, without the CLI, using the same program directory and
    // profile root as the commands; the data subsystems must be added before Open.
    std::unique_ptr<TProfileContext> OpenDirectly() const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = ProfileRoot();
        auto context = std::make_unique<TProfileContext>(env);
        AddDataCoreSubsystems(*context);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void; the context is returned even when Open fails.
        EXPECT_TRUE(context->Open()) << context->Error().toStdString();
        return context;
    }

    // Three sent messages, two of them to a contact with a long name, one through a gateway the
    // catalogue does not know; the own gateway "Testowa" comes from bramkiu.xml.
    void SeedArchive() const {
        auto context = OpenDirectly();
        // QFile::copy does not overwrite, so this only takes effect on a profile that has no
        // bramkiu.xml yet.
        QFile::copy(QStringLiteral(KURINOS_FIXTURES_DIR "/cli/bramkiu.xml"),
                    context->Paths().DataFile(QStringLiteral("bramkiu.xml")));
        context->Contacts()->AddContact(QStringLiteral("48"),
                                        QStringLiteral("Janina Kowalska-Nowakowska"),
                                        QStringLiteral("601000001"), true);
        TArchive& archive = *context->Archive();
        // The second entry's gateway "Brak" is unknown, and the list shows an empty gateway column
        // for it. The first and third entries differ only in "Testowa" against "testowa", and the
        // list expects the same label for both.
        const struct {
            const char* numer;
            const char* bramka;
            const char* uzytkownik;
            const char* data;
            QString tresc;
        } entries[] = {
            {"601000001", "Testowa", "jan", "2024-05-04 09:00:00", QStringLiteral("Pierwsza")},
            {"602000002", "Brak", "", "2024-05-05 10:00:00", QStringLiteral("Druga\r\nlinia")},
            {"601000001", "testowa", "", "2024-05-05 11:00:00", QStringLiteral("Trzecia")},
        };
        for (const auto& e : entries) {
            auto entry = TxdataNode::Create(QStringLiteral("SMS"));
            entry->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
            entry->SetAttribute(QStringLiteral("Numer"), QLatin1String(e.numer));
            entry->SetAttribute(QStringLiteral("Bramka"), QLatin1String(e.bramka));
            entry->SetAttribute(QStringLiteral("Uzytkownik"), QLatin1String(e.uzytkownik));
            // Content and send date are child elements; the other fields are attributes.
            entry->AddChild(QStringLiteral("Tresc"))->SetNodeValue(e.tresc);
            entry->AddChild(QStringLiteral("DataWyslania"))->SetNodeValue(QLatin1String(e.data));
            archive.Append(std::move(entry));
        }
        // Close must succeed before the CLI commands read the profile.
        EXPECT_TRUE(context->Close());
    }
};

// Columns: the entry number, newest first; the contact name, or the country code plus number when
// no contact matches; the gateway label; the user; the send date; the content, with its line break
// printed as backslash and n. The long name is cut to its first 16 characters, "Janina Kowalska-",
// followed by "..".
const QString kList = QStringLiteral(
    "3\tJanina Kowalska-..\tBramka testowa\t\t2024-05-05 11:00:00\tTrzecia\n"
    "2\t48602000002\t\t\t2024-05-05 10:00:00\tDruga\\nlinia\n"
    "1\tJanina Kowalska-..\tBramka testowa\tjan\t2024-05-04 09:00:00\tPierwsza\n");

TEST_F(CliArchiveTest, ListShowsTheNewestFirstAsTheWindowDoes) {
    SeedArchive();
    const TCliRun run = Archive({QStringLiteral("list")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    EXPECT_EQ(run.OutText(), kList);
}

TEST_F(CliArchiveTest, StatsShowTheWindowsFigures) {
    SeedArchive();
    const TCliRun run = Archive({QStringLiteral("stats")});
    // 3 messages over three days gives 1.00, with the decimal point taken from QLocale so the
    // check holds in any locale. Days and recipients are ranked by count, and a recipient with a
    // contact shows the contact's name in brackets.
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // From 4 May to 6 May: three days.
    EXPECT_EQ(run.OutText(), QStringLiteral("Statystyki dla profilu 'Ogólny'\n"
                                            "Wiadomości w archiwum: 3\n"
                                            "Średnio wiadomości/dzień: 1") +
                                 QLocale().decimalPoint() +
                                 QStringLiteral("00\n"
                                                "Najwięcej w dniach:\n"
                                                "2024-05-05 - 2 wiadomości\n"
                                                "2024-05-04 - 1 wiadomość\n"
                                                "Najwięcej do:\n"
                                                "48601000001 (Janina Kowalska-Nowakowska) - 2 "
                                                "wiadomości\n"
                                                "48602000002 - 1 wiadomość\n"));
}

// Unseeded: stats prints zero counts and a lone "0" under both rankings, and exporting an empty
// archive only prints a notice and leaves no file.
TEST_F(CliArchiveTest, EmptyArchive) {
    const TCliRun list = Archive({QStringLiteral("list")});
    EXPECT_EQ(list.ExitCode, kExitOk);
    EXPECT_TRUE(list.Out.isEmpty());

    const TCliRun stats = Archive({QStringLiteral("stats")});
    EXPECT_EQ(stats.ExitCode, kExitOk);
    EXPECT_EQ(stats.OutText(),
              QStringLiteral("Statystyki dla profilu 'Ogólny'\n"
                             "Wiadomości w archiwum: 0\n"
                             "Średnio wiadomości/dzień: 0") +
                  QLocale().decimalPoint() +
                  QStringLiteral("00\nNajwięcej w dniach:\n0\nNajwięcej do:\n0\n"));

    const QString file = Path(QStringLiteral("archiwum.kcsv"));
    const TCliRun exported = Archive({QStringLiteral("export"), QStringLiteral("kcsv"), file});
    EXPECT_EQ(exported.ExitCode, kExitOk);
    EXPECT_EQ(exported.OutText(), QStringLiteral("Archiwum jest puste: nie zapisano pliku.\n"));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(CliArchiveTest, ExportedEntriesImportToTheEndOfTheArchive) {
    SeedArchive();
    // Both formats are exported from the same three entries before either is imported.
    for (const char* format : {"kcsv", "tsv"}) {
        const QString file = Path(QStringLiteral("archiwum.") + QLatin1String(format));
        const TCliRun exported = Archive({QStringLiteral("export"), QLatin1String(format), file});
        ASSERT_EQ(exported.ExitCode, kExitOk) << exported.ErrText().toStdString();
        EXPECT_EQ(exported.OutText(),
                  QStringLiteral("Wyeksportowano 3 wiadomości do %1.\n").arg(file));
    }
    // Import appends, so the three copies become entries 4 to 6.
    const TCliRun imported = Archive(
        {QStringLiteral("import"), QStringLiteral("kcsv"), Path(QStringLiteral("archiwum.kcsv"))});
    ASSERT_EQ(imported.ExitCode, kExitOk) << imported.ErrText().toStdString();
    EXPECT_EQ(imported.OutText(), QStringLiteral("Zaimportowano 3 wiadomości.\n"));

    const QStringList lines =
        Archive({QStringLiteral("list")}).OutText().split(u'\n', Qt::SkipEmptyParts);
    // Three originals plus three imported copies.
    ASSERT_EQ(lines.size(), 6);
    const QStringList original = kList.split(u'\n', Qt::SkipEmptyParts);
    // The newest three lines are the imported copies, in the same order as the originals. Section
    // from field 1 compares everything except the number, which must be 6, 5 and then 4.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].section(u'\t', 1), original[i].section(u'\t', 1)) << i;
        EXPECT_EQ(lines[i].section(u'\t', 0, 0), QString::number(6 - i));
    }

    // The tab-separated form lost the line break of the second entry.
    ASSERT_EQ(Archive({QStringLiteral("import"), QStringLiteral("tsv"),
                       Path(QStringLiteral("archiwum.tsv"))})
                  .ExitCode,
              kExitOk);
    // The tab-separated import adds entries 7 to 9; entry 9 is the copy of the newest original,
    // with its empty user column.
    EXPECT_TRUE(Archive({QStringLiteral("list")})
                    .OutText()
                    .startsWith(QStringLiteral("9\tJanina Kowalska-..\tBramka testowa\t\t")));
    // Entry 8, the copy of the second original, has a space where the line break was.
    EXPECT_TRUE(Archive({QStringLiteral("list")})
                    .OutText()
                    .contains(QStringLiteral("\n8\t48602000002\t\t\t2024-05-05 10:00:00\tDruga "
                                             "linia\n")));
}

// Unknown formats and a missing FILE argument are usage errors; a file that cannot be read or
// written is a failure. Each message is matched as a substring of stderr.
TEST_F(CliArchiveTest, ImportAndExportErrors) {
    SeedArchive();
    const struct {
        QStringList args;
        int exitCode;
        const char* error;
    } cases[] = {
        {{QStringLiteral("import"), QStringLiteral("xml"), Path(QStringLiteral("a"))},
         kExitUsage,
         "nieznany format \"xml\""},
        {{QStringLiteral("export"), QStringLiteral("csv"), Path(QStringLiteral("a"))},
         kExitUsage,
         "nieznany format \"csv\""},
        {{QStringLiteral("import"), QStringLiteral("tsv"), Path(QStringLiteral("brak.txt"))},
         kExitFailed,
         "Nie można odczytać pliku"},
        {{QStringLiteral("export"), QStringLiteral("tsv"), Path(QStringLiteral("brak/a.txt"))},
         kExitFailed,
         "Nie można zapisać pliku"},
        {{QStringLiteral("import"), QStringLiteral("kcsv")}, kExitUsage, "brak argumentu FILE"},
    };
    for (const auto& c : cases) {
        const TCliRun run = Archive(c.args);
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(c.error)))
            << run.ErrText().toStdString();
    }
    // None of the failed commands changed the archive.
    EXPECT_EQ(Archive({QStringLiteral("list")}).OutText(), kList);
}

}  // namespace

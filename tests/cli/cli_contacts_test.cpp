// The contacts and groups commands on real profile directories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "TestPaths.h"
#include "xml/XmlNode.h"

namespace {

const QString kFixtures = QStringLiteral(KURINOS_FIXTURES_DIR "/cli/");

class CliContactsTest : public CliSandboxTest {
protected:
    // No --now or formats here, since the contact and group output carries no dates.
    TCliRun Run(const QStringList& args) const {
        return RunCliCaptured(QStringList{QStringLiteral("--program-dir"), ProgramDir(),
                                          QStringLiteral("--profile-root"), ProfileRoot()} +
                              args);
    }
    TCliRun Contacts(const QStringList& args) const {
        return Run(QStringList{QStringLiteral("contacts")} + args);
    }
    TCliRun Groups(const QStringList& args) const {
        return Run(QStringList{QStringLiteral("groups")} + args);
    }
    // One line per contact: name, country code, number, a fourth field, two empty fields, then the
    // groups joined with commas.
    QString ContactList() const { return Contacts({QStringLiteral("list")}).OutText(); }
    // One group name per line.
    QString GroupList() const { return Groups({QStringLiteral("list")}).OutText(); }
};

TEST_F(CliContactsTest, AddListAndDelete) {
    const TCliRun added = Contacts({QStringLiteral("add"), QStringLiteral("Jan Kowalski"),
                                    QStringLiteral("48"), QStringLiteral("601000001")});
    ASSERT_EQ(added.ExitCode, kExitOk) << added.ErrText().toStdString();
    EXPECT_EQ(added.OutText(), QStringLiteral("Kontakt został dodany.\n"));
    ASSERT_EQ(Contacts({QStringLiteral("add"), QStringLiteral("Ola"), QStringLiteral("49"),
                        QStringLiteral("151")})
                  .ExitCode,
              kExitOk);
    // Contacts added through the CLI show 0 in the fourth field.
    EXPECT_EQ(ContactList(), QStringLiteral("Jan Kowalski\t48\t601000001\t0\t\t\t\n"
                                            "Ola\t49\t151\t0\t\t\t\n"));

    const TCliRun deleted = Contacts({QStringLiteral("delete"), QStringLiteral("Jan Kowalski")});
    EXPECT_EQ(deleted.ExitCode, kExitOk) << deleted.ErrText().toStdString();
    EXPECT_EQ(deleted.OutText(), QStringLiteral("Kontakt został usunięty.\n"));
    EXPECT_EQ(ContactList(), QStringLiteral("Ola\t49\t151\t0\t\t\t\n"));

    // Deleting the same name a second time fails, with the message on stderr.
    const TCliRun missing = Contacts({QStringLiteral("delete"), QStringLiteral("Jan Kowalski")});
    EXPECT_EQ(missing.ExitCode, kExitFailed);
    EXPECT_TRUE(missing.ErrText().contains(QStringLiteral("Taki kontakt nie istnieje!")))
        << missing.ErrText().toStdString();
}

TEST_F(CliContactsTest, AddRefusesAsTheContactsWindowDoes) {
    ASSERT_EQ(Contacts({QStringLiteral("add"), QStringLiteral("Jan"), QStringLiteral("48"),
                        QStringLiteral("601000001")})
                  .ExitCode,
              kExitOk);
    // The list is kept so it can show that no refused add changed it.
    const QString before = ContactList();
    // In order: an empty name, an empty country code, an empty number, a name already taken (even
    // with a new number), and a number already held by 'Jan' under another name, whose message
    // names that holder.
    const struct {
        const char* name;
        const char* kraj;
        const char* numer;
        const char* warning;
    } cases[] = {
        {"", "48", "1", "Nie możesz dodać kontaktu o pustej nazwie!"},
        {"Ala", "", "1", "Musisz wybrać prefiks kraju!"},
        {"Ala", "48", "", "Nieprawidłowy numer!"},
        {"Jan", "48", "602", "Taki kontakt już istnieje!"},
        {"Ala", "48", "601000001",
         "Nie możesz dodać tego kontaktu ponieważ 'Jan' ma taki sam numer telefonu!"},
    };
    for (const auto& c : cases) {
        const TCliRun run = Contacts({QStringLiteral("add"), QString::fromUtf8(c.name),
                                      QString::fromUtf8(c.kraj), QString::fromUtf8(c.numer)});
        EXPECT_EQ(run.ExitCode, kExitFailed) << c.warning;
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(c.warning)))
            << run.ErrText().toStdString();
        // A refusal prints nothing on stdout.
        EXPECT_TRUE(run.Out.isEmpty());
    }
    EXPECT_EQ(ContactList(), before);
    // Too few arguments is a usage error, not a refusal.
    EXPECT_EQ(Contacts({QStringLiteral("add"), QStringLiteral("Jan")}).ExitCode, kExitUsage);
}

// The CSV import with groups gives two contacts. The export writes them, and after both are
// deleted, importing the file from the "Kurinos R2" source must restore exactly the same list,
// groups included.
TEST_F(CliContactsTest, ExportedFileImportsBackAsOwnSource) {
    ASSERT_EQ(Contacts({QStringLiteral("import"), QStringLiteral("CSV"),
                        kFixtures + QStringLiteral("kontakty.csv"), QStringLiteral("--groups")})
                  .ExitCode,
              kExitOk);
    const QString before = ContactList();
    const QString file = Path(QStringLiteral("kontakty.xml"));
    const TCliRun exported = Contacts({QStringLiteral("export"), file});
    ASSERT_EQ(exported.ExitCode, kExitOk) << exported.ErrText().toStdString();
    EXPECT_EQ(exported.OutText(),
              QStringLiteral("Wyeksportowano kontakty do %1 (kontaktów: 2).\n").arg(file));
    // The exported file is read back with the XML loader to check its root name and that it has
    // one child per contact.
    auto tree = TxdataNode::Create();
    tree->LoadFromFile(file);
    EXPECT_EQ(tree->Name(), QStringLiteral("Kontakty"));
    EXPECT_EQ(tree->ChildCount(), 2);

    // The names go through fromUtf8 because "Żaneta" is written in UTF-8 in the source.
    for (const char* name : {"Jan", "Żaneta"})
        ASSERT_EQ(Contacts({QStringLiteral("delete"), QString::fromUtf8(name)}).ExitCode, kExitOk);
    const TCliRun imported =
        Contacts({QStringLiteral("import"), QStringLiteral("Kurinos R2"), file});
    ASSERT_EQ(imported.ExitCode, kExitOk) << imported.ErrText().toStdString();
    EXPECT_EQ(imported.OutText(),
              QStringLiteral("Kontakty zostały zaimportowane. Dodano: 2, odczytano: 2.\n"));
    EXPECT_EQ(ContactList(), before);

    // The test creates no directory "brak", so the file cannot be created.
    const TCliRun unwritable =
        Contacts({QStringLiteral("export"), Path(QStringLiteral("brak/k.xml"))});
    EXPECT_EQ(unwritable.ExitCode, kExitFailed);
    EXPECT_TRUE(unwritable.ErrText().contains(QStringLiteral("Nie udało się zapisać pliku")))
        << unwritable.ErrText().toStdString();
}

// Each case gives a source with its files, then the expected contact list and group list.
TEST_F(CliContactsTest, ImportFromEachKindOfSource) {
    const struct {
        QStringList args;
        QString contacts;
        QString groups;
    } cases[] = {
        {{QStringLiteral("CSV"), kFixtures + QStringLiteral("kontakty.csv"),
          QStringLiteral("--groups")},
         QStringLiteral(
             "Jan\t48\t601000001\t1\t\t\tRodzina,Praca\nŻaneta\t48\t602000002\t\t\t\t\n"),
         QStringLiteral("Rodzina\nPraca\n")},
        {{QStringLiteral("CSV"), kFixtures + QStringLiteral("kontakty.csv")},
         QStringLiteral("Jan\t48\t601000001\t1\t\t\t\nŻaneta\t48\t602000002\t\t\t\t\n"),
         QString()},
        {{QStringLiteral("Kurinos v3.20"), kFixtures + QStringLiteral("numery.xml"),
          kFixtures + QStringLiteral("grupy.xml"), QStringLiteral("--groups")},
         QStringLiteral("Adam\t48\t605000005\t\t\t\tZnajomi\n"),
         QStringLiteral("Znajomi\n")},
    };
    for (const auto& c : cases) {
        // A fresh profile for each case.
        ASSERT_TRUE(QDir(m_sandbox.ProfileRoot()).removeRecursively());
        const TCliRun run = Contacts(QStringList{QStringLiteral("import")} + c.args);
        EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
        // Only the start of the message is checked, since the counts that follow differ from case
        // to case.
        EXPECT_TRUE(run.OutText().startsWith(QStringLiteral("Kontakty zostały zaimportowane.")))
            << run.OutText().toStdString();
        EXPECT_EQ(ContactList(), c.contacts) << c.args.join(u' ').toStdString();
        EXPECT_EQ(GroupList(), c.groups) << c.args.join(u' ').toStdString();
    }
}

// The fixture holds a bad line. The import fails with the format message, and the contact read
// before that line stays.
TEST_F(CliContactsTest, ImportStopsAtABadLineKeepingTheContactsBefore) {
    const TCliRun run = Contacts({QStringLiteral("import"), QStringLiteral("CSV"),
                                  kFixtures + QStringLiteral("kontakty_zly_wiersz.csv")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Nieprawidłowy format danych!")))
        << run.ErrText().toStdString();
    EXPECT_EQ(ContactList(), QStringLiteral("Ola\t48\t603000003\t\t\t\t\n"));
}

TEST_F(CliContactsTest, NameClashesFollowTheAnswersAndOverwrite) {
    // Each case starts from a profile holding Jan at 601000001 and imports a file whose Jan has
    // another number, 609000009.
    const QString clash = kFixtures + QStringLiteral("kontakty_jan.csv");
    // No flag behaves as --no. Both --yes and --overwrite replace the number, but only --overwrite
    // goes without the "already exists" question on stderr.
    const struct {
        QStringList flags;
        const char* numer;
    } cases[] = {
        // "Nie" to replacing, then no new name can be typed: the line is skipped.
        {{QStringLiteral("--no")}, "601000001"},
        {{}, "601000001"},
        {{QStringLiteral("--yes")}, "609000009"},
        {{QStringLiteral("--overwrite")}, "609000009"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir(m_sandbox.ProfileRoot()).removeRecursively());
        ASSERT_EQ(Contacts({QStringLiteral("add"), QStringLiteral("Jan"), QStringLiteral("48"),
                            QStringLiteral("601000001")})
                      .ExitCode,
                  kExitOk);
        const TCliRun run =
            Contacts(QStringList{QStringLiteral("import"), QStringLiteral("CSV"), clash} + c.flags);
        EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
        // Section 2 picks the third tab-separated field, which is the number on the first line of
        // the list.
        EXPECT_EQ(ContactList().section(u'\t', 2, 2), QLatin1String(c.numer))
            << c.flags.join(u' ').toStdString();
        EXPECT_EQ(run.ErrText().contains(QStringLiteral("Kontakt Jan już istnieje")),
                  !c.flags.contains(QStringLiteral("--overwrite")))
            << run.ErrText().toStdString();
    }
}

TEST_F(CliContactsTest, ImportErrors) {
    const QString csv = kFixtures + QStringLiteral("kontakty.csv");
    const QString numery = kFixtures + QStringLiteral("numery.xml");
    const QString grupy = kFixtures + QStringLiteral("grupy.xml");
    // "Outlook" is unknown, and its message lists the known source names. Missing files are
    // failures that name the file. A wrong number of files for the source, or misuse of --groups,
    // is a usage error.
    const struct {
        QStringList args;
        int exitCode;
        const char* error;
    } cases[] = {
        // Source names compare exactly, as in the import window.
        {{QStringLiteral("csv"), csv}, kExitFailed, "Nieznane źródło!"},
        {{QStringLiteral("Outlook"), csv}, kExitFailed, "\"Kurinos R2\", \"CSV\""},
        {{QStringLiteral("CSV"), Path(QStringLiteral("brak.csv"))}, kExitFailed, "nie istnieje"},
        {{QStringLiteral("Kurinos v3.20"), numery, Path(QStringLiteral("brak.xml")),
          QStringLiteral("--groups")},
         kExitFailed,
         "brak.xml nie istnieje"},
        {{QStringLiteral("Kurinos v3.20"), numery, QStringLiteral("--groups")},
         kExitUsage,
         "wymaga pliku grup"},
        {{QStringLiteral("Kurinos v3.20"), numery, grupy}, kExitUsage, "tylko z opcją --groups"},
        {{QStringLiteral("CSV"), csv, grupy}, kExitUsage, "nie ma pliku grup"},
        {{QStringLiteral("CSV")}, kExitUsage, "brak argumentu FILE"},
    };
    for (const auto& c : cases) {
        const TCliRun run = Contacts(QStringList{QStringLiteral("import")} + c.args);
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(c.error)))
            << run.ErrText().toStdString();
    }
    // No case added a contact.
    EXPECT_TRUE(ContactList().isEmpty());
}

// The steps run in order on one profile, so each sees the state the previous one left.
TEST_F(CliContactsTest, GroupsAddListAndDelete) {
    const struct {
        const char* command;
        const char* name;
        int exitCode;
        const char* printed;
        const char* error;
        const char* groups;
    } steps[] = {
        {"add", "Rodzina", kExitOk, "Dodano grupę Rodzina.\n", "", "Rodzina\n"},
        {"add", "Praca", kExitOk, "Dodano grupę Praca.\n", "", "Rodzina\nPraca\n"},
        {"add", "Rodzina", kExitFailed, "", "Grupa o takiej nazwie już istnieje!",
         "Rodzina\nPraca\n"},
        {"add", "", kExitFailed, "", "Nazwa grupy nie może być pusta.", "Rodzina\nPraca\n"},
        {"delete", "Rodzina", kExitOk, "Usunięto grupę Rodzina.\n", "", "Praca\n"},
        {"delete", "Rodzina", kExitFailed, "", "Taka grupa nie istnieje!", "Praca\n"},
    };
    for (const auto& step : steps) {
        const TCliRun run = Groups({QLatin1String(step.command), QString::fromUtf8(step.name)});
        EXPECT_EQ(run.ExitCode, step.exitCode) << step.command << step.name;
        EXPECT_EQ(run.OutText(), QString::fromUtf8(step.printed));
        // An empty error string matches any stderr, because every string contains the empty
        // string.
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(step.error)))
            << run.ErrText().toStdString();
        // The full list also checks order: a new group goes to the end, and a delete removes only
        // the named group.
        EXPECT_EQ(GroupList(), QString::fromUtf8(step.groups)) << step.command << step.name;
    }
}

}  // namespace

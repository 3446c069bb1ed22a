// The "Profile" tab as a user meets it: the page inside a dialog over the started main window, on
// profiles that kurinos-cli prepared; buttons clicked, the list's menu used, file dialogs answered
// as a user answers them and prompt boxes by the scripted user; results checked in the profile
// directories, "profile.ini", the encrypted-files index and the main window after a switch.

#include <functional>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "messages/Contacts.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "store/DataFiles.h"
#include "store/ProfileIni.h"
#include "ui/ComposeWindow.h"
#include "ui/ProfilePage.h"
#include "ui/QueueList.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/XmlNode.h"

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Receives the folders handed to the system's file manager.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl& url) { Urls.append(url); }
};

class ProfilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        m_desk.MustRun({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                        QStringLiteral("Demo"), QStringLiteral("--numer"),
                        QStringLiteral("601000001"), QStringLiteral("--tresc"), kQueued});
        m_desk.MustRun({QStringLiteral("contacts"), QStringLiteral("add"),
                        QStringLiteral("Jan Kowalski"), QStringLiteral("48"),
                        QStringLiteral("601000001")});
        m_desk.MustRun({QStringLiteral("profile"), QStringLiteral("add"), QStringLiteral("Drugi")});
    }

    void TearDown() override {
        delete m_dialog;
        m_desk.CloseWindow();
    }

    // Sets the password of a profile as an earlier session of the program would have.
    void SetPasswordOnDisk(const QString& profile, const QString& password) {
        TProfileContext context(m_desk.Options().Environment);
        AddDataCoreSubsystems(context);
        ASSERT_TRUE(context.Open(profile)) << S(context.Error());
        context.Index().SetPassword(password);
        // The program is to start on its usual profile all the same.
        context.ProfilKonfig().OstatniProfil = TProfilKonfig::DefaultProfileName();
        ASSERT_TRUE(context.Close());
    }

    TMainForm& Window() { return *m_desk.Window(); }
    TProfileContext& Context() { return *Window().Context(); }

    // The main window started, with the configuration window's stand-in over it: a dialog whose
    // "Profile" tab holds the page, closed when the page asks.
    void Open() {
        if (!m_desk.Window()) {
            QString error;
            ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
        }
        m_dialog = new QDialog(&Window());
        m_dialog->setWindowTitle(QStringLiteral("Kurinos R2 - Konfiguracja"));
        auto* layout = new QVBoxLayout(m_dialog);
        auto* tabs = new QTabWidget(m_dialog);
        layout->addWidget(tabs);
        m_page = new TProfilePage(Window(), tabs);
        tabs->addTab(m_page, QStringLiteral("Profile"));
        QObject::connect(m_page, &TProfilePage::CloseRequested, m_dialog, &QDialog::close);
        m_dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog));
    }

    template <typename T>
    T* C(const char* name) {
        return Control<T>(m_page.data(), name);
    }
    void Click(const char* name) {
        auto* button = C<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        // Check boxes and radio buttons take clicks on their box and caption, not on the rest
        // of the row the layout gives them.
        const bool boxed = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        QTest::mouseClick(button, Qt::LeftButton, {},
                          boxed ? QPoint(6, button->height() / 2) : button->rect().center());
    }
    QStringList Listed() {
        QStringList names;
        QListWidget* list = C<QListWidget>("ProfileList");
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    QString Selected() {
        const QList<QListWidgetItem*> items = C<QListWidget>("ProfileList")->selectedItems();
        return items.isEmpty() ? QString() : items.front()->text();
    }
    void Select(const QString& name) {
        QListWidget* list = C<QListWidget>("ProfileList");
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << S(name);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.front()).center());
        ASSERT_EQ(Selected(), name);
    }
    QAction* PrzelaczItem() { return m_page->findChild<QAction*>(QStringLiteral("PrzelaczItem")); }
    void AddProfile(const QString& name) {
        QLineEdit* edit = C<QLineEdit>("NazwaEdit");
        edit->clear();
        TypeText(edit, name);
        Click("DodajBtn");
    }
    // Answers the next file dialog by picking this file, as a user types its name and confirms.
    static void PickFile(const QString& path) {
        AnswerNextModal([path](QDialog* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            ASSERT_NE(dialog, nullptr) << S(window->windowTitle());
            EXPECT_EQ(dialog->nameFilters(),
                      QStringList{QStringLiteral("Plik profilu programu Kurinos R2 (*.zip)")});
            // Typed into the dialog's file name box and confirmed, as a user does.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
    }
    QString ProfileDir(const QString& name) { return m_desk.Cli().ProfileDir(name) + u'/'; }
    QString ProfileIni() { return m_desk.Options().Environment.ProfileIniPath; }
    TProfilKonfig ReadIni() {
        const TProfileEnvironment env = m_desk.Options().Environment;
        return ReadProfileIni(env.ProfileIniPath, env.ProgramDir, env.AppDataDir);
    }

    const QString kQueued = QStringLiteral("Wiadomosc z profilu Ogolny");
    TDesktopSandbox m_desk;
    QPointer<QDialog> m_dialog;
    QPointer<TProfilePage> m_page;
};

TEST_F(ProfilePageTest, ShowsTheProfilesWithTheCurrentOneAndTheStartUpRecord) {
    QDir().mkpath(m_desk.Cli().ProfileRoot() + QStringLiteral("/alfa"));
    Open();
    // Sorted without regard to letter case, the current profile selected and named.
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("alfa"), QStringLiteral("Drugi"),
                                     QStringLiteral("Ogólny")}));
    EXPECT_EQ(Selected(), u"Ogólny");
    EXPECT_EQ(C<QLineEdit>("NazwaEdit")->text(), u"Ogólny");
    EXPECT_EQ(C<QLabel>("AktualnyLabel")->text(), u"Aktualny profil: Ogólny");
    EXPECT_EQ(C<QLabel>("NowyProfilLabel")->text(),
              u"Każdy nowy profil jest kopią bieżącego profilu.");
    EXPECT_EQ(C<QLabel>("KatalogPomocLabel")->text(),
              u"Ścieżkę możesz również rozpocząć od:\n. - katalog programu\n.. - katalog z danymi "
              u"aplikacji");
    EXPECT_TRUE(C<QCheckBox>("AutoLoginCheckBox")->isChecked());
    EXPECT_FALSE(C<QCheckBox>("SzyfrujCheckBox")->isChecked());
    EXPECT_TRUE(C<QRadioButton>("DomyslnyRadio")->isChecked());
    EXPECT_FALSE(C<QLineEdit>("KatalogEdit")->isEnabled());
    ASSERT_NE(PrzelaczItem(), nullptr);
    EXPECT_TRUE(PrzelaczItem()->isEnabled());
    EXPECT_EQ(PrzelaczItem()->text(), u"Przełącz na ten profil");
    // Without a selection the menu item cannot be used.
    C<QListWidget>("ProfileList")->clearSelection();
    EXPECT_FALSE(PrzelaczItem()->isEnabled());
    Select(QStringLiteral("Ogólny"));
    m_dialog->resize(m_dialog->sizeHint().expandedTo(QSize(560, 0)));
    QTest::qWait(0);
    SaveScreenshot(m_dialog, QStringLiteral("profile_page"));

    // "Otwórz katalog profili.." hands the profiles folder to the file manager.
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    Click("OtworzKatalogBtn");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.Urls.size(), 1);
    EXPECT_EQ(QDir(catcher.Urls.front().toLocalFile()), QDir(m_desk.Cli().ProfileRoot()));
}

// A new profile copies the current one's data and logs but not its configuration; switching to
// it asks its password (copied with the index), closes the page's window and shows the new
// profile in the main window with nothing of the old one left open.
TEST_F(ProfilePageTest, AddedProfileIsACopyWithoutSettingsAndSwitchingOpensIt) {
    SetPasswordOnDisk(QStringLiteral("Ogólny"), QStringLiteral("Sezam"));
    QFile log(ProfileDir(QStringLiteral("Ogólny")) + QStringLiteral("logi/bramka.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("odpowiedź bramki");
    log.close();
    m_desk.Prompts().AnswerInput(QStringLiteral("Sezam"));
    Open();
    ASSERT_EQ(Context().Contacts()->ContactCount(), 1);

    AddProfile(QStringLiteral("Praca"));
    EXPECT_TRUE(m_desk.Prompts().Messages().isEmpty()) << S(m_desk.Prompts().Describe());
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Drugi"), QStringLiteral("Ogólny"),
                                     QStringLiteral("Praca")}));
    const QString copy = ProfileDir(QStringLiteral("Praca"));
    const QString original = ProfileDir(QStringLiteral("Ogólny"));
    for (const char* file : {"dane/smsy.xml", "dane/zaszyfrowane.xml", "logi/bramka.log"}) {
        const QString name = QString::fromLatin1(file);
        EXPECT_TRUE(QFileInfo::exists(copy + name)) << file;
        EXPECT_EQ(ReadFile(copy + name), ReadFile(original + name)) << file;
    }
    EXPECT_TRUE(QFileInfo::exists(original + QStringLiteral("kurinosr2.xml")));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("kurinosr2.xml")));

    // A compose window of the old profile is open when the switch comes.
    Window().SMSBtnClick();
    ASSERT_EQ(TSMSForm::OpenWindows().size(), 1);
    Select(QStringLiteral("Praca"));
    m_desk.Prompts().Reset();
    m_desk.Prompts().AnswerInput(QStringLiteral("Sezam"));
    PrzelaczItem()->trigger();

    const auto& calls = m_desk.Prompts().Calls();
    ASSERT_EQ(calls.size(), 1u) << S(m_desk.Prompts().Describe());
    EXPECT_EQ(calls[0].Prompt, u"Podaj hasło do profilu Praca");
    EXPECT_TRUE(calls[0].Password);
    EXPECT_TRUE(m_dialog.isNull() || !m_dialog->isVisible());
    ASSERT_NE(Window().Context(), nullptr);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Context().Paths().ProfileName, u"Praca");
    EXPECT_EQ(Context().ProfilKonfig().OstatniProfil, u"Praca");
    for (const TSMSForm* compose : TSMSForm::OpenWindows())
        EXPECT_FALSE(compose->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(TSMSForm::OpenWindows().isEmpty());
    // The new profile has the queue but starts without the old one's contacts.
    EXPECT_EQ(Context().Contacts()->ContactCount(), 0);
    ASSERT_EQ(Context().Queue()->Count(), 1);
    Window().QueueList()->SelectRow(0);
    ASSERT_NE(Window().QueueList()->SelectedRecord(), nullptr);
    EXPECT_EQ(Window().QueueList()->SelectedRecord()->GetValue(QStringLiteral("Tresc")), kQueued);
    EXPECT_EQ(Window().QueueList()->SelectedRecord(), Context().Queue()->Message(1));
    // The log pane starts afresh for the new profile.
    const QString welcome = QStringLiteral("Witaj w programie Kurinos R2 v1.84!");
    EXPECT_EQ(m_desk.LogLines().value(0), welcome);
    EXPECT_EQ(m_desk.LogLines().count(welcome), 1);

    // The next start opens the profile switched to.
    m_desk.CloseWindow();
    EXPECT_EQ(ReadIni().OstatniProfil, u"Praca");
}

// A profile held by another program cannot be switched to: the user is told and the profile
// before comes back. A password refused at the switch with no second try ends the program, as at
// start-up.
TEST_F(ProfilePageTest, SwitchThatFailsKeepsTheOldProfileOrEndsTheProgram) {
    SetPasswordOnDisk(QStringLiteral("Drugi"), QStringLiteral("Sezam"));
    Open();
    {
        TProfileContext holder(m_desk.Options().Environment);
        AddDataCoreSubsystems(holder);
        m_desk.Prompts().AnswerInput(QStringLiteral("Sezam"));
        ASSERT_TRUE(holder.Open(QStringLiteral("Drugi"))) << S(holder.Error());
        m_desk.Prompts().Reset();
        Select(QStringLiteral("Drugi"));
        PrzelaczItem()->trigger();
        EXPECT_EQ(m_desk.Prompts().Messages(),
                  QStringList{QStringLiteral(
                      "Profil Drugi jest już otwarty w innym programie Kurinos R2.")})
            << S(m_desk.Prompts().Describe());
        ASSERT_NE(Window().Context(), nullptr);
        EXPECT_EQ(Context().Paths().ProfileName, u"Ogólny");
        EXPECT_TRUE(Window().isVisible());
        EXPECT_EQ(Context().Queue()->Count(), 1);
        EXPECT_TRUE(m_dialog.isNull() || !m_dialog->isVisible());
        holder.Release();
    }

    delete m_dialog;
    Open();
    QSignalSpy finished(&Window(), &TMainForm::Finished);
    Select(QStringLiteral("Drugi"));
    m_desk.Prompts().Reset();
    m_desk.Prompts().CancelInput().AnswerNo();
    PrzelaczItem()->trigger();
    EXPECT_EQ(m_desk.Prompts().Calls().size(), 2u) << S(m_desk.Prompts().Describe());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(Window().Context(), nullptr);
    EXPECT_FALSE(Window().isVisible());
}

TEST_F(ProfilePageTest, AddRefusesTakenAndInvalidNames) {
    Open();
    const struct {
        const char* name;
        const char* warning;
    } cases[] = {
        {"", "Profil o takiej nazwie już istnieje!"},
        {"Drugi", "Profil o takiej nazwie już istnieje!"},
        {"Ogólny", "Profil o takiej nazwie już istnieje!"},
        {"a/b", "Nieprawidłowa nazwa profilu!"},
        {"..", "Profil o takiej nazwie już istnieje!"},
    };
    const QStringList before = QDir(m_desk.Cli().ProfileRoot()).entryList(QDir::AllEntries);
    for (const auto& c : cases) {
        m_desk.Prompts().Reset();
        AddProfile(QString::fromUtf8(c.name));
        EXPECT_EQ(m_desk.Prompts().Messages(), QStringList{QString::fromUtf8(c.warning)}) << c.name;
        EXPECT_EQ(m_desk.Prompts().Calls().front().Title, u"Uwaga!") << c.name;
    }
    EXPECT_EQ(QDir(m_desk.Cli().ProfileRoot()).entryList(QDir::AllEntries), before);
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Drugi"), QStringLiteral("Ogólny")}));
}

// The password is set, changed and removed through two masked questions; the encryption flag
// goes into the index; both reach the disk when the profile closes.
TEST_F(ProfilePageTest, PasswordAndEncryptionGoIntoTheIndex) {
    Open();
    TEncryptedIndex& index = Context().Index();
    const QString hint =
        QStringLiteral("Dla pełnej poufności danych zaleca się włączenie szyfrowania plików.");
    const struct {
        const char* what;
        QStringList answers;  // "<cancel>" cancels the prompt
        bool encrypt;
        QStringList messages;
        const char* opens;  // what the index opens with afterwards; "" = no password
    } cases[] = {
        {"set",
         {QStringLiteral("Ala ma kota"), QStringLiteral("Ala ma kota")},
         false,
         {QStringLiteral("Hasło zostało zmienione."), hint},
         "Ala ma kota"},
        {"mismatch", {QStringLiteral("inne"), QStringLiteral("Inne")}, false, {}, "Ala ma kota"},
        {"cancel first", {QStringLiteral("<cancel>")}, false, {}, "Ala ma kota"},
        {"cancel second",
         {QStringLiteral("inne"), QStringLiteral("<cancel>")},
         false,
         {},
         "Ala ma kota"},
        {"change with encryption",
         {QStringLiteral("Żółw"), QStringLiteral("Żółw")},
         true,
         {QStringLiteral("Hasło zostało zmienione.")},
         "Żółw"},
        {"remove", {QString(), QString()}, true, {QStringLiteral("Hasło zostało usunięte.")}, ""},
        {"set again",
         {QStringLiteral("Sezam"), QStringLiteral("Sezam")},
         true,
         {QStringLiteral("Hasło zostało zmienione.")},
         "Sezam"},
    };
    for (const auto& c : cases) {
        if (C<QCheckBox>("SzyfrujCheckBox")->isChecked() != c.encrypt)
            Click("SzyfrujCheckBox");
        EXPECT_EQ(index.Szyfruj(), c.encrypt) << c.what;
        m_desk.Prompts().Reset();
        for (const QString& answer : c.answers) {
            if (answer == u"<cancel>")
                m_desk.Prompts().CancelInput();
            else
                m_desk.Prompts().AnswerInput(answer);
        }
        Click("ZmienHasloBtn");
        const auto& calls = m_desk.Prompts().Calls();
        ASSERT_GE(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].Title, u"Zmiana hasła") << c.what;
        EXPECT_EQ(calls[0].Prompt, u"Podaj nowe hasło dla profilu Ogólny") << c.what;
        EXPECT_TRUE(calls[0].Password) << c.what;
        if (calls.size() > 1) {
            EXPECT_EQ(calls[1].Prompt, u"Wpisz jeszcze raz to samo hasło") << c.what;
            EXPECT_TRUE(calls[1].Password) << c.what;
        }
        EXPECT_TRUE(m_desk.Prompts().Unexpected().empty()) << c.what;
        EXPECT_EQ(m_desk.Prompts().Messages(), c.messages) << c.what;
        const QString opens = QString::fromUtf8(c.opens);
        EXPECT_EQ(index.HasPassword(), !opens.isEmpty()) << c.what;
        if (!opens.isEmpty()) {
            EXPECT_TRUE(index.CheckPassword(opens)) << c.what;
            EXPECT_FALSE(index.CheckPassword(opens.toLower())) << c.what;
        }
    }

    // Written at shut-down: the index with both, and the queue encrypted.
    m_desk.CloseWindow();
    const TProfilKonfig defaults;
    TEncryptedIndex saved(defaults.IndexPassphrase, defaults.DataPassphrase);
    ASSERT_TRUE(
        saved.Load(ProfileDir(QStringLiteral("Ogólny")) + QStringLiteral("dane/zaszyfrowane.xml"))
            .Ok);
    EXPECT_TRUE(saved.Szyfruj());
    EXPECT_TRUE(saved.CheckPassword(QStringLiteral("Sezam")));
    EXPECT_TRUE(saved.FileEncrypted(QStringLiteral("smsy.xml")));
    EXPECT_FALSE(ReadFile(ProfileDir(QStringLiteral("Ogólny")) + QStringLiteral("dane/smsy.xml"))
                     .contains("SMSy"));
}

// "Zapisz" of the profiles root and the auto-login box change the start-up record, which the
// program writes to "profile.ini" when it closes.
TEST_F(ProfilePageTest, ProfilesRootAndAutoLoginGoIntoTheStartUpRecord) {
    const QString blocker = m_desk.Cli().Path(QStringLiteral("plik"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString programDir = m_desk.Options().Environment.ProgramDir;
    const QString absolute = m_desk.Cli().Path(QStringLiteral("moje profile/a"));
    const struct {
        const char* what;
        bool useDefault;
        QString typed;
        QString warning;
        QString katalog;   // as stored afterwards
        QString resolved;  // as stored afterwards; the directory must exist
    } cases[] = {
        {"absolute", false, absolute,
         QStringLiteral("Zmiany zostaną wprowadzone po ponownym uruchomieniu programu."),
         absolute + u'/', absolute + u'/'},
        {"below a file", false, blocker + QStringLiteral("/x"),
         QStringLiteral("Podałeś błędną ścieżkę!"), absolute + u'/', absolute + u'/'},
        {"empty", false, QString(), QStringLiteral("Podałeś błędną ścieżkę!"), absolute + u'/',
         absolute + u'/'},
        {"program directory", false, QStringLiteral("./profile użytkownika"),
         QStringLiteral("Zmiany zostaną wprowadzone po ponownym uruchomieniu programu."),
         QStringLiteral("./profile użytkownika/"),
         programDir + QStringLiteral("profile użytkownika/")},
        {"default", true, QString(),
         QStringLiteral("Zmiany zostaną wprowadzone po ponownym uruchomieniu programu."), QString(),
         QString()},
    };
    Open();
    for (const auto& c : cases) {
        m_desk.Prompts().Reset();
        Click(c.useDefault ? "DomyslnyRadio" : "UzytkownikaRadio");
        EXPECT_EQ(C<QLineEdit>("KatalogEdit")->isEnabled(), !c.useDefault) << c.what;
        if (!c.useDefault) {
            C<QLineEdit>("KatalogEdit")->clear();
            TypeText(C<QLineEdit>("KatalogEdit"), c.typed);
        }
        Click("ZapiszBtn");
        EXPECT_EQ(m_desk.Prompts().Messages(), QStringList{c.warning}) << c.what;
        const TProfilKonfig& konfig = Context().ProfilKonfig();
        EXPECT_EQ(QDir::cleanPath(konfig.Katalog), QDir::cleanPath(c.katalog)) << c.what;
        EXPECT_TRUE(konfig.Katalog.isEmpty() || konfig.Katalog.endsWith(u'/')) << c.what;
        EXPECT_EQ(QDir::cleanPath(konfig.KatalogResolved), QDir::cleanPath(c.resolved)) << c.what;
        if (!c.resolved.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.resolved).isDir()) << c.what;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(blocker + QStringLiteral("/x")));

    // Stored once more, then the auto-login box; the file gets both at shut-down.
    Click("UzytkownikaRadio");
    C<QLineEdit>("KatalogEdit")->clear();
    TypeText(C<QLineEdit>("KatalogEdit"), absolute);
    Click("ZapiszBtn");
    Click("AutoLoginCheckBox");
    EXPECT_FALSE(Context().ProfilKonfig().AutoLogin);
    m_desk.CloseWindow();
    const TProfilKonfig ini = ReadIni();
    EXPECT_FALSE(ini.AutoLogin);
    EXPECT_EQ(QDir::cleanPath(ini.Katalog), QDir::cleanPath(absolute));
}

// Export with and without a password, read back by another ZIP tool and imported again; the
// refusals of the import with their messages.
TEST_F(ProfilePageTest, ExportAndImportAgainAndTheirRefusals) {
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    Open();
    const QString source = ProfileDir(QStringLiteral("Ogólny"));
    const QByteArray queue = ReadFile(source + QStringLiteral("dane/smsy.xml"));
    ASSERT_FALSE(queue.isEmpty());
    const QString work = m_desk.Cli().WorkDir() + u'/';

    const struct {
        const char* what;
        QString archive;
        QString password;
    } exports[] = {
        {"plain", work + QStringLiteral("zwykły.zip"), QString()},
        {"with password", work + QStringLiteral("zabezpieczony.zip"),
         QStringLiteral("tajne-haslo")},
    };
    for (const auto& e : exports) {
        m_desk.Prompts().Reset();
        m_desk.Prompts().AnswerInput(e.password);
        PickFile(e.archive);
        Click("EksportujBtn");
        const auto& calls = m_desk.Prompts().Calls();
        ASSERT_EQ(calls.size(), 1u) << e.what << S(m_desk.Prompts().Describe());
        EXPECT_EQ(calls[0].Title, u"Eksport profilu");
        EXPECT_EQ(calls[0].Prompt,
                  u"Jeżeli chcesz zabezpieczyć wyeksportowany profil hasłem, wpisz je poniżej, w "
                  u"przeciwnym wypadku wciśnij Enter.");
        EXPECT_TRUE(calls[0].Password);
        ASSERT_TRUE(QFileInfo::exists(e.archive)) << e.what;

        if (!unzip.isEmpty()) {
            // Debian's unzip reads the archive: the queue file comes out as it is on disk, and
            // only with the password when there is one.
            QProcess tool;
            QStringList args{QStringLiteral("-p")};
            if (!e.password.isEmpty())
                args << QStringLiteral("-P") << e.password;
            tool.start(unzip, args + QStringList{e.archive, QStringLiteral("dane/smsy.xml")});
            ASSERT_TRUE(tool.waitForFinished());
            EXPECT_EQ(tool.exitCode(), 0) << e.what << tool.readAllStandardError().toStdString();
            EXPECT_EQ(tool.readAllStandardOutput(), queue) << e.what;
            if (!e.password.isEmpty()) {
                tool.start(unzip, {QStringLiteral("-P"), QStringLiteral("zle"),
                                   QStringLiteral("-t"), e.archive});
                ASSERT_TRUE(tool.waitForFinished());
                EXPECT_NE(tool.exitCode(), 0) << e.what;
            }
        }
    }

    // Imported again under a new name, answering the archive's password.
    m_desk.Prompts().Reset();
    m_desk.Prompts()
        .AnswerInput(QStringLiteral("Kopia"))
        .AnswerInput(QStringLiteral("tajne-haslo"));
    PickFile(exports[1].archive);
    Click("ImportujBtn");
    {
        const auto& calls = m_desk.Prompts().Calls();
        ASSERT_EQ(calls.size(), 2u) << S(m_desk.Prompts().Describe());
        EXPECT_EQ(calls[0].Title, u"Import profilu");
        EXPECT_EQ(calls[0].Prompt,
                  u"Podaj nazwę profilu do jakiego rozpakować archiwum. Jeżeli podasz nazwę "
                  u"istnijącego profilu to zostanie on zastąpiony importowanym.");
        EXPECT_TRUE(calls[0].Password);
        EXPECT_EQ(calls[1].Title, u"Importowanie profilu");
        EXPECT_EQ(calls[1].Prompt,
                  u"Importowany profil jest zabezpieczony hasłem. Jeżeli chcesz kontynuować, "
                  u"musisz je podać:");
        EXPECT_TRUE(m_desk.Prompts().Messages().isEmpty());
    }
    EXPECT_EQ(ReadFile(ProfileDir(QStringLiteral("Kopia")) + QStringLiteral("dane/smsy.xml")),
              queue);
    EXPECT_EQ(ReadFile(ProfileDir(QStringLiteral("Kopia")) + QStringLiteral("kurinosr2.xml")),
              ReadFile(source + QStringLiteral("kurinosr2.xml")));
    EXPECT_TRUE(Listed().contains(QStringLiteral("Kopia")));
    // The imported profile is not opened.
    EXPECT_EQ(Context().Paths().ProfileName, u"Ogólny");

    // Refusals: no name (typed empty or cancelled), and a wrong password every time it is asked.
    const QString noName = QStringLiteral("Podano nieprawidłową nazwę. Użyj innej.");
    const struct {
        const char* what;
        std::function<void(TScriptedPrompts&)> answer;
        QString message;
        const char* absent;
    } refusals[] = {
        {"empty name", [](TScriptedPrompts& p) { p.AnswerInput(QString()); }, noName, nullptr},
        {"cancelled name", [](TScriptedPrompts& p) { p.CancelInput(); }, noName, nullptr},
        {"wrong password",
         [](TScriptedPrompts& p) {
             p.AnswerInput(QStringLiteral("Zla")).AnswerInput(QStringLiteral("zle"));
             p.AnswerInput(QStringLiteral("zle")).AnswerInput(QStringLiteral("zle"));
         },
         QStringLiteral("Nie udało się zaimportować profilu."), "Zla"},
        {"password not given",
         [](TScriptedPrompts& p) { p.AnswerInput(QStringLiteral("Zla")).CancelInput(); },
         QStringLiteral("Nie udało się zaimportować profilu."), "Zla"},
    };
    for (const auto& r : refusals) {
        m_desk.Prompts().Reset();
        r.answer(m_desk.Prompts());
        PickFile(exports[1].archive);
        Click("ImportujBtn");
        const QStringList shown = m_desk.Prompts().Messages();
        ASSERT_EQ(shown.size(), 1) << r.what << S(m_desk.Prompts().Describe());
        EXPECT_TRUE(shown.front().startsWith(r.message)) << r.what << S(shown.front());
        EXPECT_EQ(m_desk.Prompts().Calls().back().Title, u"Błąd") << r.what;
        EXPECT_TRUE(m_desk.Prompts().Unexpected().empty()) << r.what;
        if (r.absent) {
            EXPECT_FALSE(QFileInfo::exists(ProfileDir(QString::fromLatin1(r.absent)))) << r.what;
        }
    }
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Drugi"), QStringLiteral("Kopia"),
                                     QStringLiteral("Ogólny")}));
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed (scripts/install-deps.sh installs it): the "
                        "archives were not read back by another ZIP tool";
}

}  // namespace

#include "profile_page_test.moc"

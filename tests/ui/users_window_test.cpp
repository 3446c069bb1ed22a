// The gateway users window and the account information window as a user meets them: opened on a
// profile that kurinos-cli prepared, driven through the grid's and the gateway list's menus with
// the prompts answered by the scripted user, and checked in the account tree and in what
// kurinos-cli lists after the program has closed.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "reference/Accounts.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "ui/UserInfoForm.h"
#include "ui/UsersForm.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/XmlNode.h"

namespace {

// Exercises the gateway users window and the account information window on a sandbox profile, with
// prompts answered by scripted answers queued before the action that asks. SetUp only prepares the
// sandbox. The main window starts when a test calls Start or Open, and Open builds the users form
// on that window's context and can pick a gateway by its id in the combo. Helpers read grid cells
// and the status label, select rows by clicking, and trigger the form's named actions directly.
// Results are checked in the form, in the account tree through TAccountBook, and in what
// kurinos-cli lists after the window has closed.
std::string S(const QString& text) {
    return text.toStdString();
}

// The status text shown while the chosen gateway has no default account; several tests compare
// against it after clearing or deleting the default.
const QString kNone = QStringLiteral("Nie wybrano jeszcze domyślnego użytkownika tej bramki");

// Receives the addresses handed to the system's browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl& url) { Urls.append(url); }
};

class UsersWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
    }

    void TearDown() override {
        // The form has the main window as its Qt parent, so it is destroyed first; otherwise
        // closing the window would delete it while the unique_ptr still owns it.
        m_form.reset();
        m_desk.CloseWindow();
    }

    void Start() {
        QString error;
        ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
    }

    // Starts the main window if needed and shows a new form on it. When a gateway id is given, it
    // is chosen through the combo's item data; an unknown id gives index -1, and the following
    // check then fails.
    TUzytkownicyForm& Open(const QString& gateway = QString()) {
        if (!m_desk.Window())
            Start();
        m_form = std::make_unique<TUzytkownicyForm>(*Context().Context(), m_desk.Window());
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        if (!gateway.isEmpty()) {
            QComboBox* combo = C<QComboBox>("BramkaCombo");
            combo->setCurrentIndex(combo->findData(gateway));
            EXPECT_EQ(m_form->SelectedGateway(), Gateway(gateway));
        }
        return *m_form;
    }

    TMainForm& Context() { return *m_desk.Window(); }
    TxdataNode* Gateway(const QString& id) {
        return FindGateway(Context().Context()->Reference()->Bramki(), id);
    }
    TAccountBook Book() { return Context().Context()->Accounts()->Book(); }

    template <typename T>
    T* C(const char* name) {
        return Control<T>(m_form.get(), name);
    }
    QTableWidget* Grid() { return C<QTableWidget>("UzytkownicyGrid"); }
    QString Cell(int row, int column) {
        const QTableWidgetItem* item = Grid()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    QString Status() { return C<QLabel>("Status")->text(); }
    // Clicks the centre of the row's first cell in the viewport, so the row must have an item in
    // column 0.
    void SelectRow(int row) {
        QTableWidget* grid = Grid();
        const QRect rect = grid->visualItemRect(grid->item(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Looks the action up by object name and triggers it without opening a menu; a missing name
    // fails the test with that name.
    void Menu(const char* action) {
        QAction* found = m_form->findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(found, nullptr) << action;
        found->trigger();
    }
    // The three answers are queued in the order the Demo gateway asks for its fields: login,
    // password, then server.
    void AddDemoAccount(const QString& login, const QString& password, const QString& server) {
        m_desk.Prompts().AnswerInput(login).AnswerInput(password).AnswerInput(server);
        Menu("DodajUzytkownikaItem");
    }

    TDesktopSandbox m_desk;
    std::unique_ptr<TUzytkownicyForm> m_form;
};

TEST_F(UsersWindowTest, ListsTheGatewaysThatKeepTheirOwnAccounts) {
    Start();
    // Gateways from the user's own files: one shares the demo gateway's accounts, one has no
    // accounts, one is withdrawn.
    TxdataNode* catalogue = Context().Context()->Reference()->Bramki();
    // The catalogue is edited in memory after start. Wspolna takes Demo's accounts through Zrodlo,
    // BezKont has no Uzytkownik entry and Wycofana is switched off, so none of the three is
    // expected in the combo.
    TxdataNode* shared = catalogue->AddChild(QStringLiteral("Wspolna"));
    shared->AddChild(QStringLiteral("Opis"))->SetNodeValue(QStringLiteral("Wspólne konta"));
    shared->AddChild(QStringLiteral("Uzytkownik"))
        ->AddChild(QStringLiteral("Zrodlo"))
        ->SetNodeValue(QStringLiteral("Demo"));
    catalogue->AddChild(QStringLiteral("BezKont"))
        ->AddChild(QStringLiteral("Opis"))
        ->SetNodeValue(QStringLiteral("Bez kont"));
    TxdataNode* withdrawn = catalogue->AddChild(QStringLiteral("Wycofana"));
    withdrawn->AddChild(QStringLiteral("Opis"))->SetNodeValue(QStringLiteral("Wycofana"));
    withdrawn->AddChild(QStringLiteral("Wylaczona"))->SetNodeValue(QStringLiteral("1"));
    withdrawn->AddChild(QStringLiteral("Uzytkownik"))->AddChild(QStringLiteral("ID"));

    TUzytkownicyForm& form = Open();
    EXPECT_EQ(form.windowTitle(), u"Kurinos R2 - Użytkownicy");
    QComboBox* combo = C<QComboBox>("BramkaCombo");
    QStringList listed;
    for (int i = 0; i < combo->count(); ++i)
        listed << combo->itemData(i).toString();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Demo"), QStringLiteral("Email"),
                                   QStringLiteral("Kannel"), QStringLiteral("SMSAPI"),
                                   QStringLiteral("Twilio")}));
    // Nothing chosen yet: the menus do nothing.
    EXPECT_EQ(form.SelectedGateway(), nullptr);
    // Without a selected gateway both actions return before asking anything, which the empty call
    // list confirms.
    Menu("DodajUzytkownikaItem");
    Menu("ZmienPodpisBramkiItem");
    EXPECT_TRUE(m_desk.Prompts().Calls().empty());
    EXPECT_TRUE(
        C<QLabel>("PomocLabel")
            ->text()
            .startsWith(QStringLiteral("Jak skonfigurować bramkę:\n1. Wybierz bramkę z listy\n")));

    // The e-mail gateway has no web address; its columns mark the identifying field.
    combo->setCurrentIndex(combo->findData(QStringLiteral("Email")));
    EXPECT_FALSE(C<QPushButton>("WWWBtn")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("SzczegolyBtn")->isEnabled());
    ASSERT_EQ(Grid()->columnCount(), 7);
    EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), u"Adres nadawcy*");
    EXPECT_EQ(Grid()->horizontalHeaderItem(1)->text(), u"Serwer SMTP");
    // One empty row that stands for no account.
    EXPECT_EQ(Grid()->rowCount(), 1);
    EXPECT_TRUE(Cell(0, 0).isEmpty());
    EXPECT_EQ(form.SelectedAccount(), nullptr);
    EXPECT_EQ(Status(), kNone);
    // Opening the gateway made its account group.
    EXPECT_NE(Book().AccountContainer(QStringLiteral("Email")), nullptr);
}

TEST_F(UsersWindowTest, AddEditDefaultAndDeleteAccountsWithSealedPasswords) {
    Open(QStringLiteral("Demo"));
    TScriptedPrompts& prompts = m_desk.Prompts();
    // An empty server answer is allowed; the prompt shows the address used when the field is left
    // empty.
    AddDemoAccount(QStringLiteral("jan"), QStringLiteral("tajne-hasło-1"), QString());
    ASSERT_EQ(prompts.Calls().size(), 3u) << S(prompts.Describe());
    // Only the password field is asked with masked input.
    const bool masked[] = {false, true, false};
    const char* asked[] = {"Podaj wartość dla pola Login:", "Podaj wartość dla pola Hasło:",
                           "Podaj wartość dla pola Serwer adres bramki; puste: "
                           "http://127.0.0.1:8025:"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(prompts.Calls()[i].Title, u"Nowy użytkownik");
        EXPECT_EQ(prompts.Calls()[i].Prompt, QString::fromUtf8(asked[i]));
        EXPECT_EQ(prompts.Calls()[i].Password, masked[i]) << i;
        EXPECT_TRUE(prompts.Calls()[i].InitialText.isEmpty());
    }
    EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), u"Login*");
    EXPECT_EQ(Cell(0, 0), u"jan");
    // The grid never shows a password, only a placeholder.
    EXPECT_EQ(Cell(0, 1), u"[nie pokazywane]");
    // The first account becomes the default, the second does not.
    EXPECT_EQ(Status(), u"Domyślny użytkownik: jan");
    AddDemoAccount(QStringLiteral("ewa"), QStringLiteral("tajne-hasło-2"),
                   QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(Grid()->rowCount(), 2);
    EXPECT_EQ(Status(), u"Domyślny użytkownik: jan");
    // Cancel at the second of three fields: no account.
    prompts.Reset();
    // Cancelling the second of three prompts asks no third one and adds no row.
    prompts.AnswerInput(QStringLiteral("adam")).CancelInput();
    Menu("DodajUzytkownikaItem");
    EXPECT_EQ(prompts.Calls().size(), 2u);
    EXPECT_EQ(Grid()->rowCount(), 2);

    // Editing: the password comes pre-filled and masked; Cancel keeps what was answered before.
    SelectRow(1);
    prompts.Reset();
    prompts.AnswerInput(QStringLiteral("ewa2")).CancelInput();
    Menu("EdytujUzytkownikaItem");
    ASSERT_EQ(prompts.Calls().size(), 2u);
    EXPECT_EQ(prompts.Calls()[0].Title, u"Edycja użytkownika");
    EXPECT_EQ(prompts.Calls()[0].InitialText, u"ewa");
    EXPECT_EQ(prompts.Calls()[1].InitialText, u"tajne-hasło-2");
    EXPECT_TRUE(prompts.Calls()[1].Password);
    EXPECT_EQ(Cell(1, 0), u"ewa2");
    EXPECT_EQ(Cell(1, 2), u"http://127.0.0.1:9");

    SelectRow(1);
    Menu("UstawDomyslnegoItem");
    EXPECT_EQ(Status(), u"Domyślny użytkownik: ewa2");
    // A new login for the default account keeps it the default.
    prompts.Reset();
    prompts.AnswerInput(QStringLiteral("ewa3")).CancelInput();
    Menu("EdytujUzytkownikaItem");
    EXPECT_EQ(Status(), u"Domyślny użytkownik: ewa3");
    // Deleting the default account (the Delete key, after "Tak") empties the default.
    prompts.Reset();
    // The first Delete is answered No and leaves both rows. The second is answered Yes and removes
    // row 1, the default account, so the status falls back to kNone.
    prompts.AnswerNo().AnswerYes();
    SelectRow(1);
    QTest::keyClick(Grid(), Qt::Key_Delete);
    EXPECT_EQ(Grid()->rowCount(), 2);
    QTest::keyClick(Grid(), Qt::Key_Delete);
    EXPECT_EQ(prompts.Calls().back().Prompt, u"Czy na pewno chcesz usunąć tego użytkownika?");
    EXPECT_EQ(prompts.Calls().back().Title, u"Potwierdzenie");
    EXPECT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Status(), kNone);
    // Making jan the default again, then clearing and restoring it, leaves jan as the default that
    // the CLI listing below expects.
    SelectRow(0);
    Menu("UstawDomyslnegoItem");
    EXPECT_EQ(Status(), u"Domyślny użytkownik: jan");
    Menu("UstawBrakDomyslnegoItem");
    EXPECT_EQ(Status(), kNone);
    Menu("UstawDomyslnegoItem");

    // Signatures of the account and of all the gateway's accounts, empty ones too.
    prompts.Reset();
    // Three answers for three calls: the account's signature, the gateway's signature, then an
    // empty one. The third call is pre-filled with "Pozdrawiam", and its empty answer clears the
    // gateway signature checked below.
    prompts.AnswerInput(QStringLiteral("Jan z Demo"))
        .AnswerInput(QStringLiteral("Pozdrawiam"))
        .AnswerInput(QString());
    Menu("ZmienPodpisUzytkownikaItem");
    Menu("ZmienPodpisBramkiItem");
    Menu("ZmienPodpisBramkiItem");
    EXPECT_EQ(prompts.Calls()[0].Title, u"Zmień podpis użytkownika");
    EXPECT_EQ(prompts.Calls()[0].Prompt, u"Podaj nowy podpis:");
    EXPECT_FALSE(prompts.Calls()[0].Password);
    EXPECT_EQ(prompts.Calls()[1].Title, u"Zmień podpis użytkowników bramki");
    EXPECT_EQ(prompts.Calls()[2].InitialText, u"Pozdrawiam");

    const TxdataNode* demo = Gateway(QStringLiteral("Demo"));
    const TxdataNode* jan = Book().FindAccount(QStringLiteral("jan"), demo);
    ASSERT_NE(jan, nullptr);
    EXPECT_EQ(jan->GetValue(QStringLiteral("Podpis")), u"Jan z Demo");
    EXPECT_TRUE(Book().AccountContainer(demo)->GetValue(QStringLiteral("Podpis")).isEmpty());
    // Sealed in the tree, opened for the sender.
    EXPECT_NE(jan->GetValue(QStringLiteral("Haslo")), u"tajne-hasło-1");
    EXPECT_EQ(Book().AccountValue(jan, demo, QStringLiteral("Haslo")), u"tajne-hasło-1");

    // The window is closed first so the profile is written before kurinos-cli reads it and the
    // config file is scanned.
    m_form.reset();
    m_desk.CloseWindow();
    const TCliResult listed =
        m_desk.Cli({QStringLiteral("accounts"), QStringLiteral("list"), QStringLiteral("Demo")});
    EXPECT_EQ(listed.Out.split(u'\n', Qt::SkipEmptyParts),
              QStringList{QStringLiteral("jan\tdomyślne\tLogin=jan\tHaslo=[nie "
                                         "pokazywane]\tSerwer=")})
        << listed.Describe();
    QFile config(m_desk.Cli().ProfileDir() + QStringLiteral("/kurinosr2.xml"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray bytes = config.readAll();
    // "tajne-has" is the ASCII start of both passwords, ewa's deleted one included, so neither may
    // appear in the file.
    EXPECT_FALSE(bytes.contains("tajne-has")) << "a password stored in the clear";
}

TEST_F(UsersWindowTest, DetailsAndWebPageOfTheGateway) {
    TUrlCatcher catcher;
    // Catching http addresses keeps the browser closed and records what WWWBtn hands over.
    // Szczegoly shows one prompt with the gateway's Szczegoly value.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    Open(QStringLiteral("Demo"));
    QTest::mouseClick(C<QPushButton>("SzczegolyBtn"), Qt::LeftButton);
    QTest::mouseClick(C<QPushButton>("WWWBtn"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(m_desk.Prompts().Calls().size(), 1u);
    EXPECT_EQ(m_desk.Prompts().Calls()[0].Title, u"Szczegóły rejestracji");
    EXPECT_EQ(m_desk.Prompts().Calls()[0].Prompt,
              Gateway(QStringLiteral("Demo"))->GetValue(QStringLiteral("Szczegoly")));
    EXPECT_EQ(catcher.Urls, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8025/"))});

    // An address that is no web page (a gateway file from elsewhere) is not opened.
    TUrlCatcher other;
    // The gateway's address is changed to a file URL and a file handler is registered, so opening
    // it would be recorded here. The empty list shows it was not handed over.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &other, "Open");
    Gateway(QStringLiteral("Demo"))
        ->FindChild(QStringLiteral("Adres"))
        ->SetNodeValue(QStringLiteral("file:///bin/sh"));
    QTest::mouseClick(C<QPushButton>("WWWBtn"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(other.Urls.isEmpty());
}

TEST_F(UsersWindowTest, AccountInformationShowsTheInfoEntriesOnly) {
    Start();
    auto account = TAccountBook::NewAccount();
    // An account without an Info node shows no window and returns false.
    EXPECT_FALSE(TUserInfoForm::ShowAccount(account.get()));
    TxdataNode* info = account->AddChild(QStringLiteral("Info"));
    struct Entry {
        const char* name;
        const char* opis;
        const char* wartosc;
        const char* format;
        const char* shown;
    };
    // The expected display: an empty Format shows the raw value, and Tak/Nie turns 1 into Tak and
    // 0 into Nie.
    const Entry entries[] = {{"Saldo", "Punkty na koncie", "120", "", "120"},
                             {"Aktywne", "Konto aktywne", "1", "Tak/Nie", "Tak"},
                             {"Premium", "Konto premium", "0", "Tak/Nie", "Nie"}};
    for (const Entry& e : entries) {
        TxdataNode* entry = info->AddChild(QString::fromUtf8(e.name));
        entry->AddChild(QStringLiteral("Opis"))->SetNodeValue(QString::fromUtf8(e.opis));
        entry->AddChild(QStringLiteral("Wartosc"))->SetNodeValue(QString::fromUtf8(e.wartosc));
        entry->AddChild(QStringLiteral("Format"))->SetNodeValue(QString::fromUtf8(e.format));
    }
    bool checked = false;
    AnswerNextModal([&](QDialog* window) {
        EXPECT_EQ(window->windowTitle(), u"Kurinos R2 - Informacje o użytkowniku");
        QTableWidget* grid = Control<QTableWidget>(window, "InfoGrid");
        ASSERT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), u"Opis");
        EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), u"Wartość");
        // The description column is expected at a width of 360.
        EXPECT_EQ(grid->columnWidth(0), 360);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(grid->item(row, 0)->text(), QString::fromUtf8(entries[row].opis));
            EXPECT_EQ(grid->item(row, 1)->text(), QString::fromUtf8(entries[row].shown));
        }
        SaveScreenshot(window, QStringLiteral("user_info_window"));
        checked = true;
        QTest::mouseClick(Control<QPushButton>(window, "ZamknijBtn"), Qt::LeftButton);
    });
    EXPECT_TRUE(TUserInfoForm::ShowAccount(account.get(), m_desk.Window()));
    EXPECT_TRUE(checked);
}

TEST_F(UsersWindowTest, ScreenshotOfTheUsersWindow) {
    Open(QStringLiteral("SMSAPI"));
    // SMSAPI asks four fields. The first account leaves the last one empty and the second fills
    // it, so the grid holds Polish letters and an empty cell.
    m_desk.Prompts()
        .AnswerInput(QStringLiteral("Główne konto Łódź"))
        .AnswerInput(QStringLiteral("token"))
        .AnswerInput(QStringLiteral("Źródło"))
        .AnswerInput(QString());
    Menu("DodajUzytkownikaItem");
    m_desk.Prompts()
        .AnswerInput(QStringLiteral("Zapasowe"))
        .AnswerInput(QStringLiteral("token"))
        .AnswerInput(QStringLiteral("Świętokrzyskie SMS"))
        .AnswerInput(QStringLiteral("api.smsapi.com"));
    Menu("DodajUzytkownikaItem");
    SaveScreenshot(m_form.get(), QStringLiteral("users_window"));
    QComboBox* combo = C<QComboBox>("BramkaCombo");
    combo->showPopup();
    SaveScreenshot(combo->view()->window(), QStringLiteral("users_window_gateway_list"));
    combo->hidePopup();
    // Every column shows its whole text.
    QTableWidget* grid = Grid();
    const QFontMetrics metrics(grid->font());
    for (int column = 0; column < grid->columnCount(); ++column) {
        for (int row = 0; row < grid->rowCount(); ++row) {
            // Each column must be wider than the drawn width of every cell's text, so no text is
            // cut off.
            EXPECT_GT(grid->columnWidth(column), metrics.horizontalAdvance(Cell(row, column)))
                << column;
        }
    }
    EXPECT_EQ(Status(), u"Domyślny użytkownik: Główne konto Łódź");
    // Each label must be at least its minimum size hint, so its text is not clipped.
    for (const char* name : {"Status", "PomocLabel", "UwagaLabel"}) {
        QLabel* label = C<QLabel>(name);
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << name;
        EXPECT_GE(label->height(), label->minimumSizeHint().height()) << name;
    }
}

TEST_F(UsersWindowTest, MainWindowOpensItModally) {
    Start();
    bool modal = false;
    // The main window opens the users window modally. The callback records the check and closes it
    // so the click returns.
    AnswerNextModal([&modal](QDialog* window) {
        modal = window->isModal() && window->windowTitle() == u"Kurinos R2 - Użytkownicy";
        QTest::mouseClick(Control<QPushButton>(window, "ZamknijBtn"), Qt::LeftButton);
    });
    QTest::mouseClick(m_desk.Window()->findChild<QToolButton*>(QStringLiteral("UzytkownicyBtn")),
                      Qt::LeftButton);
    EXPECT_TRUE(modal);
}

}  // namespace

#include "users_window_test.moc"

// The configuration window as a user meets it: opened from the main window on a profile that
// kurinos-cli prepared, clicked and typed into offscreen, and judged by the configuration tree
// while it is open, by the configuration file after it closed, and by the compose window and the
// queue list that follow the settings.

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "messages/QueueColumns.h"
#include "messages/Statistics.h"
#include "platform/Autostart.h"
#include "store/Configuration.h"
#include "ui/ComposeWindow.h"
#include "ui/ConfigForm.h"
#include "ui/GlobalHotKey.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// Turns a QString into std::string so it can be streamed into gtest failure messages, which take
// std::string but not QString.
std::string S(const QString& text) {
    return text.toStdString();
}

// The caption that the Demo gateway shows in the gateway lists and in the compose window's gateway
// combo. Tests find its rows by this text, so it must match the shown caption exactly.
const QString kDemo = QStringLiteral("Demo (lokalna bramka do wypróbowania)");
// The number that BlockedGatewaysLeaveTheComposeWindow and
// DefaultGatewayPerOperatorIsUsedByTheNextComposeWindow type into the compose window before they
// read the gateways it offers.
const QString kOrange = QStringLiteral("500100200");

// Gateways of the user's own with the information pane's cases, and one withdrawn gateway.
const char kUserGateways[] =
    "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\n"
    "<Bramki>"
    "<Trzydziesci><Opis>Adres 30 znaków</Opis><Platna>1</Platna>"
    "<Adres>http://example.org/abcdefghijk</Adres>"
    "<Szczegoly>Pierwsza linia\r\nDruga linia</Szczegoly></Trzydziesci>"
    "<Trzydziesci1><Opis>Adres 31 znaków</Opis><Platna>3</Platna>"
    "<Adres>http://example.org/abcdefghijkl</Adres></Trzydziesci1>"
    "<BezAdresu><Opis>Bez adresu</Opis><Platna>7</Platna></BezAdresu>"
    "<Zero><Opis>Zero</Opis><Platna>0</Platna></Zero>"
    "<BezDanych><Opis>Bez danych</Opis></BezDanych>"
    "<Wycofana><Opis>Wycofana bramka</Opis><Wylaczona>1</Wylaczona></Wycofana>"
    "</Bramki>";

// Receives the addresses handed to the system's browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Collects every address in the order it is opened, so a test can compare the whole list and
    // catch a second or missing call.
    QList<QUrl> Urls;
public Q_SLOTS:
    // QDesktopServices::setUrlHandler calls its handler by method name, so this must stay a slot
    // named exactly "Open", and the class needs Q_OBJECT plus the moc include at the end of the
    // file.
    void Open(const QUrl& url) { Urls.append(url); }
};

// Each test gets a fresh sandboxed desktop with a prepared profile. It opens at most one
// configuration window at a time, held in m_form, and drives it only through clicks and keys.
class ConfigWindowTest : public ::testing::Test {
protected:
    // Runs once before each test, so every test starts with the Demo account and the user gateway
    // file in place.
    void SetUp() override {
        QString error;
        // Nothing else can run without the sandbox, so a failure here stops the test and reports
        // the sandbox's error text.
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        // kurinos-cli makes the profile that the gateways file goes into.
        m_desk.MustRun({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Demo"),
                        QStringLiteral("Login=demo"), QStringLiteral("Haslo=demo")});
        // Places the user's own gateway file into the profile's dane folder, where the
        // configuration window's gateway lists are expected to pick it up.
        QFile file(m_desk.Cli().ProfileDir() + QStringLiteral("/dane/bramkiu.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The XML header declares windows-1250, so the text is encoded with Cp1250 rather than
        // written as UTF-8. Otherwise the Polish letters in the descriptions, such as "znaków",
        // would not match what the tests look for.
        file.write(Cp1250::Encode(QString::fromUtf8(kUserGateways)));
        file.close();
    }

    // The steps run in a fixed order: close and release the form, check for prompts, close the
    // main window, then disable autostart.
    void TearDown() override {
        if (m_form)
            m_form->close();
        // The form is released before the main window is closed, and any prompt raised while it
        // closes still counts in the check below.
        m_form.reset();
        // Any message box or question that no test expected fails the test here, and the failure
        // shows the list of prompts.
        EXPECT_TRUE(m_desk.Prompts().Unexpected().empty()) << S(m_desk.Prompts().Describe());
        m_desk.CloseWindow();
        // Removes any session autostart entry that AutostartWritesAndRemovesTheSessionEntry left
        // behind, so the next test starts with autostart off.
        Autostart::Disable();
    }

    // Writes a configuration key through the command-line tool, before the main window reads the
    // configuration. Tests call this before Open or Start, so the window comes up with the key
    // already set.
    void Set(const char* key, const QString& value) {
        m_desk.MustRun(
            {QStringLiteral("config"), QStringLiteral("set"), QLatin1String(key), value});
    }

    // Starts the main window and returns it. A failed start is recorded with EXPECT rather than
    // ASSERT, so the caller still gets a reference and must not assume the window exists.
    TMainForm& Start() {
        QString error;
        EXPECT_TRUE(m_desk.Start(false, &error)) << S(error);
        return *m_desk.Window();
    }
    // Returns the main window through the sandbox's pointer, so it is only valid after Start or
    // Open.
    TMainForm& Window() { return *m_desk.Window(); }
    // The in-memory configuration tree that the window writes to. Tests read it while the window
    // is still open, before anything reaches the disk.
    TKonfiguracja& Config() { return Window().Context()->Configuration(); }

    // Opens a new configuration window and waits until it is exposed, so later clicks land on
    // widgets that are really shown.
    TKonfiguracjaForm& Open() {
        // Starts the main window first only when none is running. This lets a test call Set and
        // then Open without calling Start itself.
        if (!m_desk.Window())
            Start();
        // The form takes the main window twice: once as the window it works with, and once as a
        // pointer.
        m_form = std::make_unique<TKonfiguracjaForm>(Window(), &Window());
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        return *m_form;
    }

    // Closes the window with "Zamknij", as the user does.
    void Close() {
        // Closing needs an open form; without one the helper stops at once instead of clicking a
        // null button.
        ASSERT_TRUE(m_form);
        QTest::mouseClick(C<QPushButton>("ZamknijBtn"), Qt::LeftButton);
        EXPECT_FALSE(m_form->isVisible());
        // Drops the form so that TearDown and the next Open both see that no configuration window
        // is open.
        m_form.reset();
    }

    // Shorthand for Control on the open configuration window. It is only meaningful while m_form
    // holds a form.
    template <typename T>
    T* C(const char* name) {
        return Control<T>(m_form.get(), name);
    }

    // Brings the tab of that caption forward by clicking it.
    void ShowTab(const QString& caption) {
        // Tabs are found by their caption and not by their index. Callers pass Polish captions, so
        // they convert them with fromUtf8.
        auto* tabs = C<QTabWidget>("PageControl");
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == caption) {
                // Clicks the centre of the tab's own rectangle on the tab bar. The tab changes
                // through a real mouse press, not through setCurrentIndex.
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                                  tabs->tabBar()->tabRect(i).center());
                ASSERT_EQ(tabs->currentIndex(), i);
                return;
            }
        }
        // Reached only when no tab has that caption, which fails the test and names the missing
        // caption.
        FAIL() << "no tab " << S(caption);
    }

    // Clicks a check box on its box, as a user does (the middle of a stretched check box is
    // empty space).
    static void Click(QCheckBox* box) {
        ASSERT_NE(box, nullptr);
        // Eight pixels from the left edge, halfway down, is where the box itself is drawn, so this
        // click toggles the check box.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Lists the display text of each row in column 0, in the order the model holds them.
    static QStringList Rows(QListView* list) {
        QStringList rows;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            rows << list->model()->index(row, 0).data().toString();
        return rows;
    }

    // Finds the centre of the first row whose text equals the given text, in viewport coordinates
    // for mouse clicks.
    static QPoint RowPoint(QListView* list, const QString& text) {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data().toString() == text) {
                // Scrolls the row into view first, because visualRect of a row scrolled out of
                // sight would give a point outside the viewport.
                list->scrollTo(index);
                return list->visualRect(index).center();
            }
        }
        // When no row matches, the failure is recorded and a default point is returned, so the
        // caller goes on and clicks the viewport's top-left corner.
        ADD_FAILURE() << S(text) << " not in " << S(list->objectName());
        return {};
    }

    // Clicks a row and then checks that it became the current index, which also confirms the
    // selection moved.
    static void ClickRow(QListView* list, const QString& text) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(list, text));
        // Compares text and not indexes, so callers only need the caption they clicked.
        EXPECT_EQ(list->currentIndex().data().toString(), text);
    }

    // Double-clicks a row, which the gateway lists use to move a gateway between the all and
    // blocked lists.
    static void DoubleClickRow(QListView* list, const QString& text) {
        const QPoint at = RowPoint(list, text);
        // A plain click comes first, so the row is current when the double click arrives, as with
        // a real mouse.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // The configuration file as the window left it on the disk.
    std::unique_ptr<TxdataNode> SavedFile() {
        // Builds a fresh tree from the file on disk and does not use the in-memory configuration.
        // A value seen here was really saved, not just held in memory.
        auto tree = TxdataNode::Create(QStringLiteral("Konfiguracja"));
        // A missing or unreadable file fails here but still returns the empty tree. Later lookups
        // then fail instead of crashing.
        EXPECT_TRUE(tree->LoadFromFile(Window().Context()->Paths().ConfigPath));
        return tree;
    }

    // Opens a compose window through the main window's button and returns the newest one. The
    // count before and after shows that exactly one new window appeared.
    TSMSForm* Compose() {
        const int before = int(TSMSForm::OpenWindows().size());
        Window().SMSBtnClick();
        EXPECT_EQ(int(TSMSForm::OpenWindows().size()), before + 1);
        // Returns nullptr when the count did not grow by exactly one. Callers stop on that with
        // ASSERT_NE before they touch the form.
        if (int(TSMSForm::OpenWindows().size()) != before + 1)
            return nullptr;
        // The newest window is taken as the last one in OpenWindows, which the count check above
        // makes the one just opened.
        TSMSForm* form = TSMSForm::OpenWindows().last();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        return form;
    }

    // The texts of a combo box in item order. The compose tests use it to see which gateways are
    // offered.
    static QStringList Items(QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    // Names of the queue list's chosen columns, read from the configuration tree in their order.
    // The column editor's effect can be checked without reading the list view.
    QStringList ChosenColumns() {
        QStringList names;
        for (const auto& column : Window().Context()->QueueColumns()->Chosen()->Children())
            names << column->GetValue(QStringLiteral("Nazwa"));
        return names;
    }

    // The sandboxed desktop: the profile, the command-line tool, the main window and the record of
    // prompts shown.
    TDesktopSandbox m_desk;
    // The configuration window under test. It is empty between Close and the next Open.
    std::unique_ptr<TKonfiguracjaForm> m_form;
};

// Checks the window's title, its modality and its tab captions in order, all from inside a handler
// that runs while the window is shown modally.
TEST_F(ConfigWindowTest, OpensFromTheMainWindowWithItsTabsInOrder) {
    Start();
    bool seen = false;
    // The handler runs when the next modal dialog appears during KonfigBtnClick and closes it with
    // its own button. Without that click, KonfigBtnClick would not return.
    AnswerNextModal([&seen](QDialog* window) {
        seen = window->isModal();
        EXPECT_EQ(window->windowTitle(), u"Kurinos R2 - Konfiguracja");
        auto* tabs = Control<QTabWidget>(window, "PageControl");
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        EXPECT_EQ(captions, QString::fromUtf8("Ogólne|Bramki|Dymki|Kolumny|Proxy|Profile|Prefiksy|"
                                              "Operatorzy|Uaktualnienia")
                                .split(u'|'));
        EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("ProfilePage")), nullptr);
        QTest::mouseClick(Control<QPushButton>(window, "ZamknijBtn"), Qt::LeftButton);
    });
    Window().KonfigBtnClick();
    // Proves that the handler ran at all and that the window was modal. If no dialog had appeared,
    // none of the checks inside would have run.
    EXPECT_TRUE(seen);
}

// Every check box writes its key the moment it is clicked, and the file holds it after closing.
TEST_F(ConfigWindowTest, FlagsWriteTheirKeyAtOnceAndTheFileOnClose) {
    // Each row pairs a tab caption with a configuration key. The check box is found as the key
    // followed by "CheckBox", so renaming a control or a key breaks this lookup.
    const struct {
        const char* tab;
        const char* key;
    } flags[] = {
        {"Ogólne", "AutoWysylanie"},
        {"Ogólne", "KasujPoWyslaniu"},
        {"Ogólne", "LogujPolaczenia"},
        {"Ogólne", "PokazCzasWysylania"},
        {"Ogólne", "HotKey"},
        {"Ogólne", "WysylajStat"},
        {"Ogólne", "TimerWszystkie"},
        {"Ogólne", "SaveChecksum"},
        {"Ogólne", "ZawszeZPodpis"},
        {"Ogólne", "Kompresuj"},
        {"Ogólne", "Numeruj"},
        {"Ogólne", "DoOdbiorcy"},
        {"Ogólne", "Uzupelniaj"},
        {"Ogólne", "ZawszeDomyslna"},
        {"Dymki", "PokazujDymki"},
        {"Proxy", "Proxy"},
        {"Uaktualnienia", "SprawdzajWersje"},
        {"Uaktualnienia", "SprawdzajWersjePo"},
    };
    Open();
    std::vector<bool> before;
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.key);
        ShowTab(QString::fromUtf8(flag.tab));
        const QString key = QLatin1String(flag.key);
        auto* box = m_form->findChild<QCheckBox*>(key + QStringLiteral("CheckBox"));
        ASSERT_NE(box, nullptr);
        // The box must start in the key's current state. That state is kept so the file can be
        // checked after closing.
        const bool was = Config().ConfigBool(key);
        EXPECT_EQ(box->isChecked(), was);
        before.push_back(was);
        Click(box);
        // A single click flips the stored text at once. For example, a key that was on reads "0"
        // straight after the click, with no Apply step.
        EXPECT_EQ(Config().ConfigString(key), was ? u"0" : u"1");
    }
    Close();
    const auto saved = SavedFile();
    // Each box was clicked exactly once, so every saved key holds the opposite of its starting
    // value. The before vector follows flags index for index.
    for (size_t i = 0; i < std::size(flags); ++i) {
        EXPECT_EQ(saved->GetValue(QLatin1String(flags[i].key)), before[i] ? u"0" : u"1")
            << flags[i].key;
    }
}

// Each field is typed one character first, then the rest. This shows the key follows every
// keystroke and not only focus loss or closing.
TEST_F(ConfigWindowTest, TextFieldsWriteOnEveryEdit) {
    // Proxy is turned on first, because the proxy fields are hidden while it is off and typing
    // would not reach them.
    Set("Proxy", QStringLiteral("1"));
    Open();
    const struct {
        const char* tab;
        const char* control;
        const char* key;
        const char* typed;
        const char* stored;
    } fields[] = {
        {"Ogólne", "TloEdit", "Tlo", "/tmp/tło.png", "/tmp/tło.png"},
        {"Proxy", "ProxyHost", "ProxyHost", "proxy.example", "proxy.example"},
        {"Proxy", "ProxyPort", "ProxyPort", "3128", "3128"},
        {"Proxy", "ProxyUser", "ProxyUser", "jan", "jan"},
        {"Proxy", "ProxyPass", "ProxyPass", "tajne", "tajne"},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.control);
        ShowTab(QString::fromUtf8(field.tab));
        QLineEdit* edit = C<QLineEdit>(field.control);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        const QString typed = QString::fromUtf8(field.typed);
        // After one character the key must already hold exactly that character. For example, "p"
        // gives "p" for ProxyHost.
        TypeText(edit, typed.left(1));
        EXPECT_EQ(Config().ConfigString(QLatin1String(field.key)), typed.left(1));
        TypeText(edit, typed.mid(1));
        EXPECT_EQ(Config().ConfigString(QLatin1String(field.key)), QString::fromUtf8(field.stored));
    }
    // The proxy password field must mask its text on screen.
    EXPECT_EQ(C<QLineEdit>("ProxyPass")->echoMode(), QLineEdit::Password);

    ShowTab(QStringLiteral("Dymki"));
    QPlainTextEdit* memo = C<QPlainTextEdit>("DymkiMemo");
    // The template's line breaks are shown in the memo as "\n". The two checks below show they are
    // stored as "\r\n".
    EXPECT_EQ(memo->toPlainText(), u"Odbiorca: %o\nTresc:\n%t");
    memo->setFocus();
    // Ctrl+End moves the cursor to the end of the template, so Return adds a line break after "%t"
    // instead of splitting a line.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Return);
    // The single Return is already written, converted to "\r\n", before anything else is typed.
    EXPECT_EQ(Config().ConfigString(QStringLiteral("SzablonDymkow")),
              u"Odbiorca: %o\r\nTresc:\r\n%t\r\n");
    TypeText(memo, QStringLiteral("%b"));
    EXPECT_EQ(Config().ConfigString(QStringLiteral("SzablonDymkow")),
              u"Odbiorca: %o\r\nTresc:\r\n%t\r\n%b");
    Close();
    const auto saved = SavedFile();
    EXPECT_EQ(saved->GetValue(QStringLiteral("Tlo")), u"/tmp/tło.png");
    EXPECT_EQ(saved->GetValue(QStringLiteral("ProxyHost")), u"proxy.example");
    EXPECT_EQ(saved->GetValue(QStringLiteral("SzablonDymkow")),
              u"Odbiorca: %o\r\nTresc:\r\n%t\r\n%b");
    // The password does not reach the file in the clear.
    EXPECT_NE(saved->GetValue(QStringLiteral("ProxyPass")), u"tajne");
    // In memory the password stays as typed. Only the saved file differs.
    EXPECT_EQ(Config().ConfigString(QStringLiteral("ProxyPass")), u"tajne");
}

// Runs twice, with Proxy off and with it on. Each round opens and closes both windows, so the key
// set by the command-line tool is read again.
TEST_F(ConfigWindowTest, ProxyFieldsAreShownOnlyWhileProxyIsOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        Set("Proxy", on ? QStringLiteral("1") : QStringLiteral("0"));
        Set("ProxyHost", QStringLiteral("proxy.example"));
        Open();
        ShowTab(QStringLiteral("Proxy"));
        QCheckBox* proxy = C<QCheckBox>("ProxyCheckBox");
        EXPECT_EQ(proxy->isChecked(), on);
        EXPECT_EQ(C<QLineEdit>("ProxyHost")->text(), u"proxy.example");
        // Only the visibility of the fields follows the check box; the host text is filled in
        // either way.
        for (const char* field : {"ProxyHost", "ProxyPort", "ProxyUser", "ProxyPass"})
            EXPECT_EQ(C<QLineEdit>(field)->isVisible(), on) << field;
        SaveScreenshot(m_form.get(),
                       on ? QStringLiteral("config_proxy") : QStringLiteral("config_proxy_off"));
        // Toggling the box must flip the fields' visibility at once, without reopening the window.
        Click(proxy);
        for (const char* field : {"ProxyHost", "ProxyPort", "ProxyUser", "ProxyPass"})
            EXPECT_EQ(C<QLineEdit>(field)->isVisible(), !on) << field;
        Close();
        // Closing the main window too makes the next round's Open start a new one, which reads the
        // key set for that round.
        m_desk.CloseWindow();
    }
}

// Turning statistics off asks first. Answering yes clears the stored statistics, and answering no
// leaves both the box and the key on. The loop runs once for each answer.
TEST_F(ConfigWindowTest, UncheckingStatisticsAsksFirst) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        Set("Statystyki", QStringLiteral("1"));
        Start();
        TStatistics* statistics = Window().Context()->Statistics();
        // Records some statistics so that the Stats node is not empty. That makes its clearing
        // visible below.
        statistics->CountWritten(3);
        ASSERT_GT(statistics->Stats()->ChildCount(), 0);
        Open();
        QCheckBox* box = C<QCheckBox>("StatystykiCheckBox");
        EXPECT_TRUE(box->isChecked());
        // Opening asked nothing.
        EXPECT_TRUE(m_desk.Prompts().Calls().empty());
        // The answer is queued before the click, because the question is asked during the click's
        // handling.
        m_desk.Prompts().AnswerQuestion(yes);
        Click(box);
        ASSERT_EQ(m_desk.Prompts().Calls().size(), 1u);
        const TPromptCall& call = m_desk.Prompts().Calls().back();
        EXPECT_EQ(call.Title, u"Potwierdzenie");
        EXPECT_EQ(call.Prompt,
                  u"Odznaczenie tej opcji spowoduje skasowanie wszystkich\r\n"
                  u"zapisanych do tej pory statystyk. Czy chcesz kontynuować?");
        // With no, the box goes back to checked. With yes, it stays unchecked.
        EXPECT_EQ(box->isChecked(), !yes);
        EXPECT_EQ(Config().ConfigString(QStringLiteral("Statystyki")), yes ? u"0" : u"1");
        const TxdataNode* stats = Config().Root()->FindChild(QStringLiteral("Stats"));
        ASSERT_NE(stats, nullptr);
        // The Stats node stays in the tree. Only its children are removed, and only when the
        // answer was yes.
        EXPECT_EQ(stats->ChildCount() == 0, yes);
        // Checking again only writes the key.
        if (yes) {
            Click(box);
            EXPECT_EQ(Config().ConfigString(QStringLiteral("Statystyki")), u"1");
            EXPECT_EQ(m_desk.Prompts().Calls().size(), 1u);
        }
        Close();
        m_desk.CloseWindow();
        // Clears the recorded prompts, so the next round's count of exactly one question starts
        // from zero.
        m_desk.Prompts().Reset();
    }
}

// The check box writes its key and also creates or deletes the desktop session entry. TearDown
// disables autostart again so the entry does not outlive the test.
TEST_F(ConfigWindowTest, AutostartWritesAndRemovesTheSessionEntry) {
    Open();
    QCheckBox* box = C<QCheckBox>("AutostartCheckBox");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFile::exists(Autostart::EntryPath()));
    Click(box);
    EXPECT_EQ(Config().ConfigString(QStringLiteral("Autostart")), u"1");
    QFile entry(Autostart::EntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The entry must contain an Exec line built from this test program's path, surrounded by line
    // breaks so a partial line does not match.
    EXPECT_TRUE(QString::fromUtf8(entry.readAll())
                    .contains(QStringLiteral("\nExec=") +
                              Autostart::ExecLine(QCoreApplication::applicationFilePath()) +
                              u'\n'));
    entry.close();
    Click(box);
    EXPECT_EQ(Config().ConfigString(QStringLiteral("Autostart")), u"0");
    EXPECT_FALSE(QFile::exists(Autostart::EntryPath()));

    // With the key on, opening the window writes the entry again.
    Click(box);
    Close();
    // The entry is deleted behind the configuration's back while the key stays on. The next Open
    // must notice this and write the entry again.
    ASSERT_TRUE(QFile::remove(Autostart::EntryPath()));
    Open();
    EXPECT_TRUE(C<QCheckBox>("AutostartCheckBox")->isChecked());
    EXPECT_TRUE(QFile::exists(Autostart::EntryPath()));
}

// The shortcut box turns each combination into a number. Ctrl adds 0x4000, Shift adds 0x2000 and
// Alt adds 0x8000 to the key's code. The box's text and the stored number are checked after every
// key.
TEST_F(ConfigWindowTest, ShortcutBoxStoresTheCombination) {
    Open();
    THotKeyEdit* edit = C<THotKeyEdit>("Skrot");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), u"Ctrl+Shift+E");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int code;
        const char* shown;
    } cases[] = {
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 0x4000 | 0x8000 | 'K', "Ctrl+Alt+K"},
        {Qt::Key_F9, Qt::ShiftModifier, 0x2000 | 0x78, "Shift+F9"},
        {Qt::Key_Space, Qt::AltModifier, 0x8000 | 0x20, "Alt+Space"},
        {Qt::Key_Tab, Qt::ControlModifier, 0x4000 | 0x09, "Ctrl+Tab"},
        // A modifier alone changes nothing.
        {Qt::Key_Control, Qt::ControlModifier, 0x4000 | 0x09, "Ctrl+Tab"},
        {Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, 24645, "Ctrl+Shift+E"},
        {Qt::Key_Backspace, Qt::NoModifier, 0, "(brak)"},
    };
    edit->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        QTest::keyClick(edit, c.key, c.modifiers);
        EXPECT_EQ(Config().ConfigInt(QStringLiteral("Skrot")), c.code);
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
    }
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    // Tab alone leaves the box instead of becoming the combination.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_NE(edit->window()->focusWidget(), edit);
    EXPECT_EQ(edit->text(), u"Ctrl+Alt+S");
    Close();
    // The saved number is Ctrl+Alt+S worked out the same way: 0x4000|0x8000|'S'.
    EXPECT_EQ(SavedFile()->GetValue(QStringLiteral("Skrot")),
              QString::number(0x4000 | 0x8000 | 'S'));
}

// Blocking a gateway adds it to the blocked list and strikes it out among the operator's gateways.
// The compose window then stops offering it. Unblocking reverses all three.
TEST_F(ConfigWindowTest, BlockedGatewaysLeaveTheComposeWindow) {
    Open();
    ShowTab(QStringLiteral("Bramki"));
    QListView* all = C<QListView>("WszystkieList");
    QListView* blocked = C<QListView>("ZablokowaneList");
    // The tester checks the blocked list's model on every change and aborts on any inconsistency,
    // for example while rows are inserted and removed.
    QAbstractItemModelTester tester(blocked->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList everything = Rows(all);
    // The withdrawn gateway has Wylaczona set in the user's file, so it must not appear among all
    // gateways.
    EXPECT_FALSE(everything.contains(QStringLiteral("Wycofana bramka")));
    EXPECT_TRUE(everything.contains(kDemo));
    QStringList sorted = everything;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // The list must already be in case-insensitive alphabetical order, which is checked by
    // comparing it with a sorted copy.
    EXPECT_EQ(everything, sorted);
    EXPECT_TRUE(Rows(blocked).isEmpty());

    DoubleClickRow(all, kDemo);
    // Double-clicking Demo a second time adds nothing, since the expected blocked list holds it
    // only once.
    DoubleClickRow(all, kDemo);
    DoubleClickRow(all, QStringLiteral("Bez adresu"));
    // The order of the blocked list does not follow the order of the clicks. Demo was blocked
    // before "Bez adresu" but is shown after it.
    EXPECT_EQ(Rows(blocked), (QStringList{QStringLiteral("Bez adresu"), kDemo}));
    // Blocked gateways stay in the list of all gateways; only the second list changes.
    EXPECT_EQ(Rows(all), everything);
    const TxdataNode* list = Config().ZablokowaneBramki();
    ASSERT_EQ(list->ChildCount(), 2);
    // The configuration stores the gateway's key "Demo", not its caption, and keeps it second, the
    // same order as the view.
    EXPECT_EQ(list->Child(1)->Name(), u"Demo");
    SaveScreenshot(m_form.get(), QStringLiteral("config_bramki"));

    // Struck out among the operator's gateways.
    ShowTab(QStringLiteral("Operatorzy"));
    ClickRow(C<QListView>("OperatorzyList"), QStringLiteral("Orange Polska"));
    QListView* gateways = C<QListView>("BramkiOperatoraList");
    const QModelIndex demoRow = gateways->indexAt(RowPoint(gateways, kDemo));
    // The Demo row is found through its screen position and is expected to have a struck-out font.
    EXPECT_TRUE(demoRow.data(Qt::FontRole).value<QFont>().strikeOut());
    SaveScreenshot(m_form.get(), QStringLiteral("config_operatorzy"));
    Close();

    TSMSForm* compose = Compose();
    ASSERT_NE(compose, nullptr);
    QLineEdit* number = Control<QLineEdit>(compose, "NumerEdit");
    number->setFocus();
    // Typing the number into the compose window fills the gateway combo, which is then read for
    // Demo.
    TypeText(number, kOrange);
    const QStringList offered = Items(Control<QComboBox>(compose, "BramkaCombo"));
    EXPECT_FALSE(offered.contains(kDemo)) << S(offered.join(u'|'));
    compose->close();
    // The block survived the window's closing, so the saved file holds both entries.
    EXPECT_EQ(SavedFile()->FindChild(QStringLiteral("ZablokowaneBramki"))->ChildCount(), 2);

    // Double-clicking in the second list shows the gateway again.
    Open();
    ShowTab(QStringLiteral("Bramki"));
    DoubleClickRow(C<QListView>("ZablokowaneList"), kDemo);
    EXPECT_EQ(Rows(C<QListView>("ZablokowaneList")), QStringList{QStringLiteral("Bez adresu")});
    // Unblocking removes the gateway from the configuration at once, before the window closes.
    EXPECT_FALSE(Config().IsGatewayBlocked(QStringLiteral("Demo")));
    Close();
    compose = Compose();
    ASSERT_NE(compose, nullptr);
    number = Control<QLineEdit>(compose, "NumerEdit");
    number->setFocus();
    TypeText(number, kOrange);
    EXPECT_TRUE(Items(Control<QComboBox>(compose, "BramkaCombo")).contains(kDemo));
    compose->close();
}

// Checks the information pane for each case in the user's gateway file: the name label, the paid
// label, the shortened address label, the address tooltip and cursor, and the full address kept by
// the form.
TEST_F(ConfigWindowTest, GatewayInformationPane) {
    Open();
    ShowTab(QStringLiteral("Bramki"));
    const struct {
        const char* gateway;
        const char* paid;
        const char* shown;
        const char* address;
    } cases[] = {
        {"Adres 30 znaków", "darmowa", "http://example.org/abcdefghijk",
         "http://example.org/abcdefghijk"},
        {"Adres 31 znaków", "darmowa/płatna", "http://example.org/abcdefghijk..",
         "http://example.org/abcdefghijkl"},
        {"Bez adresu", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gateway);
        ClickRow(C<QListView>("WszystkieList"), QString::fromUtf8(c.gateway));
        EXPECT_EQ(C<QLabel>("NazwaLabel")->text(), QString::fromUtf8(c.gateway));
        EXPECT_EQ(C<QLabel>("PlatnaLabel")->text(), QString::fromUtf8(c.paid));
        EXPECT_EQ(C<QLabel>("AdresLabel")->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(m_form->GatewayAddress(), QString::fromUtf8(c.address));
        // Only a gateway with an address gets a tooltip holding the address in bold and a
        // pointing-hand cursor.
        if (*c.address) {
            EXPECT_TRUE(C<QLabel>("AdresLabel")
                            ->toolTip()
                            .contains(QStringLiteral("<b>") + QString::fromUtf8(c.address) +
                                      QStringLiteral("</b>")));
            EXPECT_EQ(C<QLabel>("AdresLabel")->cursor().shape(), Qt::PointingHandCursor);
        } else {
            EXPECT_TRUE(C<QLabel>("AdresLabel")->toolTip().isEmpty());
            EXPECT_EQ(C<QLabel>("AdresLabel")->cursor().shape(), Qt::ArrowCursor);
        }
    }
    ClickRow(C<QListView>("WszystkieList"), QStringLiteral("Adres 30 znaków"));
    // The details text is stored with "\r\n" in the file and shown with a single line break.
    EXPECT_EQ(C<QPlainTextEdit>("SzczegolyMemo")->toPlainText(), u"Pierwsza linia\nDruga linia");
    // Clicking the address hands the whole address to the browser.
    TUrlCatcher catcher;
    // Sends http addresses to the catcher instead of a real browser. The handler is removed
    // straight after the click so no later test is affected.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    QTest::mouseClick(C<QLabel>("AdresLabel"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The click passes the address without the ".." shortening shown on the label.
    EXPECT_EQ(catcher.Urls, QList<QUrl>{QUrl(QStringLiteral("http://example.org/abcdefghijk"))});
    // Gateways with Platna set to 0 or with no Platna element both show "brak danych".
    for (const QString& gateway : {QStringLiteral("Zero"), QStringLiteral("Bez danych")}) {
        ClickRow(C<QListView>("WszystkieList"), gateway);
        EXPECT_EQ(C<QLabel>("PlatnaLabel")->text(), u"brak danych") << S(gateway);
    }
}

// Sets Demo as the operator's default gateway through the list's menu action. Then it checks the
// warnings, the marked and bold row, the saved key, and the next compose window's choice.
TEST_F(ConfigWindowTest, DefaultGatewayPerOperatorIsUsedByTheNextComposeWindow) {
    Open();
    ShowTab(QStringLiteral("Operatorzy"));
    QListView* operators = C<QListView>("OperatorzyList");
    QListView* gateways = C<QListView>("BramkiOperatoraList");
    QAction* setDefault =
        m_form->BramkiOperatoraMenu()->findChild<QAction*>(QStringLiteral("UstawDomyslna"));
    ASSERT_NE(setDefault, nullptr);
    EXPECT_EQ(setDefault->text(), u"Ustaw jako domyślną");

    // Without an operator, then without a gateway, it only warns.
    setDefault->trigger();
    ClickRow(operators, QStringLiteral("Orange Polska"));
    setDefault->trigger();
    EXPECT_EQ(m_desk.Prompts().Messages(), (QStringList{QStringLiteral("Wybierz operatora!"),
                                                        QStringLiteral("Wybierz bramkę!")}));
    EXPECT_EQ(Config().Root()->GetValue(QStringLiteral("DomyslneBramki/Orange")), QString());

    const QStringList before = Rows(gateways);
    // Before the change, exactly one of the operator's gateways is marked as the default.
    EXPECT_EQ(before.filter(QStringLiteral("(Domyślna)")).size(), 1) << S(before.join(u'|'));
    ClickRow(gateways, kDemo);
    setDefault->trigger();
    EXPECT_EQ(Config().Root()->GetValue(QStringLiteral("DomyslneBramki/Orange")), u"Demo");
    const QStringList after = Rows(gateways);
    // After the change only Demo carries the " (Domyślna)" suffix, so the old default lost its
    // mark.
    EXPECT_EQ(after.filter(QStringLiteral("(Domyślna)")),
              QStringList{kDemo + QStringLiteral(" (Domyślna)")});
    const QModelIndex bold =
        gateways->indexAt(RowPoint(gateways, kDemo + QStringLiteral(" (Domyślna)")));
    // The row is looked up by its new text, suffix included, because the suffix is part of the
    // row's display text.
    EXPECT_TRUE(bold.data(Qt::FontRole).value<QFont>().bold());
    // The selection stays on the same gateway.
    EXPECT_EQ(gateways->currentIndex(), bold);
    Close();
    EXPECT_EQ(SavedFile()->GetValue(QStringLiteral("DomyslneBramki/Orange")), u"Demo");

    TSMSForm* compose = Compose();
    ASSERT_NE(compose, nullptr);
    QLineEdit* number = Control<QLineEdit>(compose, "NumerEdit");
    number->setFocus();
    TypeText(number, kOrange);
    // The next compose window preselects the saved default for a number of that operator.
    EXPECT_EQ(Control<QComboBox>(compose, "BramkaCombo")->currentText(), kDemo);
    compose->close();
}

TEST_F(ConfigWindowTest, PrefixesShowTheirOperator) {
    Open();
    ShowTab(QStringLiteral("Prefiksy"));
    QListView* countries = C<QListView>("KrajeList");
    // Countries are listed by their calling code, so "48" is expected among them.
    EXPECT_TRUE(Rows(countries).contains(QStringLiteral("48")));
    ClickRow(countries, QStringLiteral("48"));
    QListView* prefixes = C<QListView>("PrefiksyList");
    ClickRow(prefixes, QStringLiteral("450"));
    // Choosing a prefix shows the operator that the prefix belongs to in OperatorLabel.
    EXPECT_EQ(C<QLabel>("OperatorLabel")->text(), u"Play (P4)");
    // The same country again keeps the prefix chosen.
    ClickRow(countries, QStringLiteral("48"));
    SaveScreenshot(m_form.get(), QStringLiteral("config_prefiksy"));
}

// Adds, moves, resizes and removes queue columns through the column editor. The effect is checked
// against the configuration's chosen columns and then against the saved file.
TEST_F(ConfigWindowTest, ColumnEditorChangesTheQueueListColumns) {
    Open();
    ShowTab(QStringLiteral("Kolumny"));
    const QStringList start = ChosenColumns();
    ASSERT_FALSE(start.isEmpty());
    QListView* available = C<QListView>("DostepneList");
    QListView* chosen = C<QListView>("WybraneList");
    // Both models are watched for inconsistent signals while rows move between the lists.
    QAbstractItemModelTester availableTester(available->model(),
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester chosenTester(chosen->model(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(Rows(chosen), start);
    // A chosen column is not offered again among the available ones.
    EXPECT_FALSE(Rows(available).contains(start.first()));
    ASSERT_TRUE(Rows(available).contains(QStringLiteral("Kraj")));

    ClickRow(available, QStringLiteral("Kraj"));
    QComboBox* format = C<QComboBox>("FormatCombo");
    EXPECT_EQ(format->currentIndex(), 0);
    QSpinBox* width = C<QSpinBox>("SzerokoscEdit");
    width->setValue(44);
    // Adds Kraj with the width and format set in the editor. It goes to the end of the chosen
    // columns and leaves the available list.
    QTest::mouseClick(C<QToolButton>("DodajBtn"), Qt::LeftButton);
    EXPECT_EQ(ChosenColumns(), start + QStringList{QStringLiteral("Kraj")});
    EXPECT_FALSE(Rows(available).contains(QStringLiteral("Kraj")));
    const TxdataNode* added = Window().Context()->QueueColumns()->Chosen()->Children().back().get();
    EXPECT_EQ(added->GetValue(QStringLiteral("Szerokosc")), u"44");
    EXPECT_EQ(added->GetValue(QStringLiteral("Zrodlo")), u"Kraj");
    EXPECT_EQ(added->GetValue(QStringLiteral("Format")), format->currentText());

    // Alt+Up in the chosen list moves the selected column towards the left.
    ClickRow(chosen, QStringLiteral("Kraj"));
    QTest::keyClick(chosen, Qt::Key_Up, Qt::AltModifier);
    QStringList moved = start;
    // Alt+Up swaps Kraj with the column before it. For start A,B,C the result is A,B,Kraj,C, so
    // Kraj goes in at index size-1.
    moved.insert(moved.size() - 1, QStringLiteral("Kraj"));
    EXPECT_EQ(ChosenColumns(), moved);
    EXPECT_EQ(chosen->currentIndex().data().toString(), u"Kraj");
    QTest::keyClick(chosen, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(ChosenColumns(), start + QStringList{QStringLiteral("Kraj")});
    // Nothing moves beyond the ends.
    QTest::mouseClick(C<QToolButton>("DolBtn"), Qt::LeftButton);
    EXPECT_EQ(ChosenColumns(), start + QStringList{QStringLiteral("Kraj")});
    ClickRow(chosen, start.first());
    QTest::mouseClick(C<QToolButton>("GoraBtn"), Qt::LeftButton);
    EXPECT_EQ(ChosenColumns(), start + QStringList{QStringLiteral("Kraj")});

    // The width of a chosen column; 0 is not written.
    QSpinBox* width2 = C<QSpinBox>("Szerokosc2Edit");
    width2->setValue(77);
    EXPECT_EQ(Window().Context()->QueueColumns()->Chosen()->Child(1)->GetValue(
                  QStringLiteral("Szerokosc")),
              u"77");
    // Setting the width to 0 leaves the stored 77 in place.
    width2->setValue(0);
    EXPECT_EQ(Window().Context()->QueueColumns()->Chosen()->Child(1)->GetValue(
                  QStringLiteral("Szerokosc")),
              u"77");

    // The first column goes away and comes back among the available ones.
    QTest::mouseClick(C<QToolButton>("UsunBtn"), Qt::LeftButton);
    QStringList left = start.mid(1) + QStringList{QStringLiteral("Kraj")};
    EXPECT_EQ(ChosenColumns(), left);
    EXPECT_TRUE(Rows(available).contains(start.first()));
    SaveScreenshot(m_form.get(), QStringLiteral("config_kolumny"));
    Close();

    const auto file = SavedFile();
    const TxdataNode* savedColumns = file->FindChild(QStringLiteral("WybraneKolumny"));
    ASSERT_NE(savedColumns, nullptr);
    QStringList saved;
    for (const auto& column : savedColumns->Children())
        saved << column->GetValue(QStringLiteral("Nazwa"));
    EXPECT_EQ(saved, left) << S(savedColumns->AsText());
    // Saves a picture of the main window, to show the changed columns in the queue list.
    TDesktopSandbox::SaveScreenshot(Window(), QStringLiteral("config_kolumny_main"));
}

// Picks a real picture through the file dialog started by ZmienBtn. The chosen path goes into both
// the field and the Tlo key, written with native separators.
TEST_F(ConfigWindowTest, BackgroundPictureIsChosenInAFileDialog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("tło.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    Open();
    // The handler runs when the dialog opens modally. It checks that the dialog starts in the
    // program's folder, then accepts the typed path with Return.
    AnswerNextModal([&](QDialog* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
                  QDir(Window().Context()->Environment().ProgramDir).canonicalPath());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(picture);
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(C<QPushButton>("ZmienBtn"), Qt::LeftButton);
    EXPECT_EQ(C<QLineEdit>("TloEdit")->text(), QDir::toNativeSeparators(picture));
    EXPECT_EQ(Config().ConfigString(QStringLiteral("Tlo")), QDir::toNativeSeparators(picture));
    Close();
    TDesktopSandbox::SaveScreenshot(Window(), QStringLiteral("config_tlo_main"));
}

// Activating the minihtml link shows a warning when the file is missing. When the file exists, it
// hands the file's local URL to the desktop services instead.
TEST_F(ConfigWindowTest, MinihtmlLinkOpensTheFileOrWarns) {
    Open();
    ShowTab(QStringLiteral("Dymki"));
    auto* link = C<QLabel>("MinihtmlLabel");
    EXPECT_EQ(link->toolTip(), u"Kliknij aby otworzyć plik minihtml.htm");
    const QString path =
        QDir(Window().Context()->Environment().ProgramDir).filePath(QStringLiteral("minihtml.htm"));
    QFile::remove(path);
    // The link signal is emitted directly, not clicked. The missing file has to produce exactly
    // one warning message.
    Q_EMIT link->linkActivated(QStringLiteral("minihtml.htm"));
    EXPECT_EQ(m_desk.Prompts().Messages(), QStringList{QStringLiteral("Plik nie istnieje!")});

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
    file.close();
    TUrlCatcher catcher;
    // Sends file URLs to the catcher instead of opening an application, and removes the handler
    // right after the activation.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    Q_EMIT link->linkActivated(QStringLiteral("minihtml.htm"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.Urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    // The existing file opens without a further message, so the count stays at the one warning
    // from before.
    EXPECT_EQ(m_desk.Prompts().Messages().size(), 1);
}

// Saves a picture of each tab in turn. Proxy is turned on first so the proxy tab's picture shows
// its fields.
TEST_F(ConfigWindowTest, ScreenshotsOfEveryTab) {
    Set("Proxy", QStringLiteral("1"));
    Open();
    const struct {
        const char* caption;
        const char* file;
    } tabs[] = {
        {"Ogólne", "config_ogolne"},
        {"Bramki", "config_bramki_empty"},
        {"Dymki", "config_dymki"},
        {"Kolumny", "config_kolumny_start"},
        {"Proxy", "config_proxy"},
        {"Profile", "config_profile"},
        {"Prefiksy", "config_prefiksy_start"},
        {"Operatorzy", "config_operatorzy_start"},
        {"Uaktualnienia", "config_uaktualnienia"},
    };
    for (const auto& tab : tabs) {
        ShowTab(QString::fromUtf8(tab.caption));
        SaveScreenshot(m_form.get(), QLatin1String(tab.file));
    }
}

}  // namespace

#include "config_window_test.moc"

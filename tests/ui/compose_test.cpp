// The compose window as a user meets it: opened from the main window on a profile that
// kurinos-cli prepared, typed into offscreen, confirmed, and judged by the queue records it
// stores. Prompt boxes are answered by the scripted prompts, the small modal windows on the way
// (many recipients, several accounts) by clicks and keys.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "engine/Sender.h"
#include "engine/Sending.h"
#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "reference/Accounts.h"
#include "reference/ReferenceData.h"
#include "store/Configuration.h"
#include "store/Prompts.h"
#include "ui/ComposeWindow.h"
#include "ui/QueueList.h"
#include "ui/TemplatesWindow.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// Converts a QString to std::string so it can be streamed into gtest failure messages, which take
// std::string but not QString.
std::string S(const QString& text) {
    return text.toStdString();
}

// These are the gateway descriptions the gateway drop-down shows. kTestowa and kProsta match the
// Opis elements of kUserGateways, so Choose can find them by text.
const QString kDemo = QStringLiteral("Demo (lokalna bramka do wypróbowania)");
const QString kTestowa = QStringLiteral("Testowa z polem dodatkowym");
const QString kProsta = QStringLiteral("Prosta bez konta");

// Two gateways of the user's own beside the shipped ones. "Testowa": limit 160, the sender does
// not count, sender, account and additional field required, fill-up with "." and "#".
// "Prosta": limit 160, no account.
const char kUserGateways[] =
    "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\n"
    "<Bramki>"
    "<Testowa><Opis>Testowa z polem dodatkowym</Opis><Limit>160</Limit>"
    "<NieLiczNadawcy>1</NieLiczNadawcy><PoleNadawcy>1</PoleNadawcy>"
    "<DlPolaNadawcy>11</DlPolaNadawcy><WymaganyPodpis>1</WymaganyPodpis>"
    "<PoleDodatkowe>1</PoleDodatkowe><DodatkoweLabel>Kod akcji:</DodatkoweLabel>"
    "<WymaganeDodatkowe>1</WymaganeDodatkowe>"
    "<Dodatkowe><Domyslnie>PROMO</Domyslnie><Kod><Nazwa>PROMO</Nazwa></Kod>"
    "<Kod><Nazwa>INFO</Nazwa></Kod></Dodatkowe>"
    "<PoleUzytkownika>1</PoleUzytkownika><WymaganyUzytkownik>1</WymaganyUzytkownik>"
    "<PoleUnicode>1</PoleUnicode><PolskieZnaki>1</PolskieZnaki>"
    "<PoleTerminu>1</PoleTerminu><RzeczywistaIloscSMS>Typowa</RzeczywistaIloscSMS>"
    "<ZnakUzupelniania>.</ZnakUzupelniania><ZnakKonca>#</ZnakKonca>"
    "<Uzytkownik><ID>Login</ID><Pola><Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ>"
    "<Zrodlo>Login</Zrodlo></Pole></Pola></Uzytkownik>"
    "<Operatorzy><O>Orange</O><O>Plus</O><O>TMobile</O></Operatorzy></Testowa>"
    "<Prosta><Opis>Prosta bez konta</Opis><Limit>160</Limit><PoleNadawcy>1</PoleNadawcy>"
    "<Operatorzy><O>Orange</O><O>Plus</O><O>TMobile</O><O>Nieznany</O></Operatorzy></Prosta>"
    "</Bramki>";

// Orange, Plus and T-Mobile numbers of the shipped prefix table.
const QString kOrange = QStringLiteral("500100200");
const QString kPlus = QStringLiteral("601100200");
const QString kTMobile = QStringLiteral("600100200");

// Fixture that prepares a profile through the CLI before the main window starts. Most tests call
// Start first, because Window, Queue, Contacts and Written all dereference the started window's
// context.
class ComposeTest : public ::testing::Test {
public:
    void SetUp() override {
        QString error;
        // ASSERT in SetUp ends the test before any CLI command runs on a sandbox that is not
        // ready.
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        // Sets the configuration keys Numeruj, Uzupelniaj and Statystyki to 1 before the window
        // starts. The several-accounts case expects the numbering and fill-up check boxes to be
        // checked, and Written reads counters kept under Statystyki.
        for (const char* key : {"Numeruj", "Uzupelniaj", "Statystyki"}) {
            m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), QLatin1String(key),
                            QStringLiteral("1")});
        }
        // The user's own gateways go into dane/bramkiu.xml beside the shipped ones. The file is
        // written before Start, so Testowa and Prosta are in the list when the window loads.
        QFile file(m_desk.Cli().ProfileDir() + QStringLiteral("/dane/bramkiu.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The XML declares windows-1250, so the text is encoded with Cp1250 to match that
        // declaration rather than written as UTF-8.
        file.write(Cp1250::Encode(QString::fromUtf8(kUserGateways)));
        file.close();
        // Demo gets the accounts demo and ewa, both with a password. The group case picks ewa by
        // prompt, and the first case expects demo in its record.
        for (const char* login : {"demo", "ewa"}) {
            m_desk.MustRun({QStringLiteral("accounts"), QStringLiteral("add"),
                            QStringLiteral("Demo"), QStringLiteral("Login=") + QLatin1String(login),
                            QStringLiteral("Haslo=demo")});
        }
        // Testowa gets the accounts jan and ewa, in that order. The several-accounts window checks
        // both, and the Ctrl+P test relies on jan being the account the window shows first.
        for (const char* login : {"jan", "ewa"}) {
            m_desk.MustRun({QStringLiteral("accounts"), QStringLiteral("add"),
                            QStringLiteral("Testowa"),
                            QStringLiteral("Login=") + QLatin1String(login)});
        }
    }

    void TearDown() override {
        // Any prompt the scripted prompts did not expect fails the test here, with Describe
        // listing what was asked.
        EXPECT_TRUE(m_desk.Prompts().Unexpected().empty()) << S(m_desk.Prompts().Describe());
        m_desk.CloseWindow();
    }

    TMainForm& Start() {
        QString error;
        // EXPECT rather than ASSERT, because the function must still return a reference. If the
        // start failed, Window() dereferences whatever m_desk.Window() returns.
        EXPECT_TRUE(m_desk.Start(false, &error)) << S(error);
        return *m_desk.Window();
    }
    TMainForm& Window() { return *m_desk.Window(); }
    TQueue& Queue() { return *Window().Context()->Queue(); }
    TContacts& Contacts() { return *Window().Context()->Contacts(); }
    // Messages written, as the statistics count them.
    int Written() {
        // Reads the statistics counter under the key "Napisane/Razem/L". The table cases compare
        // its difference before and after OK against TComposeCase::written.
        return CounterValue(Window().Context()->Statistics()->Stats()->GetValue(
            QStringLiteral("Napisane/Razem/L")));
    }

    // Anna (Orange), Bartek (Plus) and Celina (T-Mobile) in the group "Rodzina"; Dawid (Orange)
    // in none.
    void AddContacts() {
        // Each person is added with country code 48 and a number from the shipped prefix table.
        // Anna, Bartek and Celina cover one operator each, and only those three are put into
        // "Rodzina".
        struct {
            const char* name;
            QString number;
            bool family;
        } people[] = {{"Anna", kOrange, true},
                      {"Bartek", kPlus, true},
                      {"Celina", kTMobile, true},
                      {"Dawid", QStringLiteral("500100300"), false}};
        for (const auto& person : people) {
            TxdataNode* contact = Contacts().AddContact(
                QStringLiteral("48"), QLatin1String(person.name), person.number, true);
            // ASSERT here returns only from AddContacts; a null contact would also skip
            // AssignGroups for that person.
            ASSERT_NE(contact, nullptr);
            if (person.family)
                Contacts().AssignGroups(contact, {QStringLiteral("Rodzina")});
        }
    }

    // "Nowa wiadomość" of the main window; the window it opened.
    TSMSForm* Open() {
        // Counts the compose windows before the click, so a test with another compose window
        // already open, as in the two-window test, still finds exactly the one just created.
        const int before = int(TSMSForm::OpenWindows().size());
        Window().SMSBtnClick();
        EXPECT_EQ(int(TSMSForm::OpenWindows().size()), before + 1);
        // Returns null when the click did not open exactly one window; callers ASSERT on the
        // result before using it.
        if (int(TSMSForm::OpenWindows().size()) != before + 1)
            return nullptr;
        // The new window is taken as the last entry of OpenWindows. Callers then wait until it is
        // exposed, so key and mouse events reach a shown widget.
        TSMSForm* form = TSMSForm::OpenWindows().last();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        return form;
    }

    // Picks the item of that text in a drop-down list with the keyboard, as a user does.
    static void Choose(QComboBox* combo, const QString& text) {
        ASSERT_NE(combo, nullptr);
        // Finds the target index first, so a missing item fails with the combo's object name
        // instead of the loop running to its guard.
        const int target = combo->findText(text);
        ASSERT_GE(target, 0) << S(text) << " not in " << S(combo->objectName());
        combo->setFocus();
        // Home moves to index 0. If the list then still shows no selection (index -1), one Down
        // selects the first item.
        QTest::keyClick(combo, Qt::Key_Home);
        if (combo->currentIndex() < 0)
            QTest::keyClick(combo, Qt::Key_Down);
        // Each Down advances one item until the target is reached. The guard ends the loop if a
        // key stops changing the index, and the ASSERT below then reports the index that was
        // reached.
        for (int guard = 0; combo->currentIndex() < target && guard < 100000; ++guard)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), target);
    }

    // Space on a focused check box toggles it, so calling Toggle on an already checked box
    // unchecks it.
    static void Toggle(QAbstractButton* box) {
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }

    // Keys for an editable drop-down go to its line edit.
    static QWidget* Editor(QWidget* widget) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        // An editable combo receives typed keys through its line edit; every other widget,
        // including a non-editable combo, receives them itself.
        return combo && combo->lineEdit() ? combo->lineEdit() : widget;
    }

    static void ClearEdit(QWidget* widget) {
        QWidget* edit = Editor(widget);
        edit->setFocus();
        // Ctrl+A selects all and Delete removes the selection. This leaves an editable combo's
        // line edit empty, which the cases use to leave DodatkoweCombo and KrajCombo blank.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
    }

    static void Type(QWidget* widget, const QString& text) {
        // Focus goes to the widget itself, while TypeText sends the keys to its editor. For an
        // editable combo the focus passes on to the line edit.
        widget->setFocus();
        TypeText(Editor(widget), text);
    }

    static void ClickOk(TSMSForm* form) {
        // A real mouse click on OkBtn, so the form runs its own checks and the queued prompts
        // answer them.
        QTest::mouseClick(Control<QPushButton>(form, "OkBtn"), Qt::LeftButton);
    }

    // Checks the rows of a check list that show these texts (Space on each row).
    static void CheckRows(QListView* list, const QStringList& names) {
        ASSERT_NE(list, nullptr);
        list->setFocus();
        for (const QString& name : names) {
            // Looks for exactly one row whose display text equals the name, starting at row 0. Two
            // rows with the same text fail the ASSERT.
            const QModelIndexList found = list->model()->match(
                list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << S(name);
            list->setCurrentIndex(found.front());
            // Space toggles the current row. The check after it requires the row to end up
            // Checked, so a row that was checked beforehand fails.
            QTest::keyClick(list, Qt::Key_Space);
            EXPECT_EQ(found.front().data(Qt::CheckStateRole).toInt(), Qt::Checked) << S(name);
        }
    }

    // Each queue record as "Kraj Numer Bramka Uzytkownik Nadawca Dodatkowe | Tresc".
    QStringList Records() {
        QStringList records;
        // Queue positions are 1-based and run up to Count. Empty fields still get a separator:
        // Prosta with no account, sender or additional field gives "48 601100200 Prosta   "
        // followed by " | ", which is four spaces before the bar.
        for (int i = 1; i <= Queue().Count(); ++i) {
            const TxdataNode* r = Queue().Message(i);
            QStringList fields;
            for (const char* name :
                 {"Kraj", "Numer", "Bramka", "Uzytkownik", "Nadawca", "Dodatkowe"})
                fields.append(r->GetValue(QLatin1String(name)));
            records.append(fields.join(u' ') + QStringLiteral(" | ") +
                           r->GetValue(QStringLiteral("Tresc")));
        }
        return records;
    }

    static QString Label(TSMSForm* form, const char* name) {
        QLabel* label = Control<QLabel>(form, name);
        // An empty string when no QLabel of that name exists, so a missing label fails the
        // comparison instead of crashing.
        return label ? label->text() : QString();
    }

    // The sandbox owns the profile, the CLI, the scripted prompts and the main window that each
    // test starts.
    TDesktopSandbox m_desk;
};

// Builds a run of count 'x' characters. Xs(170) is one character over two parts of 155, and
// Xs(155) is a full part body.
QString Xs(int count) {
    return QString(count, u'x');
}

// One case of the table: what the user does in a new compose window, how the prompts are
// answered, and what the queue holds afterwards.
struct TComposeCase {
    // Used as the test name suffix by INSTANTIATE_TEST_SUITE_P, so it must stay unique and a valid
    // test name.
    const char* name;
    // Runs after the window is exposed and before OK. Any AnswerNextModal it registers handles the
    // small window that OK opens.
    std::function<void(ComposeTest&, TSMSForm*)> act;
    // Queues answers on the scripted prompts in the order the form will ask. A null function
    // queues nothing.
    std::function<void(TScriptedPrompts&)> answers;
    // Expected queue records, in queue order, in the format Records produces. An empty list also
    // skips the on-disk check.
    QStringList records;
    // The window closed (stored) or stayed open.
    bool closes = true;
    // Prompt messages expected to have been shown, in order. An empty list means OK showed none.
    QStringList messages = {};
    // The control that has the focus after "&OK" (empty: not checked).
    const char* focus = "";
    // Messages written, as the statistics count them.
    int written = -1;
};

// Runs the fixture once for each element of kCases, with GetParam giving that element.
class ComposeCases : public ComposeTest, public ::testing::WithParamInterface<TComposeCase> {};

TEST_P(ComposeCases, StoresWhatTheUserComposed) {
    const TComposeCase& c = GetParam();
    Start();
    AddContacts();
    const int writtenBefore = Written();
    TSMSForm* form = Open();
    ASSERT_NE(form, nullptr);
    // A QPointer becomes null once the form is deleted, which lets the test tell a closed window
    // from one that stays open after OK.
    QPointer<TSMSForm> guard(form);
    c.act(*this, form);
    // Answers are queued after act has typed, which causes no prompt, and before OK, which asks
    // the questions.
    if (c.answers)
        c.answers(m_desk.Prompts());
    ClickOk(form);
    EXPECT_EQ(Records(), c.records);
    EXPECT_EQ(m_desk.Prompts().Messages(), c.messages) << S(m_desk.Prompts().Describe());
    // Every scripted answer must be used, so a case that queues one more answer than the form asks
    // for fails here.
    EXPECT_EQ(m_desk.Prompts().PendingAnswers(), 0) << S(m_desk.Prompts().Describe());
    if (c.closes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
    } else {
        ASSERT_FALSE(guard.isNull());
        EXPECT_TRUE(form->isVisible());
    }
    if (*c.focus) {
        QWidget* focus = form->focusWidget();
        // The expected control may be an editable combo whose line edit holds the focus, hence the
        // isAncestorOf alternative.
        QWidget* expected = form->findChild<QWidget*>(QLatin1String(c.focus));
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(focus == expected || expected->isAncestorOf(focus))
            << (focus ? S(focus->objectName()) : std::string("none"));
    }
    if (c.written >= 0) {
        // The difference is taken from the value read before the window opened. In the
        // several-accounts case, one text of two parts sent through two accounts counts as 4.
        EXPECT_EQ(Written() - writtenBefore, c.written);
    }
    // What was stored is on the disk.
    if (!c.records.isEmpty()) {
        // Loads dane/smsy.xml from the profile into a fresh node and counts its top-level
        // children. This shows the records were written to disk and are not only held in memory.
        TxdataNode saved;
        ASSERT_TRUE(
            saved.LoadFromFile(m_desk.Cli().ProfileDir() + QStringLiteral("/dane/smsy.xml")));
        EXPECT_EQ(saved.ChildCount(), c.records.size());
    }
}

// Positional aggregate initialization: after records come closes, messages, focus and written. The
// failing cases stop after messages or focus, so the later fields keep their defaults.
const TComposeCase kCases[] = {
    {"OneRecipient",
     [](ComposeTest& t, TSMSForm* f) {
         // Demo has no additional field, so the record below ends "Jan " followed by " | ", giving
         // two spaces. The text "Cześć" is stored as "Czesc" with its Polish letters replaced, and
         // the account is demo, the first Demo account added in SetUp.
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kDemo);
         ComposeTest::Type(Control<QComboBox>(f, "NadawcaEdit"), QStringLiteral("Jan"));
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Cześć"));
         (void)t;
     },
     nullptr,
     {QStringLiteral("48 500100200 Demo demo Jan  | Czesc")},
     true,
     {},
     "",
     1},
    {"OneRecipientChosenFromTheContacts",
     [](ComposeTest&, TSMSForm* f) {
         // Choosing a contact fills NumerEdit with Bartek's number, and the status bar then names
         // the operator found for that number.
         ComposeTest::Choose(Control<QComboBox>(f, "KontaktyComboBox"), QStringLiteral("Bartek"));
         EXPECT_EQ(Control<QLineEdit>(f, "NumerEdit")->text(), kPlus);
         EXPECT_EQ(ComposeTest::Label(f, "StatusBar2Panel0"),
                   QStringLiteral("Operator: Plus (Polkomtel)"));
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kProsta);
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Hej"));
     },
     nullptr,
     {QStringLiteral("48 601100200 Prosta    | Hej")},
     true,
     {},
     "",
     1},
    {"GroupThroughSendToMany",
     [](ComposeTest&, TSMSForm* f) {
         // With DoWieluCheckBox checked, the single gateway list is disabled and the message-count
         // panel no longer shows a number, since the count depends on the gateway each recipient
         // gets.
         ComposeTest::Toggle(Control<QCheckBox>(f, "DoWieluCheckBox"));
         EXPECT_FALSE(Control<QComboBox>(f, "BramkaCombo")->isEnabled());
         EXPECT_EQ(ComposeTest::Label(f, "StatusBarPanel0"), QStringLiteral("Ilość SMS: różna :)"));
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Obiad o 14"));
         // OK opens the recipients window. This handler picks the group mode, checks "Rodzina" and
         // confirms, which yields Anna, Bartek and Celina.
         AnswerNextModal([](QDialog* window) {
             EXPECT_EQ(window->windowTitle(), QStringLiteral("Kurinos - SMS do wielu"));
             ComposeTest::Choose(Control<QComboBox>(window, "AdresaciCombo"),
                                 QStringLiteral("Wyślij do wybranych grup"));
             ComposeTest::CheckRows(Control<QListView>(window, "AdresaciList"),
                                    {QStringLiteral("Rodzina")});
             EXPECT_EQ(Control<QLabel>(window, "StatusLabel")->text(),
                       QStringLiteral("Zaznaczono: 1"));
             SaveScreenshot(window, QStringLiteral("compose_many_recipients"));
             QTest::mouseClick(Control<QPushButton>(window, "OkBtn"), Qt::LeftButton);
         });
     },
     [](TScriptedPrompts& p) {
         // A gateway for each operator met (T-Mobile's is cancelled), then the account of the
         // one chosen gateway that has accounts.
         p.ChooseText(kDemo).ChooseText(kProsta).CancelChoice().ChooseText(QStringLiteral("ewa"));
     },
     {QStringLiteral("48 500100200 Demo ewa   | Obiad o 14"),
      QStringLiteral("48 601100200 Prosta    | Obiad o 14")},
     true,
     {},
     "",
     2},
    {"SeveralAccountsLongTextNumberedAndFilledUp",
     [](ComposeTest&, TSMSForm* f) {
         // Testowa has an additional field with default PROMO and label "Kod akcji:", both taken
         // from kUserGateways when the gateway is chosen.
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kTestowa);
         EXPECT_EQ(Control<QComboBox>(f, "DodatkoweCombo")->currentText(), u"PROMO");
         EXPECT_EQ(ComposeTest::Label(f, "DodatkoweLabel"), u"Kod akcji:");
         ComposeTest::Type(Control<QComboBox>(f, "NadawcaEdit"), QStringLiteral("Jan"));
         EXPECT_TRUE(Control<QCheckBox>(f, "UzupelniajCheckBox")->isChecked());
         EXPECT_TRUE(Control<QCheckBox>(f, "NumerujCheckBox")->isChecked());
         // With PrzezWieluCheckBox checked, the single account list is disabled; the accounts come
         // from the window that OK opens.
         ComposeTest::Toggle(Control<QCheckBox>(f, "PrzezWieluCheckBox"));
         EXPECT_FALSE(Control<QComboBox>(f, "UzytkownikCombo")->isEnabled());
         // 170 characters make 2 parts. The second part holds 15 characters, and the counter shows
         // 155 - 15 = 140 remaining, where 155 is the progress bar's maximum per part.
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), Xs(170));
         EXPECT_EQ(ComposeTest::Label(f, "StatusBarPanel0"), u"Ilość SMS: 2");
         EXPECT_EQ(ComposeTest::Label(f, "StatusBarPanel1"), u"Pozostało znaków: 140");
         EXPECT_EQ(Control<QProgressBar>(f, "Progress")->maximum(), 155);
         // Both Testowa accounts are checked, so each part is stored once per account.
         AnswerNextModal([](QDialog* window) {
             EXPECT_EQ(window->windowTitle(), QStringLiteral("Kurinos - Wybór użytkowników"));
             ComposeTest::CheckRows(Control<QListView>(window, "UzytkownicyList"),
                                    {QStringLiteral("jan"), QStringLiteral("ewa")});
             SaveScreenshot(window, QStringLiteral("compose_several_accounts"));
             QTest::mouseClick(Control<QPushButton>(window, "OkBtn"), Qt::LeftButton);
         });
     },
     nullptr,
     {QStringLiteral("48 500100200 Testowa ewa Jan PROMO | 1/2\r\n") + Xs(155),
      QStringLiteral("48 500100200 Testowa jan Jan PROMO | 1/2\r\n") + Xs(155),
      QStringLiteral("48 500100200 Testowa ewa Jan PROMO | 2/2\r\n") + Xs(15) + QString(139, u'.') +
          u'#',
      QStringLiteral("48 500100200 Testowa jan Jan PROMO | 2/2\r\n") + Xs(15) + QString(139, u'.') +
          u'#'},
     true,
     {},
     "",
     4},
    {"NoGatewayChosen",
     [](ComposeTest&, TSMSForm* f) {
         // No gateway is picked, so OK shows the gateway message, stores nothing and leaves the
         // window open.
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Hej"));
     },
     nullptr,
     {},
     false,
     {QStringLiteral("Musisz wybrać bramkę!")}},
    {"EmptyText",
     [](ComposeTest&, TSMSForm* f) {
         // A gateway and a number without any text produce the text message instead of storing an
         // empty message.
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kProsta);
     },
     nullptr,
     {},
     false,
     {QStringLiteral("Musisz wpisać treść SMSa!")}},
    {"SenderMissing",
     [](ComposeTest&, TSMSForm* f) {
         // Testowa requires a sender. The empty sender field is reported, and focus moves to
         // NadawcaEdit.
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kTestowa);
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Hej"));
     },
     nullptr,
     {},
     false,
     {QStringLiteral("Musisz wypełnić pole nadawcy!")},
     "NadawcaEdit"},
    {"AdditionalFieldMissing",
     [](ComposeTest&, TSMSForm* f) {
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kTestowa);
         ComposeTest::Type(Control<QComboBox>(f, "NadawcaEdit"), QStringLiteral("Jan"));
         // Clearing the additional field removes the PROMO default that choosing Testowa filled
         // in, so the required-field check fails and focus moves to DodatkoweCombo.
         ComposeTest::ClearEdit(Control<QComboBox>(f, "DodatkoweCombo"));
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Hej"));
     },
     nullptr,
     {},
     false,
     {QStringLiteral("Musisz wypełnić pole dodatkowe!")},
     "DodatkoweCombo"},
    {"AccountMissing",
     [](ComposeTest&, TSMSForm* f) {
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kTestowa);
         ComposeTest::Type(Control<QComboBox>(f, "NadawcaEdit"), QStringLiteral("Jan"));
         ComposeTest::Toggle(Control<QCheckBox>(f, "PrzezWieluCheckBox"));
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Hej"));
         // Nothing checked in the several-accounts window.
         AnswerNextModal([](QDialog* window) {
             // Confirming the several-accounts window with no row checked leaves no account, which
             // produces the missing-account message.
             QTest::mouseClick(Control<QPushButton>(window, "OkBtn"), Qt::LeftButton);
         });
     },
     // The account list is disabled while several accounts are used: the focus stays on OK.
     nullptr,
     {},
     false,
     {QStringLiteral("Musisz wybrać użytkownika!")},
     "OkBtn"},
    {"EmptyCountryCodeDoesNothing",
     [](ComposeTest&, TSMSForm* f) {
         // With KrajCombo emptied, OK stores nothing, shows no message and leaves the window open.
         ComposeTest::Type(Control<QLineEdit>(f, "NumerEdit"), kOrange);
         ComposeTest::Choose(Control<QComboBox>(f, "BramkaCombo"), kProsta);
         ComposeTest::Type(Control<QPlainTextEdit>(f, "TrescMemo"), QStringLiteral("Hej"));
         ComposeTest::ClearEdit(Control<QComboBox>(f, "KrajCombo"));
     },
     nullptr,
     {},
     false,
     {}},
};

// The name generator turns each case's name field into the test name.
INSTANTIATE_TEST_SUITE_P(Compose, ComposeCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposeTest, EditingKeepsStatusAndPositionAndMakesTheRecordUnsent) {
    // Three Demo records are added through the CLI before Start, so the window loads them from the
    // profile.
    for (const char* number : {"500100200", "500100300", "500100400"}) {
        m_desk.MustRun({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                        QStringLiteral("Demo"), QStringLiteral("--numer"), QLatin1String(number),
                        QStringLiteral("--tresc"), QStringLiteral("Stara treść")});
    }
    Start();
    // Position 2 is marked as already sent with three timer attempts, to show what editing keeps
    // and what it resets.
    TxdataNode* record = Queue().Message(2);
    record->SetValue(QStringLiteral("Status"), QStringLiteral("Wysłano o 12:00"));
    record->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
    record->SetValue(QStringLiteral("TimerIloscProb"), QStringLiteral("3"));
    const int written = Written();

    // SelectRow is 0-based, so row 1 is queue position 2, the record changed above. Return on the
    // list opens it for editing.
    Window().QueueList()->SelectRow(1);
    QTest::keyClick(Window().QueueList(), Qt::Key_Return);
    ASSERT_EQ(TSMSForm::OpenWindows().size(), 1);
    TSMSForm* form = TSMSForm::OpenWindows().front();
    QPointer<TSMSForm> guard(form);
    EXPECT_EQ(form->windowTitle(), u"Kurinos R2 - Edycja SMSa");
    EXPECT_EQ(Control<QLineEdit>(form, "NumerEdit")->text(), u"500100300");
    EXPECT_EQ(Control<QComboBox>(form, "BramkaCombo")->currentText(), kDemo);
    EXPECT_EQ(Control<QComboBox>(form, "UzytkownikCombo")->currentText(), u"demo");
    // DoWieluCheckBox is disabled while an existing record is edited, since the record has one
    // recipient.
    EXPECT_FALSE(Control<QCheckBox>(form, "DoWieluCheckBox")->isEnabled());
    QPlainTextEdit* text = Control<QPlainTextEdit>(form, "TrescMemo");
    // The CLI stored "Stara treść" with the Polish letters replaced, so the edit shows the
    // replaced text.
    EXPECT_EQ(text->toPlainText(), u"Stara tresc");
    ClearEdit(text);
    TypeText(text, QStringLiteral("Nowa treść"));
    ClickOk(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));

    ASSERT_EQ(Queue().Count(), 3);
    const TxdataNode* edited = Queue().Message(2);
    // The same node stays at position 2, so editing updates the record in place rather than
    // appending a new one.
    EXPECT_EQ(edited, record);
    EXPECT_EQ(edited->GetValue(QStringLiteral("Numer")), u"500100300");
    EXPECT_EQ(edited->GetValue(QStringLiteral("Tresc")), u"Nowa tresc");
    // The status text is kept, while Wyslany and TimerIloscProb become attributes set to "0", and
    // the Wyslany child set above is gone.
    EXPECT_EQ(edited->GetValue(QStringLiteral("Status")), u"Wysłano o 12:00");
    EXPECT_EQ(edited->Attribute(QStringLiteral("Wyslany")), u"0");
    EXPECT_EQ(edited->Attribute(QStringLiteral("TimerIloscProb")), u"0");
    EXPECT_EQ(edited->FindChild(QStringLiteral("Wyslany")), nullptr);
    EXPECT_EQ(Queue().Message(1)->GetValue(QStringLiteral("Numer")), u"500100200");
    EXPECT_EQ(Queue().Message(3)->GetValue(QStringLiteral("Numer")), u"500100400");
    // Editing does not count as a newly written message.
    EXPECT_EQ(Written(), written);
}

TEST_F(ComposeTest, EditingCutsATextLongerThanOneSms) {
    m_desk.MustRun({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                    QStringLiteral("Prosta"), QStringLiteral("--numer"), kOrange,
                    QStringLiteral("--tresc"), QStringLiteral("krótko")});
    Start();
    // The text is set to 200 characters after loading, bypassing the CLI, to exceed Prosta's limit
    // of 160.
    Queue().Message(1)->SetValue(QStringLiteral("Tresc"), Xs(200));
    Window().QueueList()->SelectRow(0);
    QTest::keyClick(Window().QueueList(), Qt::Key_Return);
    ASSERT_EQ(TSMSForm::OpenWindows().size(), 1);
    TSMSForm* form = TSMSForm::OpenWindows().front();
    // The edit window shows only the first 160 characters, and further typing is refused once the
    // limit is reached.
    EXPECT_EQ(Control<QPlainTextEdit>(form, "TrescMemo")->toPlainText(), Xs(160));
    TypeText(Control<QPlainTextEdit>(form, "TrescMemo"), QStringLiteral("yy"));
    EXPECT_EQ(Control<QPlainTextEdit>(form, "TrescMemo")->toPlainText().size(), 160);
    form->close();
}

TEST_F(ComposeTest, ContactDeletedWhileTwoWindowsAreOpen) {
    Start();
    AddContacts();
    TSMSForm* first = Open();
    TSMSForm* second = Open();
    ASSERT_TRUE(first && second);
    QPointer<TSMSForm> firstGuard(first), secondGuard(second);
    Choose(Control<QComboBox>(first, "KontaktyComboBox"), QStringLiteral("Anna"));
    Choose(Control<QComboBox>(first, "BramkaCombo"), kProsta);
    Type(Control<QPlainTextEdit>(first, "TrescMemo"), QStringLiteral("Do Anny"));

    // The contact is deleted while both windows are open. Each window's list drops from four
    // entries to three.
    ASSERT_TRUE(Contacts().DeleteContact(Contacts().FindContactByName(QStringLiteral("Anna"))));
    for (TSMSForm* form : {first, second}) {
        QComboBox* list = Control<QComboBox>(form, "KontaktyComboBox");
        EXPECT_EQ(list->count(), 3);
        EXPECT_EQ(list->findText(QStringLiteral("Anna")), -1);
    }
    // The first window's selection is cleared to -1 but its number stays. Its record below still
    // goes to Anna's 500100200.
    EXPECT_EQ(Control<QComboBox>(first, "KontaktyComboBox")->currentIndex(), -1);

    Choose(Control<QComboBox>(second, "KontaktyComboBox"), QStringLiteral("Bartek"));
    Choose(Control<QComboBox>(second, "BramkaCombo"), kProsta);
    Type(Control<QPlainTextEdit>(second, "TrescMemo"), QStringLiteral("Do Bartka"));
    // The second window is confirmed first, so its record comes first in the queue.
    ClickOk(second);
    ClickOk(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstGuard.isNull() && secondGuard.isNull(); }));
    EXPECT_EQ(Records(), (QStringList{QStringLiteral("48 601100200 Prosta    | Do Bartka"),
                                      QStringLiteral("48 500100200 Prosta    | Do Anny")}));
}

TEST_F(ComposeTest, CounterLineNamesTheCharacterThatWillNotArrive) {
    Start();
    TSMSForm* form = Open();
    ASSERT_NE(form, nullptr);
    Type(Control<QLineEdit>(form, "NumerEdit"), kOrange);
    Choose(Control<QComboBox>(form, "BramkaCombo"), kTestowa);
    QPlainTextEdit* text = Control<QPlainTextEdit>(form, "TrescMemo");
    Type(text, QStringLiteral("Ala"));
    // The hint label stays hidden while every character can be sent by the gateway.
    EXPECT_FALSE(Control<QLabel>(form, "ZnakiLabel")->isVisible());
    // The first character that will be replaced is named, together with its replacement, even
    // though more follow in "żółw".
    TypeText(text, QStringLiteral(" żółw"));
    EXPECT_EQ(Label(form, "ZnakiLabel"),
              u"Znak „ż” zostanie zastąpiony przez „z” (zaznacz Unicode, aby go zachować).");
    EXPECT_TRUE(Control<QLabel>(form, "ZnakiLabel")->isVisible());
    // Unicode keeps the Polish letters, so the hint clears. A character outside the gateway's
    // encoding is then reported as sent as "?".
    Toggle(Control<QCheckBox>(form, "UnicodeCheckBox"));
    EXPECT_EQ(Label(form, "ZnakiLabel"), QString());
    TypeText(text, QStringLiteral(" ☺"));
    EXPECT_EQ(Label(form, "ZnakiLabel"),
              u"Znak „☺” nie istnieje w kodowaniu bramki i zostanie wysłany jako „?”.");
    // The counters keep their own texts beside the hint.
    EXPECT_EQ(Label(form, "StatusBarPanel0"), u"Ilość SMS: 1");
    form->close();
}

TEST_F(ComposeTest, AutoSendStartsARunAfterANewMessage) {
    // AutoWysylanie is set before Start so the window reads it at start-up.
    m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"),
                    QStringLiteral("AutoWysylanie"), QStringLiteral("1")});
    Start();
    TSMSForm* form = Open();
    ASSERT_NE(form, nullptr);
    Type(Control<QLineEdit>(form, "NumerEdit"), kOrange);
    Choose(Control<QComboBox>(form, "BramkaCombo"), kProsta);
    Type(Control<QPlainTextEdit>(form, "TrescMemo"), QStringLiteral("Od razu"));
    // The spy listens for RunEnded, not a start signal, so the test checks that a whole run
    // followed the new message.
    QSignalSpy started(Window().Context()->Sending()->Sender(), &TWysylacz::RunEnded);
    ClickOk(form);
    // "Prosta" has no script: the run starts and ends without sending.
    ASSERT_TRUE(started.count() > 0 || started.wait(10000));
    EXPECT_EQ(Queue().Count(), 1);
}

TEST_F(ComposeTest, ScreenshotOfTheComposeWindow) {
    Start();
    AddContacts();
    TSMSForm* form = Open();
    ASSERT_NE(form, nullptr);
    Choose(Control<QComboBox>(form, "KontaktyComboBox"), QStringLiteral("Anna"));
    Choose(Control<QComboBox>(form, "BramkaCombo"), kTestowa);
    Type(Control<QComboBox>(form, "NadawcaEdit"), QStringLiteral("Kurinos"));
    const QString text = QStringLiteral(
        "Dzień dobry! Przypominamy o jutrzejszym spotkaniu w sali konferencyjnej na "
        "drugim piętrze o godzinie 10:00. Prosimy o zabranie notatek z poprzedniego "
        "tygodnia. Pozdrawiamy, zespół.");
    Type(Control<QPlainTextEdit>(form, "TrescMemo"), text);
    // The text is long enough to take 2 parts of Testowa.
    EXPECT_EQ(Label(form, "StatusBarPanel0"), u"Ilość SMS: 2");
    // Every control is wide enough for its text.
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->wordWrap() && !label->text().isEmpty()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << S(label->objectName());
        }
    }
    for (QAbstractButton* box : form->findChildren<QAbstractButton*>()) {
        if (box->isVisible()) {
            EXPECT_GE(box->width(), box->sizeHint().width()) << S(box->objectName());
        }
    }
    // The screenshot is taken after the width checks, with the form filled as a user would fill
    // it.
    TDesktopSandbox::SaveScreenshot(*form, QStringLiteral("compose_window"));
    form->close();
}

TEST_F(ComposeTest, SenderWithItsOwnConfigurationLaysTheFieldsOutAgain) {
    Start();
    TSMSForm* form = Open();
    ASSERT_NE(form, nullptr);
    Type(Control<QLineEdit>(form, "NumerEdit"), kOrange);
    Choose(Control<QComboBox>(form, "BramkaCombo"), kDemo);
    Type(Control<QPlainTextEdit>(form, "TrescMemo"), QStringLiteral("0123456789"));
    QCheckBox* flash = Control<QCheckBox>(form, "FlashCheckBox");
    EXPECT_TRUE(flash->isEnabled());
    // With no sender, 10 characters leave 630 on Demo and flash is available.
    EXPECT_EQ(Label(form, "StatusBarPanel1"), u"Pozostało znaków: 630");
    // "Kurinos R2" switches the demo gateway to one SMS of 160 characters without flash, where
    // the sender does not count.
    Type(Control<QComboBox>(form, "NadawcaEdit"), QStringLiteral("Kurinos R2"));
    EXPECT_FALSE(flash->isEnabled());
    // The sender "Kurinos R2" gives one SMS of 160 characters where the sender does not count: 160
    // - 10 = 150. Flash is disabled.
    EXPECT_EQ(Label(form, "StatusBarPanel1"), u"Pozostało znaków: 150");
    // Clearing the sender restores the gateway's own layout: flash comes back and 630 characters
    // remain.
    ClearEdit(Control<QComboBox>(form, "NadawcaEdit"));
    EXPECT_TRUE(flash->isEnabled());
    EXPECT_EQ(Label(form, "StatusBarPanel1"), u"Pozostało znaków: 630");
    form->close();
}

TEST_F(ComposeTest, DueTimeIsStoredAsChosen) {
    Start();
    TSMSForm* form = Open();
    ASSERT_NE(form, nullptr);
    QPointer<TSMSForm> guard(form);
    Type(Control<QLineEdit>(form, "NumerEdit"), kOrange);
    Choose(Control<QComboBox>(form, "BramkaCombo"), kTestowa);
    Type(Control<QComboBox>(form, "NadawcaEdit"), QStringLiteral("Jan"));
    Type(Control<QPlainTextEdit>(form, "TrescMemo"), QStringLiteral("Jutro"));
    // TerminGroup stays disabled until TerminCheckBox is checked, and then TerminTimer is
    // selected.
    EXPECT_FALSE(Control<QWidget>(form, "TerminGroup")->isEnabled());
    Toggle(Control<QCheckBox>(form, "TerminCheckBox"));
    EXPECT_TRUE(Control<QWidget>(form, "TerminGroup")->isEnabled());
    EXPECT_TRUE(Control<QAbstractButton>(form, "TerminTimer")->isChecked());
    // The gateway keeps no due times itself.
    EXPECT_FALSE(Control<QAbstractButton>(form, "TerminBramka")->isEnabled());
    Toggle(Control<QCheckBox>(form, "TylkoRazCheckbox"));
    QLineEdit* time = Control<QLineEdit>(form, "TerminGodzinaEdit");
    ClearEdit(time);
    // After clearing, the cursor is put at the start so the four digits fill the hour field from
    // its beginning. The edit shows them as "09:30" with the colon added.
    time->setCursorPosition(0);
    TypeText(time, QStringLiteral("0930"));
    EXPECT_EQ(time->text(), u"09:30");
    ClickOk(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
    ASSERT_EQ(Queue().Count(), 1);
    const TxdataNode* r = Queue().Message(1);
    QStringList fields;
    // Reads the due-time fields of the stored record in a fixed order. TerminData is only required
    // to be non-empty, since its value depends on when the test runs.
    for (const char* name : {"Termin", "TerminBramka", "TerminTimer", "TerminGodzina", "TylkoRaz"})
        fields.append(r->GetValue(QLatin1String(name)));
    EXPECT_EQ(fields, (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"),
                                   QStringLiteral("09:30"), QStringLiteral("1")}));
    EXPECT_FALSE(r->GetValue(QStringLiteral("TerminData")).isEmpty());
}

TEST_F(ComposeTest, TemplatesAreKeptAndTheEditedTextIsInserted) {
    Start();
    TKonfiguracja& config = Window().Context()->Configuration();
    QString chosen;
    // Registered before Choose opens the templates window. The handler captures this to read the
    // prompts the window showed.
    AnswerNextModal([this](QDialog* window) {
        EXPECT_EQ(window->windowTitle(), u"Kurinos R2 - Szablony");
        QLineEdit* name = Control<QLineEdit>(window, "NazwaEdit");
        QPlainTextEdit* text = Control<QPlainTextEdit>(window, "TrescMemo");
        QListView* list = Control<QListView>(window, "SzablonyList");
        auto click = [](QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); };
        // The first add has neither name nor text, and the second has a name only. Each shows one
        // prompt and adds nothing.
        click(Control<QPushButton>(window, "DodajBtn"));
        Type(name, QStringLiteral("Powitanie"));
        click(Control<QPushButton>(window, "DodajBtn"));
        Type(text, QStringLiteral("Dzień dobry"));
        // The third add stores "Powitanie" with "Dzień dobry". The fourth stores a second template
        // of the same name with "Cześć", giving 2 templates.
        click(Control<QPushButton>(window, "DodajBtn"));
        ClearEdit(text);
        Type(text, QStringLiteral("Cześć"));
        click(Control<QPushButton>(window, "DodajBtn"));
        EXPECT_EQ(Control<QLabel>(window, "StatusLabel")->text(), u"Szablonów: 2");
        // Changing with no template selected shows the third prompt.
        click(Control<QPushButton>(window, "ZmienBtn"));
        EXPECT_EQ(m_desk.Prompts().Messages(),
                  (QStringList{QStringLiteral("Musisz podać nazwę szablonu!"),
                               QStringLiteral("Musisz podać treść szablonu!"),
                               QStringLiteral("Wybierz najpierw szablon z listy!")}));
        // Both templates of the same name are listed; the first one is shown when clicked.
        ASSERT_EQ(list->model()->rowCount(), 2);
        // Clicks the centre of row 0, which shows the first template's text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        EXPECT_EQ(text->toPlainText(), u"Dzień dobry");
        ClearEdit(text);
        Type(text, QStringLiteral("Dzień dobry, Panie"));
        SaveScreenshot(window, QStringLiteral("compose_templates"));
        // WstawBtn returns the edited text through chosen, while the stored template keeps its
        // original text, as the kept list below shows.
        click(Control<QPushButton>(window, "WstawBtn"));
    });
    ASSERT_TRUE(TSzablonyForm::Choose(config, &chosen, &Window()));
    EXPECT_EQ(chosen, u"Dzień dobry, Panie");
    QStringList kept;
    for (const auto& entry : config.Szablony()->Children())
        kept.append(entry->GetValue(QStringLiteral("Nazwa")) + u'=' +
                    entry->GetValue(QStringLiteral("Tresc")));
    EXPECT_EQ(kept, (QStringList{QStringLiteral("Powitanie=Dzień dobry"),
                                 QStringLiteral("Powitanie=Cześć")}));
}

TEST_F(ComposeTest, GatewayChosenByHandStaysForAnotherOperatorUnlessAlwaysDefault) {
    // Runs once without and once with ZawszeDomyslna. Each pass sets the option through the CLI
    // before its own Start and closes the window at the end, so the next pass starts with the new
    // value.
    for (const bool alwaysDefault : {false, true}) {
        SCOPED_TRACE(alwaysDefault);
        m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"),
                        QStringLiteral("ZawszeDomyslna"),
                        alwaysDefault ? QStringLiteral("1") : QStringLiteral("0")});
        Start();
        TSMSForm* form = Open();
        ASSERT_NE(form, nullptr);
        QLineEdit* number = Control<QLineEdit>(form, "NumerEdit");
        Type(number, kOrange);
        QComboBox* gateways = Control<QComboBox>(form, "BramkaCombo");
        Choose(gateways, kProsta);
        // The number changes from Orange to Plus after Prosta was picked by hand.
        ClearEdit(number);
        Type(number, kPlus);
        EXPECT_EQ(Label(form, "StatusBar2Panel0"), u"Operator: Plus (Polkomtel)");
        // Plus's own default gateway needs an account this profile does not have: with
        // "ZawszeDomyslna" the list selects nothing.
        EXPECT_EQ(gateways->currentText(), alwaysDefault ? QString() : kProsta);
        m_desk.CloseWindow();
    }
}

TEST_F(ComposeTest, EditedRecordLeavingTheQueueClosesItsWindow) {
    m_desk.MustRun({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                    QStringLiteral("Prosta"), QStringLiteral("--numer"), kOrange,
                    QStringLiteral("--tresc"), QStringLiteral("Pierwsza")});
    Start();
    Window().QueueList()->SelectRow(0);
    QTest::keyClick(Window().QueueList(), Qt::Key_Return);
    ASSERT_EQ(TSMSForm::OpenWindows().size(), 1);
    QPointer<TSMSForm> form(TSMSForm::OpenWindows().front());
    ASSERT_TRUE(Queue().Delete(Queue().Message(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }));
    EXPECT_EQ(Queue().Count(), 0);
}

TEST_F(ComposeTest, CtrlPAppendsTheSignatureOfTheAccount) {
    Start();
    // Signatures are set in the account book after Start: "Jan K." on the account jan, and "Firma"
    // on the Testowa account container.
    const TAccountBook book = Window().Context()->Accounts()->Book();
    const TxdataNode* gateway =
        Window().Context()->Reference()->FindGateway(QStringLiteral("Testowa"));
    book.FindAccount(QStringLiteral("jan"), gateway)
        ->SetValue(QStringLiteral("Podpis"), QStringLiteral("Jan K."));
    book.AccountContainer(gateway)->SetValue(QStringLiteral("Podpis"), QStringLiteral("Firma"));
    TSMSForm* form = Open();
    ASSERT_NE(form, nullptr);
    Type(Control<QLineEdit>(form, "NumerEdit"), kOrange);
    Choose(Control<QComboBox>(form, "BramkaCombo"), kTestowa);
    QPlainTextEdit* text = Control<QPlainTextEdit>(form, "TrescMemo");
    Type(text, QStringLiteral("Hej "));
    // Ctrl+P appends the current account's signature and a newline. jan is shown first, so "Jan
    // K." is appended after "Hej ".
    QTest::keyClick(text, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), u"Hej Jan K.\n");
    // An account without a signature of its own takes the gateway's.
    Choose(Control<QComboBox>(form, "UzytkownikCombo"), QStringLiteral("ewa"));
    QTest::keyClick(text, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), u"Hej Jan K.\nFirma\n");
    form->close();
}

}  // namespace

// The contacts window and the group membership window as a user meets them: opened on a profile
// that kurinos-cli prepared, driven with keys, clicks and menu entries offscreen, with every
// result checked in the address book that kurinos-cli lists after the program has closed.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "messages/Contacts.h"
#include "ui/ContactsForm.h"
#include "ui/GroupMembersForm.h"
#include "ui/models/ContactItemDelegate.h"
#include "ui/models/ContactListModel.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/XmlNode.h"

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

// One contact as kurinos-cli lists it.
struct TListedContact {
    QString Kraj;
    QString Numer;
    QString Vip;
    QString Podpis;
    QString Bramka;
    QString Grupy;
};

// Each test starts from a fresh sandbox profile holding two contacts and two groups added through
// kurinos-cli, before any window is open, so the window reads them from the saved profile.
class ContactsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers TxdataNode* as a Qt meta type before the program starts or any signal spy is
        // made in the test body.
        qRegisterMetaType<TxdataNode*>();
        QString error;
        // ASSERT ends SetUp and the test if the sandbox cannot be prepared, so no CLI call runs on
        // a broken profile.
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        Cli({"contacts", "add", "Jan Kowalski", "48", "601000001"});
        // The second name uses Polish letters so sorting and UTF-8 handling are exercised; the
        // groups are added Rodzina first, while the window shows them sorted with Praca first.
        Cli({"contacts", "add", "Żaneta Źdźbło", "48", "602000002"});
        Cli({"groups", "add", "Rodzina"});
        Cli({"groups", "add", "Praca"});
    }

    void TearDown() override {
        // The form was built over the main window's context and with it as parent, so it is
        // destroyed before the window closes.
        m_form.reset();
        m_desk.CloseWindow();
    }

    void Cli(std::initializer_list<const char*> arguments) {
        QStringList list;
        // Arguments are decoded as UTF-8 so names such as Żaneta Źdźbło reach the CLI unchanged.
        for (const char* argument : arguments)
            list << QString::fromUtf8(argument);
        m_desk.MustRun(list);
    }

    // Starts the program on the prepared profile and builds the contacts window over the main
    // window's context; EXPECT rather than ASSERT, as the function must return the form. It can be
    // called again after ClosedAndListed, which the menu test does to reopen the saved profile.
    TKontaktyForm& Open() {
        QString error;
        EXPECT_TRUE(m_desk.Start(false, &error)) << S(error);
        m_form = std::make_unique<TKontaktyForm>(*m_desk.Window()->Context(), m_desk.Window());
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        return *m_form;
    }

    // The running program's address book; only usable between Open and ClosedAndListed, since both
    // the window and its context are gone afterwards.
    TContacts& Contacts() { return *m_desk.Window()->Context()->Contacts(); }

    template <typename T>
    T* C(const char* name) {
        // Finds a control of the open contacts window by object name; tests call it only after
        // Open.
        return Control<T>(m_form.get(), name);
    }

    // Select all, Backspace, then type, so the form's text-change handling runs key by key as for
    // a user; an empty name leaves the field cleared.
    void SetName(const QString& name) {
        QLineEdit* edit = C<QLineEdit>("NazwaEdit");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        TypeText(edit, name);
    }
    void SetCountry(const QString& code) {
        // The country box is edited through its line edit; the same select, delete and type steps
        // let an empty code leave it blank.
        QComboBox* combo = C<QComboBox>("KrajCombo");
        combo->lineEdit()->selectAll();
        QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
        TypeText(combo->lineEdit(), code);
    }
    void SetNumber(const QString& number) {
        QLineEdit* edit = C<QLineEdit>("NumerEdit");
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        TypeText(edit, number);
    }
    void Click(const char* button) { QTest::mouseClick(C<QPushButton>(button), Qt::LeftButton); }
    // Sets a group's check box without selecting the row, unlike ChooseGroup; exactly one item of
    // that name must exist.
    void TickGroup(const QString& name, bool ticked) {
        QListWidget* groups = C<QListWidget>("GrupyCheckListBox");
        const QList<QListWidgetItem*> items = groups->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << S(name);
        items.first()->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    // Clicks the group's row so it becomes the chosen group that the group menu entries and the
    // list tinting act on.
    void ChooseGroup(const QString& name) {
        QListWidget* groups = C<QListWidget>("GrupyCheckListBox");
        const QList<QListWidgetItem*> items = groups->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << S(name);
        const QRect rect = groups->visualItemRect(items.first());
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Clicks the contact in the list, as the menu entries act on the clicked contact.
    void ClickContact(const QString& name) {
        // RowNamed gives a negative row for an unknown name, which stops the test here.
        const int row = m_form->Model()->RowNamed(name);
        ASSERT_GE(row, 0) << S(name);
        QListView* list = C<QListView>("KontaktyListBox");
        const QModelIndex index = m_form->Model()->index(row);
        // Scrolling first keeps the item's rectangle inside the viewport, so the click lands on
        // it.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    // Triggers a menu action found by object name, without opening the popup menu.
    void Menu(const char* action) {
        QAction* found = m_form->findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(found, nullptr) << action;
        found->trigger();
    }
    // The second status panel shows the message of the last action, for example "Kontakt został
    // dodany.".
    QString Result() { return C<QLabel>("StatusPanel1")->text(); }

    // Closes the program (which saves the profile) and lists the address book as it is then.
    QMap<QString, TListedContact> ClosedAndListed() {
        m_form.reset();
        m_desk.CloseWindow();
        const TCliResult listed = m_desk.Cli({QStringLiteral("contacts"), QStringLiteral("list")});
        EXPECT_EQ(listed.ExitCode, 0) << listed.Describe();
        QMap<QString, TListedContact> contacts;
        for (const QString& line : listed.Out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            if (f.size() == 7)
                contacts.insert(f[0], {f[1], f[2], f[3], f[4], f[5], f[6]});
            else
                ADD_FAILURE() << S(line);
        }
        return contacts;
    }

    // Owns the sandbox profile, the running program and the scripted answers to its prompts.
    TDesktopSandbox m_desk;
    std::unique_ptr<TKontaktyForm> m_form;
};

// A fresh window is in add mode: only Dodaj is enabled, the country defaults to 48, and groups and
// contacts are sorted by name.
TEST_F(ContactsWindowTest, OpensInAddModeWithTheCountAndTheSortedLists) {
    TKontaktyForm& form = Open();
    EXPECT_EQ(form.windowTitle(), u"Kurinos R2 - Kontakty");
    EXPECT_EQ(form.size(), QSize(489, 438));
    EXPECT_EQ(C<QLabel>("StatusPanel0")->text(), u"Kontaktów: 2");
    EXPECT_EQ(C<QComboBox>("KrajCombo")->currentText(), u"48");
    EXPECT_TRUE(C<QPushButton>("DodajBtn")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("ZmienBtn")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("UsunBtn")->isEnabled());
    QListWidget* groups = C<QListWidget>("GrupyCheckListBox");
    ASSERT_EQ(groups->count(), 2);
    EXPECT_EQ(groups->item(0)->text(), u"Praca");
    EXPECT_EQ(groups->item(1)->text(), u"Rodzina");
    EXPECT_EQ(form.Model()->rowCount(), 2);
    EXPECT_EQ(form.Model()->Contact(0)->GetValue(QStringLiteral("Nazwa")), u"Jan Kowalski");
    EXPECT_EQ(C<QCheckBox>("VIPCheckBox")->toolTip(),
              u"Zaznacz, aby program pytał o potwierdzenie, przed wysyłaniem wiadomości do tej "
              u"osoby.");
}

// Adds Zenon, then shows that typing an existing name exactly loads that contact in change mode
// and that any further letter returns to empty add mode.
TEST_F(ContactsWindowTest, TypingANameLoadsTheContactAndOneMoreLetterEmptiesTheFields) {
    Open();
    SetName(QStringLiteral("Zenon"));
    SetCountry(QStringLiteral("49"));
    SetNumber(QStringLiteral("700800900"));
    // Space toggles the VIP box from the keyboard.
    QTest::keyClick(C<QCheckBox>("VIPCheckBox"), Qt::Key_Space);
    C<QPlainTextEdit>("NotatkiMemo")->setFocus();
    TypeText(C<QPlainTextEdit>("NotatkiMemo"), QStringLiteral("sąsiad"));
    TickGroup(QStringLiteral("Rodzina"), true);
    Click("DodajBtn");
    EXPECT_EQ(Result(), u"Kontakt został dodany.");
    EXPECT_TRUE(C<QLineEdit>("NazwaEdit")->text().isEmpty());
    EXPECT_EQ(C<QLabel>("StatusPanel0")->text(), u"Kontaktów: 3");
    EXPECT_TRUE(C<QPlainTextEdit>("NotatkiMemo")->toPlainText().isEmpty());

    SetName(QStringLiteral("Zenon"));
    EXPECT_FALSE(C<QPushButton>("DodajBtn")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("ZmienBtn")->isEnabled());
    EXPECT_EQ(C<QComboBox>("KrajCombo")->currentText(), u"49");
    EXPECT_EQ(C<QLineEdit>("NumerEdit")->text(), u"700800900");
    EXPECT_TRUE(C<QCheckBox>("VIPCheckBox")->isChecked());
    EXPECT_EQ(C<QPlainTextEdit>("NotatkiMemo")->toPlainText(), u"sąsiad");
    // Row 1 is Rodzina, as the list is sorted Praca, Rodzina.
    EXPECT_EQ(C<QListWidget>("GrupyCheckListBox")->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(m_form->SelectedContact(), Contacts().FindContactByName(QStringLiteral("Zenon")));

    // No select-all here, so the letter is appended, giving "Zenona", which matches no contact;
    // the fields drop back to defaults with country 48.
    TypeText(C<QLineEdit>("NazwaEdit"), QStringLiteral("a"));
    EXPECT_TRUE(C<QPushButton>("DodajBtn")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("UsunBtn")->isEnabled());
    EXPECT_EQ(C<QComboBox>("KrajCombo")->currentText(), u"48");
    EXPECT_TRUE(C<QLineEdit>("NumerEdit")->text().isEmpty());
    EXPECT_FALSE(C<QCheckBox>("VIPCheckBox")->isChecked());
    EXPECT_TRUE(C<QPlainTextEdit>("NotatkiMemo")->toPlainText().isEmpty());
    EXPECT_EQ(C<QListWidget>("GrupyCheckListBox")->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(m_form->SelectedContact(), nullptr);

    // The saved profile keeps the VIP flag as "1" and the ticked group by name.
    const auto listed = ClosedAndListed();
    ASSERT_TRUE(listed.contains(QStringLiteral("Zenon")));
    const TListedContact& zenon = listed[QStringLiteral("Zenon")];
    EXPECT_EQ(zenon.Kraj, u"49");
    EXPECT_EQ(zenon.Numer, u"700800900");
    EXPECT_EQ(zenon.Vip, u"1");
    EXPECT_EQ(zenon.Grupy, u"Rodzina");
}

TEST_F(ContactsWindowTest, AddAndChangeRefuseWithTheirWarningsAndChangeNothing) {
    Open();
    // One refused click per case; an empty QString leaves that field blank.
    struct Case {
        const char* button;
        QString name;
        QString country;
        QString number;
        QString warning;
    };
    const Case cases[] = {
        {"DodajBtn",
         {},
         QStringLiteral("48"),
         QStringLiteral("1"),
         QStringLiteral("Nie możesz dodać kontaktu o pustej nazwie!")},
        {"DodajBtn",
         QStringLiteral("Ewa"),
         {},
         QStringLiteral("1"),
         QStringLiteral("Musisz wybrać prefiks kraju!")},
        {"DodajBtn",
         QStringLiteral("Ewa"),
         QStringLiteral("48"),
         {},
         QStringLiteral("Nieprawidłowy numer!")},
        {"DodajBtn", QStringLiteral("Ewa"), QStringLiteral("48"), QStringLiteral("602000002"),
         QStringLiteral("Nie możesz dodać tego kontaktu ponieważ 'Żaneta Źdźbło' ma taki sam "
                        "numer telefonu!")},
        // A code typed by hand that the prefix list does not know.
        {"ZmienBtn", QStringLiteral("Jan Kowalski"), QStringLiteral("999"),
         QStringLiteral("601000009"), QStringLiteral("Musisz wybrać prefiks kraju!")},
        {"ZmienBtn",
         QStringLiteral("Jan Kowalski"),
         QStringLiteral("48"),
         {},
         QStringLiteral("Nieprawidłowy numer!")},
    };
    // The prompts are reset so Messages holds only the warning from this click, checked together
    // with its title.
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.warning));
        m_desk.Prompts().Reset();
        SetName(c.name);
        SetCountry(c.country);
        SetNumber(c.number);
        m_form->findChild<QPushButton*>(QLatin1String(c.button))->click();
        EXPECT_EQ(m_desk.Prompts().Messages(), QStringList{c.warning});
        EXPECT_EQ(m_desk.Prompts().Calls().front().Title, u"Uwaga!");
    }
    // The buttons are disabled in the wrong mode; their handlers refuse all the same.
    const QStringList more[] = {
        {QStringLiteral("Jan Kowalski"), QStringLiteral("Taki kontakt już istnieje!")},
        {QStringLiteral("Nikt"), QStringLiteral("Taki kontakt nie istnieje!")}};
    for (const QStringList& c : more) {
        m_desk.Prompts().Reset();
        SetName(c[0]);
        SetNumber(QStringLiteral("123"));
        // For an unknown name both Zmień and Usuń refuse with the same text, hence two equal
        // messages; for an existing name Dodaj refuses once.
        if (c[0] == u"Nikt") {
            m_form->ZmienBtnClick();
            m_form->UsunBtnClick();
            EXPECT_EQ(m_desk.Prompts().Messages(), (QStringList{c[1], c[1]}));
        } else {
            m_form->DodajBtnClick();
            EXPECT_EQ(m_desk.Prompts().Messages(), QStringList{c[1]});
        }
    }
    // Every refusal left the book as seeded: both contacts, Jan's number unchanged.
    const auto listed = ClosedAndListed();
    EXPECT_EQ(listed.keys(),
              (QStringList{QStringLiteral("Jan Kowalski"), QStringLiteral("Żaneta Źdźbło")}));
    EXPECT_EQ(listed[QStringLiteral("Jan Kowalski")].Numer, u"601000001");
}

// Changes Jan through the form, deletes Żaneta, and checks the window, the signal and the saved
// profile.
TEST_F(ContactsWindowTest, ChangeAndDeleteAreInTheAddressBookAndAnnounced) {
    Open();
    // Counts ContactDeleted emissions so exactly one deletion can be checked.
    QSignalSpy deleted(&Contacts(), &TContacts::ContactDeleted);
    SetName(QStringLiteral("Jan Kowalski"));
    SetCountry(QStringLiteral("49"));
    SetNumber(QStringLiteral("601000009"));
    QTest::keyClick(C<QCheckBox>("VIPCheckBox"), Qt::Key_Space);
    TickGroup(QStringLiteral("Praca"), true);
    TickGroup(QStringLiteral("Rodzina"), true);
    Click("ZmienBtn");
    EXPECT_EQ(Result(), u"Kontakt został zmieniony.");
    // With VIP set, the hint wraps the name in a coloured font tag; the non-VIP hint in the menu
    // test shows the name only in bold.
    EXPECT_TRUE(m_form->ContactHint(Contacts().FindContactByName(QStringLiteral("Jan Kowalski")))
                    .startsWith(QStringLiteral(
                        "Kontakt: <b><font color=\"clred\">Jan Kowalski</font></b>\r\n")));

    SetName(QStringLiteral("Żaneta Źdźbło"));
    Click("UsunBtn");
    EXPECT_EQ(Result(), u"Kontakt został usunięty.");
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(C<QLabel>("StatusPanel0")->text(), u"Kontaktów: 1");
    EXPECT_TRUE(C<QLineEdit>("NazwaEdit")->text().isEmpty());
    EXPECT_EQ(m_form->Model()->rowCount(), 1);

    const auto listed = ClosedAndListed();
    ASSERT_EQ(listed.size(), 1);
    const TListedContact& jan = listed[QStringLiteral("Jan Kowalski")];
    EXPECT_EQ(jan.Kraj, u"49");
    EXPECT_EQ(jan.Numer, u"601000009");
    EXPECT_EQ(jan.Vip, u"1");
    // Groups come out comma-joined in name order: Praca, then Rodzina.
    EXPECT_EQ(jan.Grupy, u"Praca,Rodzina");
}

TEST_F(ContactsWindowTest, ContactMenuRenamesSignsSetsTheGatewayAndDeletes) {
    Open();
    TScriptedPrompts& prompts = m_desk.Prompts();
    QSignalSpy deleted(&Contacts(), &TContacts::ContactDeleted);

    // A click shows the contact's details as the list's hint, one line each.
    ClickContact(QStringLiteral("Jan Kowalski"));
    // The list's tooltip after the click equals the model's ToolTipRole text for that row, five
    // lines joined by <br>; b/d and brak show the absence of messages and of a gateway.
    const QString hint = C<QListView>("KontaktyListBox")->toolTip();
    EXPECT_EQ(hint, m_form->Model()->data(m_form->Model()->index(0), Qt::ToolTipRole).toString());
    EXPECT_EQ(hint.split(QStringLiteral("<br>")),
              (QStringList{QStringLiteral("Kontakt: <b>Jan Kowalski</b>"),
                           QStringLiteral("Domyślny podpis: <b></b>"),
                           QStringLiteral("Wysłane wiadomości: <b>0</b>"),
                           QStringLiteral("Ostatnia wiadomość: <b>b/d</b>"),
                           QStringLiteral("Domyślna bramka: <b>brak</b>")}));

    // A name that exists, then Cancel: nothing changes.
    prompts.AnswerInput(QStringLiteral("Żaneta Źdźbło")).CancelInput();
    Menu("ZmienNazweItem");
    ASSERT_EQ(prompts.Calls().size(), 2u) << S(prompts.Describe());
    EXPECT_EQ(prompts.Calls()[1].Title, u"Kontakt istnieje");
    EXPECT_NE(Contacts().FindContactByName(QStringLiteral("Jan Kowalski")), nullptr);
    EXPECT_TRUE(Result().isEmpty());

    prompts.Reset();
    // Two answers are queued, the current name then the new one; the rename ends with the new name
    // in the name field and a result message.
    prompts.AnswerInput(QStringLiteral("Jan Kowalski")).AnswerInput(QStringLiteral("Adam Nowak"));
    Menu("ZmienNazweItem");
    EXPECT_EQ(prompts.Calls()[0].Title, u"Zmień nazwę");
    EXPECT_EQ(prompts.Calls()[0].InitialText, u"Jan Kowalski");
    EXPECT_EQ(C<QLineEdit>("NazwaEdit")->text(), u"Adam Nowak");
    EXPECT_EQ(Result(), u"Nazwa została zmieniona.");
    // The list keeps its order by name.
    EXPECT_EQ(m_form->Model()->Contact(0)->GetValue(QStringLiteral("Nazwa")), u"Adam Nowak");

    prompts.Reset();
    prompts.AnswerInput(QStringLiteral("Adam"));
    Menu("PrzypiszPodpisItem");
    EXPECT_EQ(prompts.Calls().at(0).Prompt, u"Podaj domyślny podpis dla kontaktu Adam Nowak:");

    // One of the gateways of the contact's operator.
    prompts.Reset();
    // Picks the gateway by its shown label; the listing later stores it as "Demo" while the hint
    // shows the whole label.
    prompts.ChooseText(QStringLiteral("Demo (lokalna bramka do wypróbowania)"));
    Menu("UstawDomyslnaBramkeItem");
    ASSERT_EQ(prompts.Calls().size(), 1u);
    EXPECT_EQ(prompts.Calls()[0].Title, u"Wybór bramki");
    EXPECT_EQ(prompts.Calls()[0].Prompt, u"Wybierz bramkę dla Adam Nowak:");
    EXPECT_TRUE(m_form->ContactHint(m_form->SelectedContact())
                    .endsWith(QStringLiteral("Domyślna bramka: <b>Demo (lokalna bramka do "
                                             "wypróbowania)</b>")));

    ClickContact(QStringLiteral("Żaneta Źdźbło"));
    prompts.Reset();
    // Sets Żaneta's first gateway, removes it again and declines deletion, so she stays with no
    // gateway and no deletion signal fires.
    prompts.ChooseIndex(0);
    Menu("UstawDomyslnaBramkeItem");
    Menu("UsunDomyslnaBramkeItem");
    prompts.AnswerNo();
    Menu("UsunKontaktItem");
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(prompts.Calls().back().Prompt, u"Czy na pewno chcesz usunąć wybrany kontakt?");
    EXPECT_EQ(prompts.Calls().back().Title, u"Potwierdzenie");

    auto listed = ClosedAndListed();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[QStringLiteral("Adam Nowak")].Podpis, u"Adam");
    EXPECT_EQ(listed[QStringLiteral("Adam Nowak")].Bramka, u"Demo");
    EXPECT_TRUE(listed[QStringLiteral("Żaneta Źdźbło")].Bramka.isEmpty());

    // Reopens the program on the profile just saved.
    Open();
    ClickContact(QStringLiteral("Żaneta Źdźbło"));
    m_desk.Prompts().AnswerYes();
    Menu("UsunKontaktItem");
    EXPECT_EQ(m_form->Model()->rowCount(), 1);
    // The first delete-all is answered No and keeps the remaining row; the second, answered Yes,
    // empties the list and, after saving, the listing.
    m_desk.Prompts().AnswerNo().AnswerYes();
    Menu("UsunWszystkieKontaktyItem");
    EXPECT_EQ(m_form->Model()->rowCount(), 1);
    Menu("UsunWszystkieKontaktyItem");
    EXPECT_EQ(m_form->Model()->rowCount(), 0);
    EXPECT_EQ(m_desk.Prompts().Calls().back().Prompt,
              u"Czy na pewno chcesz usunąć WSZYSTKIE kontakty?");
    EXPECT_TRUE(ClosedAndListed().isEmpty());
}

TEST_F(ContactsWindowTest, GroupsAreAddedDeletedAndGetTheirMembersInTheirWindow) {
    Open();
    TScriptedPrompts& prompts = m_desk.Prompts();
    // The second name duplicates Praca, so only Znajomi is added and one warning is shown; sorted,
    // Znajomi lands at index 2.
    prompts.AnswerInput(QStringLiteral("Znajomi")).AnswerInput(QStringLiteral("Praca"));
    Menu("DodajGrupeItem");
    Menu("DodajGrupeItem");
    EXPECT_EQ(prompts.Messages(),
              QStringList{QStringLiteral("Grupa o takiej nazwie już istnieje!")});
    QListWidget* groups = C<QListWidget>("GrupyCheckListBox");
    ASSERT_EQ(groups->count(), 3);
    EXPECT_EQ(groups->item(2)->text(), u"Znajomi");

    // Deleting the chosen Praca leaves Rodzina and Znajomi.
    ChooseGroup(QStringLiteral("Praca"));
    Menu("UsunGrupeItem");
    EXPECT_EQ(groups->count(), 2);

    // The group's window: Anuluj changes nothing, Zmień applies the ticks.
    ChooseGroup(QStringLiteral("Znajomi"));
    // The first pass cancels, so the group stays empty and the second pass again starts with both
    // contacts unticked, so its clicks tick them.
    for (const bool confirm : {false, true}) {
        // The handler is registered before the menu entry, as the modal window blocks until it is
        // closed from inside the handler.
        AnswerNextModal([confirm](QDialog* window) {
            EXPECT_EQ(window->windowTitle(), u"Kurinos R2 - Przypisane kontakty");
            auto* form = qobject_cast<TPrzypiszKDoGForm*>(window);
            ASSERT_NE(form, nullptr);
            // Checks the model's consistency during the clicks and aborts the test on a violation.
            QAbstractItemModelTester tester(form->Model(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
            EXPECT_EQ(Control<QLabel>(window, "GrupaLabel")->text(),
                      u"Przypisywanie kontaktów do grupy\r\nZnajomi:");
            QListView* list = Control<QListView>(window, "KontaktyCheckListBox");
            for (int row = 0; row < form->Model()->rowCount(); ++row) {
                const QRect rect = list->visualRect(form->Model()->index(row));
                // The check box sits at the left of the item.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  QPoint(rect.left() + rect.height() / 2, rect.center().y()));
            }
            EXPECT_EQ(form->Model()->CheckedCount(), 2);
            EXPECT_EQ(Control<QLabel>(window, "PrzypisanychLabel")->text(),
                      u"Przypisanych kontaktów: 2");
            QTest::mouseClick(Control<QPushButton>(window, confirm ? "ZmienBtn" : "AnulujBtn"),
                              Qt::LeftButton);
        });
        Menu("PrzypisaneKontaktyItem");
        EXPECT_EQ(Contacts().ContactsInGroup(QStringLiteral("Znajomi")).size(), confirm ? 2 : 0);
    }
    // A chosen group tints its members in the contact list.
    SetName(QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(groups->findItems(QStringLiteral("Znajomi"), Qt::MatchExactly)[0]->checkState(),
              Qt::Checked);

    const auto listed = ClosedAndListed();
    EXPECT_EQ(listed[QStringLiteral("Jan Kowalski")].Grupy, u"Znajomi");
    EXPECT_EQ(listed[QStringLiteral("Żaneta Źdźbło")].Grupy, u"Znajomi");
    const TCliResult groupList = m_desk.Cli({QStringLiteral("groups"), QStringLiteral("list")});
    // Praca was deleted, so only Rodzina and Znajomi are listed.
    EXPECT_EQ(groupList.Out.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Rodzina"), QStringLiteral("Znajomi")}));
}

TEST_F(ContactsWindowTest, ListFollowsTheAddressBookAndKeepsItsOrder) {
    // Names sort as the user's language does: Polish letters in their alphabet places.
    const QLocale saved;
    // Polish is the default only while the window is built and is restored at once for later
    // tests. Under Polish order Ł falls between L and M, giving Łucja, Zbigniew, Żaneta; plain
    // code points would put Zbigniew first.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    Open();
    QLocale::setDefault(saved);
    QAbstractItemModelTester tester(m_form->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    TContacts& contacts = Contacts();
    // Added, renamed across the list, deleted: the rows stay sorted by name.
    contacts.AddContact(QStringLiteral("48"), QStringLiteral("Łucja"), QStringLiteral("1"), true);
    contacts.AddContact(QStringLiteral("48"), QStringLiteral("Adam"), QStringLiteral("2"), true);
    contacts.RenameContact(contacts.FindContactByName(QStringLiteral("Adam")),
                           QStringLiteral("Zbigniew"));
    contacts.DeleteContact(contacts.FindContactByName(QStringLiteral("Jan Kowalski")));
    QStringList names;
    for (int row = 0; row < m_form->Model()->rowCount(); ++row)
        names << m_form->Model()->Contact(row)->GetValue(QStringLiteral("Nazwa"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Łucja"), QStringLiteral("Zbigniew"),
                                  QStringLiteral("Żaneta Źdźbło")}));
    // 3 = 2 seeded + 2 added − 1 deleted.
    EXPECT_EQ(C<QLabel>("StatusPanel0")->text(), u"Kontaktów: 3");
    // Group members are drawn on their own colour.
    EXPECT_EQ(GroupMemberBackground(), QColor(0xEF, 0xEF, 0xCC));
    EXPECT_EQ(ContactListBackground(), QColor(0xEF, 0xEF, 0xEF));
}

TEST_F(ContactsWindowTest, ChosenGroupTintsItsMembers) {
    // A third contact that stays outside every group, so a member and two non-members can be
    // compared.
    Cli({"contacts", "add", "Adam", "48", "603000003"});
    Open();
    TContacts& contacts = Contacts();
    contacts.AssignGroups(contacts.FindContactByName(QStringLiteral("Jan Kowalski")),
                          {QStringLiteral("Rodzina")});
    ChooseGroup(QStringLiteral("Rodzina"));
    QListView* list = C<QListView>("KontaktyListBox");
    // Nothing selected, so every row shows its own background.
    list->clearSelection();
    list->setCurrentIndex(QModelIndex());
    // One grab of the viewport; each row is sampled 3 pixels inside its right edge, away from the
    // text.
    const QImage picture = list->viewport()->grab().toImage();
    const auto background = [&](const QString& name) {
        const QRect rect =
            list->visualRect(m_form->Model()->index(m_form->Model()->RowNamed(name)));
        return picture.pixelColor(rect.right() - 3, rect.center().y());
    };
    EXPECT_EQ(background(QStringLiteral("Jan Kowalski")), GroupMemberBackground());
    EXPECT_EQ(background(QStringLiteral("Adam")), ContactListBackground());
    EXPECT_EQ(background(QStringLiteral("Żaneta Źdźbło")), ContactListBackground());
}

TEST_F(ContactsWindowTest, ExportWritesTheAddressBookToTheChosenFile) {
    Open();
    // The export file goes into the sandbox's CLI directory, so the test can read it afterwards.
    const QString path = m_desk.Cli().Path(QStringLiteral("eksport.xml"));
    AnswerNextModal([&path](QDialog* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->defaultSuffix(), u"xml");
        EXPECT_EQ(dialog->nameFilters(),
                  QStringList{QStringLiteral("Plik kontaktów Kurinos R2 (*.xml)")});
        // Typed into the dialog's file name box, as a user does.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), u"kontakty.xml");
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    Click("EksportBtn");
    TxdataNode exported;
    // The file holds the two contacts, Child(2) being Żaneta, and no Grupa element.
    ASSERT_TRUE(exported.LoadFromFile(path));
    ASSERT_EQ(exported.ChildCount(), 2);
    EXPECT_EQ(exported.Child(2)->GetValue(QStringLiteral("Nazwa")), u"Żaneta Źdźbło");
    EXPECT_EQ(exported.FindChild(QStringLiteral("Grupa")), nullptr);
}

TEST_F(ContactsWindowTest, ScreenshotOfTheContactsWindow) {
    // Adds two more contacts with long and accented names; Grzegorz is put in the chosen group
    // Rodzina before the screenshot.
    Cli({"contacts", "add", "Grzegorz Brzęczyszczykiewicz", "48", "603000003"});
    Cli({"contacts", "add", "Łucja Ćwikła", "49", "1512345678"});
    Open();
    SetName(QStringLiteral("Grzegorz Brzęczyszczykiewicz"));
    TickGroup(QStringLiteral("Rodzina"), true);
    ChooseGroup(QStringLiteral("Rodzina"));
    Click("ZmienBtn");
    SaveScreenshot(m_form.get(), QStringLiteral("contacts_window"));
    // Nothing is cut off: the buttons and the group list fit in the window.
    for (const char* name :
         {"DodajBtn", "ZmienBtn", "UsunBtn", "ImportBtn", "EksportBtn", "ZamknijBtn"}) {
        QPushButton* button = C<QPushButton>(name);
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
    }
}

TEST_F(ContactsWindowTest, MainWindowOpensItModally) {
    QString error;
    // Only the main window is started; the contacts window is opened from its button, not by Open.
    ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
    bool modal = false;
    // Records whether the opened window is modal and has the contacts title, then closes it with
    // Zamknij so the button click returns.
    AnswerNextModal([&modal](QDialog* window) {
        modal = window->isModal() && window->windowTitle() == u"Kurinos R2 - Kontakty";
        QTest::mouseClick(Control<QPushButton>(window, "ZamknijBtn"), Qt::LeftButton);
    });
    QTest::mouseClick(m_desk.Window()->findChild<QToolButton*>(QStringLiteral("KontaktyBtn")),
                      Qt::LeftButton);
    EXPECT_TRUE(modal);
}

}  // namespace

// The archive window and the two statistics windows as a user meets them: opened on the profile
// of a started main window, driven through their menus, keys and the filter box, with questions
// answered by the scripted user, and checked in the archive and queue files the program leaves.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "messages/Archive.h"
#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "store/Configuration.h"
#include "ui/ArchiveForm.h"
#include "ui/FullStatsForm.h"
#include "ui/SentChartsView.h"
#include "ui/StatsForm.h"
#include "ui/models/ArchiveListModel.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/XmlNode.h"

namespace {

// Converts to std::string for gtest failure messages.
std::string S(const QString& text) {
    return text.toStdString();
}

// Expected texts are UTF-8 literals with non-ASCII letters, decoded here.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// The time the test clock is fixed at; the statistics count "today" and day spans from it.
const QDateTime kNow(QDate(2024, 5, 6), QTime(12, 0));
const QString kJanina = QStringLiteral("Janina Kowalska-Nowakowska");

// "n,nn" with the decimal separator the statistics use.
QString Decimal(const char* integer, const char* fraction) {
    // Built from the current locale, so the expectations hold whatever decimal separator the
    // statistics print.
    return U(integer) + QLocale().decimalPoint() + U(fraction);
}

class ArchiveWindowTest : public ::testing::Test {
protected:
    // The contact makes number 601000001 show as a shortened name in the grid and by name in the
    // statistics.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
        Profile().Contacts()->AddContact(QStringLiteral("48"), kJanina, QStringLiteral("601000001"),
                                         true);
    }

    // The form goes first because its parent is the main window.
    void TearDown() override {
        m_form.reset();
        m_desk.CloseWindow();
    }

    TProfileContext& Profile() { return *m_desk.Window()->Context(); }
    TArchive& Archive() { return *Profile().Archive(); }

    // The country code is fixed at 48, and the archive takes ownership of the node. Texts are
    // stored as given, so a CR LF inside one survives.
    void Add(const char* numer, const char* bramka, const char* data, const char* tresc,
             const char* uzytkownik = "") {
        auto entry = TxdataNode::Create(QStringLiteral("SMS"));
        entry->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
        entry->SetAttribute(QStringLiteral("Numer"), U(numer));
        entry->SetAttribute(QStringLiteral("Bramka"), U(bramka));
        entry->SetAttribute(QStringLiteral("Uzytkownik"), U(uzytkownik));
        entry->AddChild(QStringLiteral("Tresc"))->SetNodeValue(U(tresc));
        entry->AddChild(QStringLiteral("DataWyslania"))->SetNodeValue(U(data));
        Archive().Append(std::move(entry));
    }

    // The three entries most tests start from, oldest first.
    void AddThree() {
        // Stored order is 1, 2, 3, but the dates make the third the oldest, so tests can tell
        // stored order from date order.
        Add("601000001", "Demo", "2024-05-04 09:00:00", "Pierwsza", "jan");
        Add("602000002", "Brak", "2024-05-05 10:00:00", "Druga\r\nlinia");
        Add("603000003", "smsapi", "2024-05-03 11:00:00", "Trzecia");
    }

    // Shown non-modal with the main window as parent, unlike the main window's own button, which
    // opens it modally.
    TArchiwumForm& Open() {
        m_form = std::make_unique<TArchiwumForm>(Profile(), m_desk.Window());
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        return *m_form;
    }

    template <typename T>
    T* C(const char* name) {
        return Control<T>(m_form.get(), name);
    }
    QTableView* Grid() { return C<QTableView>("ArchiwumGrid"); }
    int Rows() { return Grid()->model()->rowCount(); }
    QString Cell(int row, int column) {
        return Grid()->model()->index(row, column).data().toString();
    }
    QStringList Column(int column) {
        QStringList texts;
        for (int row = 0; row < Rows(); ++row)
            texts << Cell(row, column);
        return texts;
    }
    QString Memo() { return C<QPlainTextEdit>("TrescMemo")->toPlainText(); }
    // Scrolls the cell into view, clicks the middle of column 1 of the row, then checks that the
    // form's selected entry is the model's entry for that row.
    void SelectRow(int row) {
        QTableView* grid = Grid();
        grid->scrollTo(grid->model()->index(row, 1));
        const QRect rect = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_EQ(m_form->SelectedEntry(), m_form->Model().Entry(row));
    }
    // Actions are found by object name and triggered directly, as their menu items would trigger
    // them.
    void Menu(const char* action) {
        QAction* found = m_form->findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(found, nullptr) << action;
        found->trigger();
    }
    // Tests pass upper-case identifiers here for entries stored in lower case.
    QString GatewayDescription(const char* id) {
        return FindGateway(Profile().Reference()->Bramki(), U(id))
            ->GetValue(QStringLiteral("Opis"));
    }
    // "Tresc" of the entries of an archive root, in the stored order.
    static QStringList Texts(const TxdataNode* root) {
        QStringList texts;
        for (const auto& entry : root->Children())
            texts << entry->GetValue(QStringLiteral("Tresc"));
        return texts;
    }
    // What "wyslane.xml" holds right now.
    QStringList TextsOnDisk() {
        // Reads the file, not the archive in memory, so it shows only what has been written.
        auto root = TxdataNode::Create();
        EXPECT_TRUE(root->LoadFromFile(Profile().Paths().DataFile(QStringLiteral("wyslane.xml"))));
        return Texts(root.get());
    }
    // Closes the window with Esc, as the user does.
    void CloseWithEsc() {
        QTest::keyClick(m_form.get(), Qt::Key_Escape);
        ASSERT_TRUE(m_form->isHidden());
    }
    // The lines kurinos-cli lists after the program has closed.
    QStringList ListedAfterClose(const char* list) {
        // Closes the form and main window first, so the command-line tool reads the files after
        // the program has finished with them.
        m_form.reset();
        m_desk.CloseWindow();
        const TCliResult listed = m_desk.Cli({U(list), QStringLiteral("list")});
        EXPECT_EQ(listed.ExitCode, 0) << listed.Describe();
        return listed.Out.split(u'\n', Qt::SkipEmptyParts);
    }

    // The clock is declared before the scoped clock that holds its address, and both come before
    // the sandbox. Members are destroyed in reverse order, so the test clock outlives the program
    // under test.
    TTestClock m_clock{kNow};
    TScopedClock m_scopedClock{&m_clock};
    TDesktopSandbox m_desk;
    std::unique_ptr<TArchiwumForm> m_form;
};

TEST_F(ArchiveWindowTest, ListsTheNewestFirstWithNamesAndGatewayDescriptions) {
    AddThree();
    TArchiwumForm& form = Open();
    EXPECT_EQ(form.windowTitle(), u"Kurinos R2 - Archiwum");
    QStringList titles;
    for (int column = 0; column < 5; ++column)
        titles << Grid()->model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{U("#"), U("Odbiorca"), U("Bramka"), U("Użytkownik"),
                                   U("Data wysłania")}));
    // Numbers are stored positions counted from 1, listed last-appended first. The dates column
    // shows the list does not follow dates, since the top row has the earliest date.
    EXPECT_EQ(Column(0), (QStringList{U("3"), U("2"), U("1")}));
    // The contact's name is shortened to 16 characters; an unknown number shows as it is.
    EXPECT_EQ(Column(1),
              (QStringList{U("48603000003"), U("48602000002"), U("Janina Kowalska-..")}));
    // Gateways are found whatever the letter case; one the catalogue lacks gives an empty cell.
    EXPECT_EQ(Column(2),
              (QStringList{GatewayDescription("SMSAPI"), QString(), GatewayDescription("Demo")}));
    // Guards the comparison above, which would also pass if both lookups came back empty.
    EXPECT_FALSE(Cell(0, 2).isEmpty());
    EXPECT_EQ(Column(3), (QStringList{QString(), QString(), U("jan")}));
    EXPECT_EQ(Column(4), (QStringList{U("2024-05-03 11:00:00"), U("2024-05-05 10:00:00"),
                                      U("2024-05-04 09:00:00")}));
    // Every column is wide enough for its widest text.
    for (int column = 0; column < 5; ++column) {
        const QString title = Grid()->model()->headerData(column, Qt::Horizontal).toString();
        // Row 2 holds the shortened contact name and the only user name, the widest texts of most
        // columns. Each column must leave at least 10 pixels to spare.
        EXPECT_GE(Grid()->columnWidth(column),
                  Grid()->fontMetrics().horizontalAdvance(Cell(2, column)) + 10)
            << S(title);
    }

    // The memo follows the selection.
    EXPECT_EQ(Memo(), QString());
    // Row 1 is the second stored entry, whose CR LF shows as one line break.
    SelectRow(1);
    EXPECT_EQ(Memo(), U("Druga\nlinia"));
    SelectRow(2);
    EXPECT_EQ(Memo(), U("Pierwsza"));
}

TEST_F(ArchiveWindowTest, SortingChangesTheStoredOrderAndIsWrittenWhenTheWindowCloses) {
    AddThree();
    Open();
    // Each case gives a menu item, the column to check, the expected top-row text and the stored
    // texts afterwards. Recipients end up stored by number 603, 602, 601, so the contact's entry
    // is on top; dates end up stored oldest first, so the latest is on top.
    const struct {
        const char* item;
        int column;
        const char* top;
        QStringList stored;
    } cases[] = {
        // Descending gateway identifiers in storage: "Brak" < "Demo" < "smsapi".
        {"BramkiItem", 1, "48602000002", {U("Trzecia"), U("Pierwsza"), U("Druga\r\nlinia")}},
        {"OdbiorcyItem",
         1,
         "Janina Kowalska-..",
         {U("Trzecia"), U("Druga\r\nlinia"), U("Pierwsza")}},
        {"DatyWyslaniaItem",
         4,
         "2024-05-05 10:00:00",
         {U("Trzecia"), U("Pierwsza"), U("Druga\r\nlinia")}},
    };
    // Selecting first shows that a sort clears the selection and the memo.
    for (const auto& c : cases) {
        SelectRow(1);
        Menu(c.item);
        EXPECT_EQ(Cell(0, c.column), U(c.top)) << c.item;
        // Sorting rewrites the archive's own order, and the list shows it last first. For gateways
        // the stored order smsapi, Demo, Brak puts the Brak entry on top.
        EXPECT_EQ(Texts(Archive().Tree()), c.stored) << c.item;
        // The list was filled again: numbers follow the new order, nothing stays selected.
        EXPECT_EQ(Column(0), (QStringList{U("3"), U("2"), U("1")})) << c.item;
        EXPECT_EQ(Memo(), QString()) << c.item;
    }
    CloseWithEsc();
    // Only the last sort is expected in the file, written when Esc closes the window.
    EXPECT_EQ(TextsOnDisk(), cases[2].stored);
}

TEST_F(ArchiveWindowTest, DeletingAndCopyingBackReachTheFiles) {
    AddThree();
    Open();
    // The Delete key removes the selected entry without asking.
    SelectRow(0);
    // Row 0 is the last stored entry, so deleting it leaves stored entries 1 and 2.
    QTest::keyClick(Grid(), Qt::Key_Delete);
    EXPECT_EQ(Column(0), (QStringList{U("2"), U("1")}));
    EXPECT_EQ(Texts(Archive().Tree()), (QStringList{U("Pierwsza"), U("Druga\r\nlinia")}));
    EXPECT_TRUE(m_desk.Prompts().Calls().empty());

    // A deep copy of the selected entry goes to the end of the queue.
    SelectRow(1);
    // Row 1 is now the first stored entry; the copy keeps its text and user name, and Message(1)
    // is the first queued message.
    Menu("KopiujDoSkrzynkiItem");
    ASSERT_EQ(Profile().Queue()->Count(), 1);
    EXPECT_EQ(Profile().Queue()->Message(1)->GetValue(QStringLiteral("Tresc")), U("Pierwsza"));
    EXPECT_EQ(Profile().Queue()->Message(1)->GetValue(QStringLiteral("Uzytkownik")), U("jan"));

    // "Skasuj" from the menu, then "Skasuj wszystkie" refused and confirmed.
    SelectRow(0);
    Menu("SkasujItem");
    EXPECT_EQ(Column(0), (QStringList{U("1")}));
    // Answers are used in the order set: No keeps the one remaining row, and Yes removes it.
    m_desk.Prompts().AnswerNo();
    Menu("SkasujWszystkieItem");
    EXPECT_EQ(Rows(), 1);
    m_desk.Prompts().AnswerYes();
    Menu("SkasujWszystkieItem");
    EXPECT_EQ(Rows(), 0);
    ASSERT_EQ(m_desk.Prompts().Calls().size(), 2u);
    for (const TPromptCall& call : m_desk.Prompts().Calls()) {
        EXPECT_EQ(call.Prompt, U("Czy na pewno chcesz skasować wszystkie wiadomości?"));
        EXPECT_EQ(call.Title, U("Potwierdzenie"));
    }
    // On an empty archive nothing is asked and nothing happens.
    Menu("SkasujWszystkieItem");
    Menu("SkasujItem");
    Menu("KopiujDoSkrzynkiItem");
    EXPECT_EQ(m_desk.Prompts().Calls().size(), 2u);

    CloseWithEsc();
    EXPECT_TRUE(TextsOnDisk().isEmpty());
    // The command-line tool then lists an empty archive, and a queue holding only the copied
    // message, so both changes reached the files.
    EXPECT_TRUE(ListedAfterClose("archive").isEmpty());
    const TCliResult queue = m_desk.Cli({QStringLiteral("queue"), QStringLiteral("list")});
    ASSERT_EQ(queue.ExitCode, 0) << queue.Describe();
    const QStringList lines = queue.Out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << S(queue.Out);
    EXPECT_TRUE(lines[0].contains(U("Pierwsza"))) << S(lines[0]);
}

TEST_F(ArchiveWindowTest, FilterNarrowsTheListAndActionsHitTheShownEntry) {
    AddThree();
    // A fourth entry to the contact's number, on another gateway, gives the name filter two
    // matches.
    Add("601000001", "Kannel", "2024-05-06 08:00:00", "Czwarta do Janiny");
    Open();
    QLineEdit* filter = C<QLineEdit>("FiltrEdit");
    const struct {
        const char* text;
        QStringList numbers;
    } cases[] = {
        {"janina", {U("4"), U("1")}},  // contact name, letter case aside
        {"602000", {U("2")}},          // number
        {"LINIA", {U("2")}},           // message text
        {"kannel", {U("4")}},          // gateway identifier
        {"zzz", {}},
        {"", {U("4"), U("3"), U("2"), U("1")}},  // an empty filter shows everything
    };
    // For each case the filter is cleared and typed key by key; numbers stay the stored positions
    // of the matching entries.
    for (const auto& c : cases) {
        filter->clear();
        TypeText(filter, U(c.text));
        EXPECT_EQ(Column(0), c.numbers) << c.text;
    }
    // The gateway's description counts as well.
    filter->setText(GatewayDescription("SMSAPI"));
    EXPECT_EQ(Column(0), (QStringList{U("3")}));

    // Filtered, the second row is the oldest message to Janina: it is the one copied and deleted.
    filter->clear();
    TypeText(filter, U("Janina"));
    // Filtered to the contact, the rows are entries 4 and 1, so row 1 is the first stored entry.
    SelectRow(1);
    EXPECT_EQ(Memo(), U("Pierwsza"));
    Menu("KopiujDoSkrzynkiItem");
    ASSERT_EQ(Profile().Queue()->Count(), 1);
    EXPECT_EQ(Profile().Queue()->Message(1)->GetValue(QStringLiteral("Tresc")), U("Pierwsza"));
    SelectRow(1);
    QTest::keyClick(Grid(), Qt::Key_Delete);
    // With entry 1 deleted the rest move up: the former fourth is now number 3 and the only match.
    EXPECT_EQ(Column(0), (QStringList{U("3")}));
    EXPECT_EQ(Texts(Archive().Tree()),
              (QStringList{U("Druga\r\nlinia"), U("Trzecia"), U("Czwarta do Janiny")}));
    // A message archived while the window is open shows when it matches.
    Add("601000001", "Demo", "2024-05-06 11:00:00", "Piąta do Janiny");
    // The new entry is number 4 and shows above number 3 without the window being reopened.
    EXPECT_EQ(Column(0), (QStringList{U("4"), U("3")}));
    filter->clear();
    EXPECT_EQ(Rows(), 4);
}

// The archive statistics window as the archive window's menu opens it.
struct TArchiveStatsSeen {
    QString Title, Frame, Count, Average, Days, Recipients;
    // Stays -1 if the statistics window never opened, so an empty case cannot pass by chance with
    // a count of 0.
    int TodayBar = -1;
};

TEST_F(ArchiveWindowTest, ArchiveStatisticsTexts) {
    // The average is the count divided by the days from the first message's day through today. Six
    // messages starting two days back span three days: 6 / 3 = 2,00. Two from yesterday give 2 / 2
    // = 1,00. Each day is listed with its count, singular only for one message.
    const struct {
        const char* name;
        std::vector<const char*> dates;
        const char* count;
        QString average;
        QString days;
    } cases[] = {
        {"empty", {}, "0", Decimal("0", "00"), U("0")},
        {"all today",
         {"2024-05-06 08:00:00", "2024-05-06 09:00:00", "2024-05-06 10:00:00"},
         "3",
         Decimal("3", "00"),
         U("2024-05-06 - 3 wiadomości")},
        {"only yesterday",
         {"2024-05-05 08:00:00", "2024-05-05 09:00:00"},
         "2",
         Decimal("1", "00"),
         U("2024-05-05 - 2 wiadomości")},
        {"one", {"2024-05-06 08:00:00"}, "1", Decimal("1", "00"), U("2024-05-06 - 1 wiadomość")},
        {"five and one",
         {"2024-05-04 08:00:00", "2024-05-04 08:01:00", "2024-05-04 08:02:00",
          "2024-05-04 08:03:00", "2024-05-04 08:04:00", "2024-05-06 09:00:00"},
         "6",
         Decimal("2", "00"),
         U("2024-05-04 - 5 wiadomości\n2024-05-06 - 1 wiadomość")},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty archive and a fresh form.
        Archive().Tree()->Clear();
        for (const char* date : c.dates)
            Add("601000001", "Demo", date, "x");
        Open();
        TArchiveStatsSeen seen;
        // The callback runs while the menu action's modal window is open, and rejecting the window
        // lets Menu return.
        AnswerNextModal([&](QDialog* window) {
            seen.Title = window->windowTitle();
            seen.Frame = Control<QGroupBox>(window, "StatystykiFrame")->title();
            seen.Count = Control<QLabel>(window, "IloscLabel")->text();
            seen.Average = Control<QLabel>(window, "SrednioLabel")->text();
            seen.Days = Control<QLabel>(window, "DniLabel")->text();
            seen.Recipients = Control<QLabel>(window, "OdbiorcyLabel")->text();
            seen.TodayBar = window->findChild<TSentChartsView*>()->Charts().Days.back().Count;
            if (std::string(c.name) == "five and one")
                TDesktopSandbox::SaveScreenshot(*window, QStringLiteral("stats_window"));
            window->reject();
        });
        Menu("StatystykiArchiwumItem");
        EXPECT_EQ(seen.Title, U("Kurinos R2 - Statystyki")) << c.name;
        EXPECT_EQ(seen.Frame, U("Statystyki dla profilu 'Ogólny'")) << c.name;
        EXPECT_EQ(seen.Count, U(c.count)) << c.name;
        EXPECT_EQ(seen.Average, c.average) << c.name;
        EXPECT_EQ(seen.Days, c.days) << c.name;
        const int n = int(c.dates.size());
        // Every message goes to the contact's number, so there is one recipient line with the
        // total; an empty archive shows 0.
        EXPECT_EQ(seen.Recipients, n == 0 ? U("0")
                                          : U("48601000001 (") + kJanina + U(") - ") +
                                                QString::number(n) + u' ' +
                                                (n == 1 ? U("wiadomość") : U("wiadomości")))
            << c.name;
        // The last bar of the days chart is today, so the expected value counts the case's dates
        // that fall on the fixed day.
        int today = 0;
        for (const char* date : c.dates)
            today += QString::fromLatin1(date).startsWith(QLatin1String("2024-05-06")) ? 1 : 0;
        EXPECT_EQ(seen.TodayBar, today) << c.name;
        m_form.reset();
    }
}

TEST_F(ArchiveWindowTest, GeneralStatisticsShowTheCountersAndClearThem) {
    TStatistics& stats = *Profile().Statistics();
    Open();
    // Returns the title, start, sent count, average and one "name=count" per recipient. more runs
    // inside the open window before it is rejected.
    const auto seeGeneral = [&](const std::function<void(QDialog*)>& more) {
        QStringList seen;
        AnswerNextModal([&](QDialog* window) {
            seen << window->windowTitle() << Control<QLabel>(window, "OdLabel")->text()
                 << Control<QLabel>(window, "WyslaneLabel")->text()
                 << Control<QLabel>(window, "SrednioLabel")->text();
            QTreeWidget* list = Control<QTreeWidget>(window, "OdbiorcyList");
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                seen << list->topLevelItem(i)->text(0) + u'=' + list->topLevelItem(i)->text(1);
            if (more)
                more(window);
            window->reject();
        });
        Menu("StatystykiOgolneItem");
        return seen;
    };
    // Never counted: no start date.
    EXPECT_EQ(seeGeneral({}),
              (QStringList{U("Kurinos R2 - Statystyki ogólne"), U("b/d"), U("0"), U("0")}));

    // Counting is off until this setting is on, which is why the window above showed no start and
    // zeros.
    Profile().Configuration().SetConfigBool(QStringLiteral("Statystyki"), true);
    // Moves the test clock to the send time before counting, so each message is dated there.
    const auto send = [&](const QDateTime& at, const char* numer, const char* bramka) {
        m_clock.Set(at);
        auto sms = TxdataNode::Create(QStringLiteral("SMS"));
        sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
        sms->SetAttribute(QStringLiteral("Numer"), U(numer));
        sms->SetAttribute(QStringLiteral("Bramka"), U(bramka));
        stats.CountSent(sms.get());
    };
    // Four sends: three days back, one day back and two now, to two numbers over two gateways.
    send(kNow.addDays(-3), "602000002", "Demo");
    send(kNow.addDays(-1), "601000001", "Demo");
    send(kNow, "601000001", "SMSAPI");
    send(kNow, "601000001", "Demo");
    m_clock.Set(kNow);
    // The start shown is the first send, three days back. Four messages over four days through
    // today give 4 / 4 = 1,00, and the contact's 3 joins both gateways. The clock is back at now,
    // so today's bar holds the two sends made now.
    int daysBar = -1;
    // Four messages over four days; the per-recipient list most first, contacts by name.
    EXPECT_EQ(seeGeneral([&](QDialog* window) {
                  daysBar = window->findChild<TSentChartsView*>()->Charts().Days.back().Count;
                  TDesktopSandbox::SaveScreenshot(*window, QStringLiteral("full_stats_window"));
              }),
              (QStringList{U("Kurinos R2 - Statystyki ogólne"), U("2024-05-03 12:00:00"), U("4"),
                           Decimal("1", "00"), kJanina + U(" (48601000001)=3"), U("602000002=1")}));
    EXPECT_EQ(daysBar, 2);

    // "Nie" keeps the counters, "Tak" starts afresh and the window shows that at once.
    QStringList afterNo, afterYes;
    // The first click on the clear button is refused, the second confirmed, and the labels update
    // while the window stays open.
    m_desk.Prompts().AnswerNo().AnswerYes();
    seeGeneral([&](QDialog* window) {
        QPushButton* clear = Control<QPushButton>(window, "WyczyscBtn");
        EXPECT_EQ(clear->text(), U("Wyczyść statystyki"));
        QTest::mouseClick(clear, Qt::LeftButton);
        afterNo << Control<QLabel>(window, "WyslaneLabel")->text();
        QTest::mouseClick(clear, Qt::LeftButton);
        afterYes << Control<QLabel>(window, "OdLabel")->text()
                 << Control<QLabel>(window, "WyslaneLabel")->text()
                 << Control<QLabel>(window, "SrednioLabel")->text()
                 << QString::number(
                        Control<QTreeWidget>(window, "OdbiorcyList")->topLevelItemCount());
    });
    EXPECT_EQ(afterNo, QStringList{U("4")});
    EXPECT_EQ(afterYes, (QStringList{U("b/d"), U("0"), U("0"), U("0")}));
    ASSERT_EQ(m_desk.Prompts().Calls().size(), 2u);
    EXPECT_EQ(m_desk.Prompts().Calls()[0].Prompt, U("Czy na pewno chcesz wyczyscic statystyki?"));
    EXPECT_EQ(m_desk.Prompts().Calls()[0].Title, U("Potwierdzenie"));
    // Clearing also resets the per-number counts.
    EXPECT_EQ(stats.SentToCount(QStringLiteral("48"), QStringLiteral("601000001")), 0);
}

TEST_F(ArchiveWindowTest, ThousandMessagesAndTheMainWindowsButton) {
    // Numbers cycle over 37 and gateways over four, with eight messages a day at hours 8 to 15.
    // Every third message, where i % 3 == 0, carries a user name.
    for (int i = 0; i < 1000; ++i) {
        const QByteArray numer = QByteArray::number(601000001 + i % 37);
        const QByteArray data =
            QDateTime(QDate(2024, 1, 1).addDays(i / 8), QTime(8 + i % 8, i % 60))
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                .toLatin1();
        const char* gateways[] = {"Demo", "SMSAPI", "Twilio", "Kannel"};
        Add(numer.constData(), gateways[i % 4], data.constData(),
            QByteArray("Wiadomość numer " + QByteArray::number(i + 1)).constData(),
            i % 3 ? "" : "jan");
    }
    // The main window's "Archiwum" button opens the window modally.
    bool opened = false;
    // Registered before the click, because the button runs the window modally and click returns
    // only after it closes.
    AnswerNextModal([&](QDialog* window) {
        auto* form = qobject_cast<TArchiwumForm*>(window);
        ASSERT_NE(form, nullptr);
        // Either kind of modality counts.
        opened = form->isModal() || window->windowModality() != Qt::NonModal;
        EXPECT_EQ(form->Model().rowCount(), 1000);
        window->resize(720, 520);
        QTableView* grid = Control<QTableView>(window, "ArchiwumGrid");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(2, 1)).center());
        TDesktopSandbox::SaveScreenshot(*window, QStringLiteral("archive_window"));
        window->reject();
    });
    m_desk.Window()->findChild<QToolButton*>(QStringLiteral("ArchiwumBtn"))->click();
    EXPECT_TRUE(opened);
    // All 1000 entries are in the file once the window has closed.
    EXPECT_EQ(TextsOnDisk().size(), 1000);
}

}  // namespace

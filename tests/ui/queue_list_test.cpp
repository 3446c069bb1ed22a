/*
 * Drives the queue list widget through a real profile opened in a sandbox, with keyboard, mouse,
 * wheel and context-menu input, and checks selection, scrolling, queue contents, prompts, log
 * lines, hints, printing and painting. The fixture opens a TProfileContext with the data core and
 * sending subsystems, seeds messages straight into the queue and relies on the list hearing the
 * queue's change notifications. A plain flag, read through SetSendingCheck, stands for a running
 * send. Scripted prompts and a capturing log sink stay installed for the fixture's lifetime, so no
 * dialog blocks and log output can be compared. Each test ends by detaching the list before the
 * profile closes.
 */
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "support/cli/CliSandbox.h"
#include "engine/Sending.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "messages/QueueColumns.h"
#include "store/Configuration.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "ui/QueueList.h"
#include "xml/XmlNode.h"

namespace {

// Expected strings hold Polish text, so literals are read as UTF-8 rather than Latin-1.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Log lines without their time stamps.
QStringList Bare(const QStringList& lines) {
    // Drops everything up to and including the first "] ", so "[x] SMS #1" becomes "SMS #1". A
    // line without "] " gives indexOf -1, and -1 + 2 = 1 drops only its first character.
    QStringList bare;
    for (const QString& line : lines)
        bare << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return bare;
}

// One message to seed, filled in declaration order: {number, text, sent, blocked, status}. Sent
// always writes Wyslany as "1" or "0". NieWysylaj is written only when Blocked is true, so an
// unblocked seed has no such attribute at all.
struct TSeed {
    const char* Numer;
    const char* Tresc;
    bool Sent = false;
    bool Blocked = false;
    const char* Status = "";
};

// A profile of the shipped data (catalogue, columns) opened in the test's process, and the list
// showing its queue in a plain window of 10 visible rows.
class QueueListTest : public ::testing::Test {
protected:
    // The 700x210 size is chosen so that the list reports exactly 10 visible rows. The paging and
    // scrolling expectations below depend on that count.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(sandbox.Ready(&error)) << error.toStdString();
        open();
        window.resize(700, 210);
        list = new TQueueList(&window);
        list->setGeometry(0, 0, 700, 210);
        // The lambda reads the fixture flag on every check, so a test can start or end a "run"
        // midway just by assigning sending.
        list->SetSendingCheck([this] { return sending; });
        list->SetProfile(ctx.get());
        list->RefreshList();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(list->VisibleRows(), 10);
    }

    // The list is detached first so that it no longer points at a profile that is closing. Either
    // pointer may be null if SetUp stopped early.
    void TearDown() override {
        if (list)
            list->SetProfile(nullptr);
        if (ctx)
            ctx->Close();
    }

    // Every directory gets a trailing slash, and profile root and lock directory both sit inside
    // the sandbox, so nothing outside it is touched. The test of column widths calls this again
    // after closing, to reopen the same profile from disk.
    void open() {
        TProfileEnvironment env;
        env.ProgramDir = sandbox.ProgramDir() + u'/';
        env.ProfileIniPath = env.ProgramDir + QStringLiteral("profile.ini");
        env.ProfileRootOverride = sandbox.ProfileRoot() + u'/';
        env.LockDir = sandbox.RuntimeDir() + u'/';
        ctx = std::make_unique<TProfileContext>(env);
        // The sending subsystem is built from the core the data subsystems return, so it must be
        // added after them and before Open.
        const TDataCore core = AddDataCoreSubsystems(*ctx);
        ctx->AddSubsystem(std::make_unique<TSending>(core));
        ASSERT_TRUE(ctx->Open()) << ctx->Error().toStdString();
    }

    TQueue& Queue() const { return *ctx->Queue(); }

    // Kraj 48 and Bramka Demo are fixed for every seed; the hint and print tests expect "48" in
    // front of the number and the Demo gateway's picture. Number, gateway and flags are
    // attributes, while status and text are values. NotifyMessageChanged comes last so that
    // listeners see the finished record.
    TxdataNode* Add(const TSeed& seed) {
        TxdataNode* sms = Queue().NewMessage();
        sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
        sms->SetAttribute(QStringLiteral("Numer"), S(seed.Numer));
        sms->SetAttribute(QStringLiteral("Bramka"), QStringLiteral("Demo"));
        sms->SetAttribute(QStringLiteral("Wyslany"),
                          seed.Sent ? QStringLiteral("1") : QStringLiteral("0"));
        if (seed.Blocked)
            sms->SetAttribute(QStringLiteral("NieWysylaj"), QStringLiteral("1"));
        sms->SetValue(QStringLiteral("Status"), S(seed.Status));
        sms->SetValue(QStringLiteral("Tresc"), S(seed.Tresc));
        Queue().NotifyMessageChanged(sms);
        return sms;
    }

    // Numbers run from 600000001 up to 600000000 + count, all with the text "tekst".
    void AddNumbered(int count) {
        for (int i = 1; i <= count; ++i) {
            const QByteArray number = QByteArray::number(600000000 + i);
            Add({number.constData(), "tekst"});
        }
    }

    // Texts are in file order, oldest first, which is the reverse of the list's newest-first
    // display.
    QStringList Texts() const {
        QStringList texts;
        for (const auto& message : Queue().Root()->Children())
            texts << message->GetValue(QStringLiteral("Tresc"));
        return texts;
    }

    // The y of a 1-based display row's middle while the list is at its top.
    static int RowY(int row) { return 2 + 16 * row + 8; }

    // A move carries no triggering button, but the held buttons can be set, so the same helper
    // hovers or drags.
    void Move(const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(list->mapToGlobal(pos)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(list, &event);
    }

    // The wheel is always turned over the first row. A positive delta turns it up, and 120 is one
    // notch.
    void Wheel(int delta) {
        const QPointF pos(50, RowY(1));
        QWheelEvent event(pos, QPointF(list->mapToGlobal(pos.toPoint())), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &event);
    }

    // Items are found by object name, first directly in the context menu and then in each submenu.
    // A missing name records a test failure and yields null.
    QAction* Item(const char* name) const {
        auto* action = list->ContextMenu()->findChild<QAction*>(QLatin1String(name));
        if (!action) {
            // Items of the submenus live in them.
            for (QMenu* menu : list->ContextMenu()->findChildren<QMenu*>()) {
                if ((action = menu->findChild<QAction*>(QLatin1String(name))))
                    break;
            }
        }
        EXPECT_NE(action, nullptr) << name;
        return action;
    }

    // Declaration order matters. Each prompt or log object is built before the scope object that
    // installs it and is destroyed after that scope is gone. The window and the list go before
    // everything else, and the sandbox goes last, after the profile.
    TCliSandbox sandbox;
    std::unique_ptr<TProfileContext> ctx;
    TScriptedPrompts prompts;
    TScopedPromptBoxes scopedPrompts{&prompts};
    TCaptureLogSink log;
    TScopedLogSink scopedLog{&log};
    QWidget window;
    TQueueList* list = nullptr;
    bool sending = false;
};

// Appended in file order first, second, third. The list shows them newest first, so row 1 holds
// third and row 3 holds first.
TEST_F(QueueListTest, ShowsNewestFirstAndEditsByFilePosition) {
    TxdataNode* first = Add({"601000001", "pierwsza"});
    TxdataNode* second = Add({"601000002", "druga"});
    TxdataNode* third = Add({"601000003", "trzecia"});
    std::vector<TxdataNode*> edits;
    QObject::connect(list, &TQueueList::EditRequested, list,
                     [&edits](TxdataNode* record) { edits.push_back(record); });

    // The list heard of the appends by itself.
    EXPECT_EQ(list->findChild<QScrollBar*>(QStringLiteral("ListaScroll"))->maximum(), 2);

    // Rows here are 1-based display rows, while SelectedRow is 0-based.
    const TxdataNode* expected[] = {third, second, first};
    for (int row = 1; row <= 3; ++row) {
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(40, RowY(row)));
        EXPECT_EQ(list->SelectedRow(), row - 1);
        EXPECT_EQ(list->SelectedRecord(), expected[row - 1]) << row;
    }
    // The number column shows file positions top down.
    const TxdataNode* number = ctx->QueueColumns()->Chosen()->Child(1);
    // Column 1 takes its source from [AutoNumer], so its digits are file positions.
    ASSERT_EQ(number->GetValue(QStringLiteral("Zrodlo")), S("[AutoNumer]"));

    // The digit names the file position, not the row.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(40, RowY(1)));
    // With row 1 (third) selected, the digit 1 still edits first, the record at file position 1.
    // The digit 5 names no record among three, so nothing is edited.
    QTest::keyClick(list, Qt::Key_1);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], first);
    QTest::keyClick(list, Qt::Key_5);
    EXPECT_EQ(edits.size(), 1u);

    QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(40, RowY(2)));
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1], second);
    // Return edits the current selection, second, left by the double click on row 2.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(edits.size(), 3u);
    // Below the last row nothing is edited or selected.
    QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(40, RowY(5)));
    EXPECT_EQ(edits.size(), 3u);
    // The click under the rows kept row 2 (0-based 1) selected.
    EXPECT_EQ(list->SelectedRow(), 1);
    EXPECT_TRUE(prompts.Calls().empty()) << prompts.Describe().toStdString();
}

// FirstVisibleRow follows the scroll bar value plus one, as the setValue(40) step at the end
// shows.
TEST_F(QueueListTest, PagesThroughAHundredRecords) {
    AddNumbered(100);
    list->SelectRow(0);
    struct TStep {
        Qt::Key Key;
        int Selected;
        int FirstVisible;
    };
    // From 0, PageDown jumps to 11 and then 22. End reaches index 99, and Down there stays put. Up
    // to 98 leaves the view still, PageUp from 98 lands on 87 with the view at 88, and Home and Up
    // at the top keep 0.
    const TStep steps[] = {
        {Qt::Key_PageDown, 11, 1}, {Qt::Key_PageDown, 22, 12}, {Qt::Key_End, 99, 89},
        {Qt::Key_Down, 99, 89},    {Qt::Key_Up, 98, 89},       {Qt::Key_PageUp, 87, 88},
        {Qt::Key_Home, 0, 1},      {Qt::Key_Up, 0, 1},
    };
    for (const TStep& step : steps) {
        QTest::keyClick(list, step.Key);
        EXPECT_EQ(list->SelectedRow(), step.Selected) << step.Key;
        EXPECT_EQ(list->FirstVisibleRow(), step.FirstVisible) << step.Key;
    }
    // Ctrl keeps the list still; the main window's letters are not the list's.
    list->SelectRow(0);
    // These calls return false when the list leaves a key to its owner; the selection proves that
    // nothing moved.
    EXPECT_FALSE(list->HandleKey(Qt::Key_End, Qt::ControlModifier));
    EXPECT_EQ(list->SelectedRow(), 0);
    EXPECT_FALSE(list->HandleKey(Qt::Key_A, Qt::NoModifier));
    EXPECT_FALSE(list->HandleKey(Qt::Key_PageDown, Qt::AltModifier));
    EXPECT_EQ(list->SelectedRow(), 0);

    // Deleting below a view scrolled down leaves the last page in sight.
    list->SelectRow(99);
    ASSERT_EQ(list->FirstVisibleRow(), 89);
    // Message(1) is the oldest record, shown at row 99, so the very first delete removes the
    // selected record and the selection becomes empty. 50 records remain, and the view settles at
    // 45.
    while (Queue().Count() > 50)
        Queue().Delete(Queue().Message(1));
    EXPECT_EQ(list->FirstVisibleRow(), 45);
    EXPECT_EQ(list->SelectedRecord(), nullptr);

    // Moving the scroll bar scrolls.
    list->findChild<QScrollBar*>(QStringLiteral("ListaScroll"))->setValue(40);
    EXPECT_EQ(list->FirstVisibleRow(), 41);
}

TEST_F(QueueListTest, WheelMovesTheSelectionWithinTheList) {
    AddNumbered(3);
    list->SelectRow(0);
    // Each pair is a wheel delta and the row expected after it, starting from row 0 of three. One
    // notch down gives 1 and then 2, and a third notch clamps at 2. One notch up gives 1. Two down
    // clamp at 2, three up from 2 reach 0, and one more up clamps at 0.
    const std::pair<int, int> notches[] = {{-120, 1}, {-120, 2}, {-120, 2}, {120, 1},
                                           {-240, 2}, {360, 0},  {120, 0}};
    for (const auto& [delta, row] : notches) {
        Wheel(delta);
        EXPECT_EQ(list->SelectedRow(), row) << delta;
    }
}

TEST_F(QueueListTest, AltUpAndDownExchangeRecordsInTheQueue) {
    Add({"601000001", "A"});
    Add({"601000002", "B"});
    Add({"601000003", "C"});
    // File order is A B C, shown as C, B, A, so row 1 is B.
    list->SelectRow(1);  // B
    // Alt+Up swaps B with the next newer record C, giving A C B, and the selection follows B to
    // row 0.
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Texts(), S("A C B").split(u' '));
    EXPECT_EQ(list->SelectedRow(), 0);
    // The newest cannot go higher.
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Texts(), S("A C B").split(u' '));
    // Ctrl does not stop the swap. From A C B, this step gives A B C, and the plain Alt+Down then
    // gives B A C with B at row 2. One step alone would stop at A B C.
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier | Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Texts(), S("B A C").split(u' '));
    EXPECT_EQ(list->SelectedRow(), 2);
    EXPECT_EQ(list->SelectedRecord()->GetValue(QStringLiteral("Tresc")), S("B"));
    // The oldest cannot go lower.
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Texts(), S("B A C").split(u' '));
}

TEST_F(QueueListTest, BlockDuplicateAndDeleteReachTheQueueFile) {
    // The third field is Sent, not Blocked, so "stara" is a sent record.
    Add({"601000001", "stara", true});
    Add({"601000002", "nowa"});
    list->SelectRow(0);
    // Row 0 is "nowa" at file position 2. Each B toggles its NieWysylaj: 1, then 0, and the third
    // press leaves it 1 again.
    QTest::keyClick(list, Qt::Key_B);
    EXPECT_EQ(Queue().Message(2)->GetValue(QStringLiteral("NieWysylaj")), S("1"));
    QTest::keyClick(list, Qt::Key_B);
    EXPECT_EQ(Queue().Message(2)->GetValue(QStringLiteral("NieWysylaj")), S("0"));
    QTest::keyClick(list, Qt::Key_B);

    // The copy of a sent record is sent too.
    list->SelectRow(1);
    // Row 1 is "stara". The duplicate is appended as file position 3 and keeps the sent mark.
    QTest::keyClick(list, Qt::Key_P);
    ASSERT_EQ(Queue().Count(), 3);
    EXPECT_EQ(Queue().Message(3)->GetValue(QStringLiteral("Tresc")), S("stara"));
    EXPECT_EQ(Queue().Message(3)->GetValue(QStringLiteral("Wyslany")), S("1"));

    // Delete takes the selected row ("nowa", now the second row) without asking.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->SelectedRecord()->GetValue(QStringLiteral("Tresc")), S("nowa"));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Texts(), S("stara stara").split(u' '));
    // The last row deleted: the selection stays on the list.
    list->SelectRow(1);
    Item("SkasujItem")->trigger();
    EXPECT_EQ(Texts(), QStringList{S("stara")});
    EXPECT_EQ(list->SelectedRow(), 0);
    EXPECT_TRUE(prompts.Calls().empty()) << prompts.Describe().toStdString();

    // The saved file is read back on its own to prove that the deletes and the copy reached disk,
    // not just memory.
    ASSERT_TRUE(Queue().Save().Ok);
    auto saved = TxdataNode::Create();
    ASSERT_TRUE(saved->LoadFromFile(ctx->Paths().DataFile(QStringLiteral("smsy.xml"))));
    ASSERT_EQ(saved->ChildCount(), 1);
    EXPECT_EQ(saved->Child(1)->GetValue(QStringLiteral("Tresc")), S("stara"));
    EXPECT_EQ(saved->Child(1)->GetValue(QStringLiteral("Wyslany")), S("1"));
    EXPECT_EQ(saved->Child(1)->GetValue(QStringLiteral("Numer")), S("601000001"));
}

TEST_F(QueueListTest, DeleteSentLogsEveryDeletedRecord) {
    Add({"601000001", "1", true});
    Add({"601000002", "2"});
    // Records 1 and 3 are sent. Their numbers in the log are file positions, and they are logged
    // from the last to the first.
    Add({"601000003", "3", true});
    Add({"601000004", "4"});
    log.Clear();
    Item("SkasujWyslaneItem")->trigger();
    EXPECT_EQ(Texts(), S("2 4").split(u' '));
    EXPECT_EQ(Bare(log.Lines()),
              QStringList({S("SMS #3 został skasowany"), S("SMS #1 został skasowany")}));
    // Two records remain, so the scroll bar's maximum is one less, 1.
    EXPECT_EQ(list->findChild<QScrollBar*>(QStringLiteral("ListaScroll"))->maximum(), 1);
}

TEST_F(QueueListTest, DeleteAllAsksFirst) {
    AddNumbered(3);
    // The first confirmation is refused, so all three records survive; the second is accepted.
    prompts.AnswerNo();
    Item("SkasujWszystkieItem")->trigger();
    EXPECT_EQ(Queue().Count(), 3);
    prompts.AnswerYes();
    Item("SkasujWszystkieItem")->trigger();
    EXPECT_EQ(Queue().Count(), 0);
    ASSERT_EQ(prompts.Calls().size(), 2u);
    for (const TPromptCall& call : prompts.Calls()) {
        EXPECT_EQ(call.Kind, TPromptKind::Question);
        EXPECT_EQ(call.Prompt, S("Czy na pewno chcesz skasować wszystkie wiadomości?"));
        EXPECT_EQ(call.Title, S("Potwierdzenie"));
    }
    // Unexpected stays empty when every prompt had a scripted answer.
    EXPECT_TRUE(prompts.Unexpected().empty());
}

// Every action below runs on an empty queue. Success means no change, no edit, no selection and no
// prompt.
TEST_F(QueueListTest, EmptyQueueActionsDoNothingAndAskNothing) {
    int edits = 0;
    QObject::connect(list, &TQueueList::EditRequested, list, [&edits] { ++edits; });
    QTest::keyClick(list, Qt::Key_Delete);
    Item("SkasujItem")->trigger();
    Item("SkasujWszystkieItem")->trigger();
    Item("SkasujWyslaneItem")->trigger();
    for (Qt::Key key : {Qt::Key_B, Qt::Key_P, Qt::Key_Return, Qt::Key_1, Qt::Key_Down, Qt::Key_End,
                        Qt::Key_PageUp})
        QTest::keyClick(list, key);
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(40, RowY(1)));
    Wheel(-120);
    Item("DrukujItem")->trigger();
    Item("ArchiwizujItem")->trigger();
    EXPECT_EQ(Queue().Count(), 0);
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(list->SelectedRecord(), nullptr);
    EXPECT_TRUE(prompts.Calls().empty()) << prompts.Describe().toStdString();
}

TEST_F(QueueListTest, LockedActionsOnlyWarnDuringARun) {
    Add({"601000001", "wysłana", true});
    Add({"601000002", "czeka"});
    list->SelectRow(0);
    // From here on the sending check reports a run in progress.
    sending = true;
    int edits = 0;
    QObject::connect(list, &TQueueList::EditRequested, list, [&edits] { ++edits; });
    QSignalSpy exports(list, &TQueueList::ExportRequested);
    QSignalSpy imports(list, &TQueueList::ImportRequested);
    // A text snapshot of the whole queue, compared at the end to show that no locked action
    // touched it.
    const QString before = Queue().Root()->AsText();

    const QString deleting = S("Nie można usuwać SMSów w czasie wysyłania!");
    const QString editing = S("Nie można edytować SMSów w czasie wysyłania!");
    // Entry i here pairs with keyWarnings[i] below: Delete warns about deleting, B about blocking,
    // and Enter, the digit 2 and the double click about editing.
    const std::vector<std::pair<const char*, std::function<void()>>> keys = {
        {"Delete", [this] { QTest::keyClick(list, Qt::Key_Delete); }},
        {"B", [this] { QTest::keyClick(list, Qt::Key_B); }},
        {"Enter", [this] { QTest::keyClick(list, Qt::Key_Return); }},
        {"digit", [this] { QTest::keyClick(list, Qt::Key_2); }},
        {"double click",
         [this] { QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(40, RowY(1))); }},
    };
    const std::pair<const char*, const char*> items[] = {
        {"SkasujItem", "Nie można usuwać SMSów w czasie wysyłania!"},
        {"SkasujWyslaneItem", "Nie można usuwać SMSów w czasie wysyłania!"},
        {"SkasujWszystkieItem", "Nie można usuwać SMSów w czasie wysyłania!"},
        {"ZablokujItem", "Nie można blokować SMSów w czasie wysyłania!"},
        {"ArchiwizujItem", "Nie można zmieniać archiwizowania SMSów w czasie wysyłania!"},
        {"DrukujItem", "Nie można drukować SMSów w czasie wysyłania!"},
        {"EdytujItem", "Nie można edytować SMSów w czasie wysyłania!"},
        {"EksportujKcsvItem", "Nie można eksportować SMSów w czasie wysyłania!"},
        {"ImportujKcsvItem", "Nie można importować SMSów w czasie wysyłania!"},
    };
    const QString keyWarnings[] = {deleting, S("Nie można blokować SMSów w czasie wysyłania!"),
                                   editing, editing, editing};
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].first);
        prompts.Reset();
        keys[i].second();
        EXPECT_EQ(prompts.Messages(), QStringList{keyWarnings[i]});
        // Each locked action gives exactly one warning, titled "Uwaga!".
        ASSERT_EQ(prompts.Calls().size(), 1u);
        EXPECT_EQ(prompts.Calls()[0].Title, S("Uwaga!"));
    }
    for (const auto& [name, warning] : items) {
        SCOPED_TRACE(name);
        prompts.Reset();
        Item(name)->trigger();
        EXPECT_EQ(prompts.Messages(), QStringList{S(warning)});
        EXPECT_EQ(prompts.Calls().size(), 1u);
    }
    EXPECT_EQ(Queue().Root()->AsText(), before);
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(exports.count(), 0);
    EXPECT_EQ(imports.count(), 0);

    // What stays allowed.
    prompts.Reset();
    // Tab-separated export and import stay allowed during a run, and their signals carry false.
    // The kCSV export after the run carries true, so the flag marks the kCSV format.
    Item("EksportujTekstItem")->trigger();
    Item("ImportujTekstItem")->trigger();
    ASSERT_EQ(exports.count(), 1);
    EXPECT_FALSE(exports.at(0).at(0).toBool());
    ASSERT_EQ(imports.count(), 1);
    EXPECT_FALSE(imports.at(0).at(0).toBool());
    // File order is "wysłana", "czeka", so row 0 is "czeka" and Down selects "wysłana". Alt+Up
    // then moves it to newest, and P duplicates it.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->SelectedRow(), 1);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Texts(), S("czeka wysłana").split(u' '));
    QTest::keyClick(list, Qt::Key_P);
    EXPECT_EQ(Texts(), S("czeka wysłana wysłana").split(u' '));
    Move(QPoint(40, RowY(1)));
    EXPECT_FALSE(list->CurrentHint().isEmpty());
    EXPECT_TRUE(prompts.Calls().empty()) << prompts.Describe().toStdString();

    // After the run the same actions act.
    sending = false;
    Item("EksportujKcsvItem")->trigger();
    ASSERT_EQ(exports.count(), 2);
    EXPECT_TRUE(exports.at(1).at(0).toBool());
    // With the run over, archiving acts and sets Archiwizuj to "1" on the selected record.
    Item("ArchiwizujItem")->trigger();
    EXPECT_EQ(list->SelectedRecord()->GetValue(QStringLiteral("Archiwizuj")), S("1"));
}

TEST_F(QueueListTest, ContextMenuHoldsEveryItemInOrder) {
    QStringList texts;
    // Only the top-level actions are listed here. The export and import entries hold their own
    // submenu items, checked by name below.
    for (QAction* action : list->ContextMenu()->actions())
        texts << action->text();
    EXPECT_EQ(texts,
              QStringList({S("&Archiwizuj/Nie archiwizuj"), S("&Drukuj"), S("&Edytuj"),
                           S("Eksp&ortuj"), S("&Importuj"), S("&Powiel"), S("&Skasuj"),
                           S("Skasuj w&ysłane"), S("S&kasuj wszystkie"), S("Za&blokuj/Odblokuj")}));
    EXPECT_EQ(Item("EksportujKcsvItem")->text(), S("Do pliku kCSV.."));
    EXPECT_EQ(Item("EksportujTekstItem")->text(), S("Do pliku rozdzielonego tabulatorami.."));
    EXPECT_EQ(Item("ImportujKcsvItem")->text(), S("Z pliku kCSV.."));
    EXPECT_EQ(Item("ImportujTekstItem")->text(), S("Z pliku rozdzielonego tabulatorami.."));
}

TEST_F(QueueListTest, ColumnBorderIsDraggedAndSavedWithTheConfiguration) {
    AddNumbered(30);
    TxdataNode* first = ctx->QueueColumns()->Chosen()->Child(1);
    // The first column is made exactly 100 pixels wide, so its right border sits at x = 101.
    first->SetValue(QStringLiteral("Szerokosc"), QStringLiteral("100"), true);

    // Scrolled down by a row, no border can be grabbed.
    list->findChild<QScrollBar*>(QStringLiteral("ListaScroll"))->setValue(1);
    // Scrolled down by one row, the border at the header's height cannot be grabbed.
    Move(QPoint(101, 5));
    EXPECT_NE(list->cursor().shape(), Qt::SplitHCursor);
    list->findChild<QScrollBar*>(QStringLiteral("ListaScroll"))->setValue(0);

    // Only x = 101 counts, with 100 and 102 outside, and only for y from 0 to 17; y = 18 is
    // already too low.
    const std::pair<QPoint, bool> probes[] = {
        {{100, 5}, false}, {{102, 5}, false}, {{101, 18}, false},
        {{101, 17}, true}, {{101, 0}, true},
    };
    for (const auto& [pos, grabbable] : probes) {
        Move(pos);
        EXPECT_EQ(list->cursor().shape() == Qt::SplitHCursor, grabbable)
            << pos.x() << ',' << pos.y();
    }
    QTest::mousePress(list, Qt::LeftButton, Qt::NoModifier, QPoint(101, 5));
    // Dragging 50 pixels to the right widens the column from 100 to 150.
    Move(QPoint(151, 5), Qt::LeftButton);
    EXPECT_EQ(QueueColumnWidth(first), 150);
    // Dragged far past the column's left edge, the width stops at 1 and is stored as "1".
    Move(QPoint(-40, 5), Qt::LeftButton);
    QTest::mouseRelease(list, Qt::LeftButton, Qt::NoModifier, QPoint(-40, 5));
    EXPECT_EQ(first->Attribute(QStringLiteral("Szerokosc")), S("1"));
    // Released: moving on changes nothing.
    Move(QPoint(300, 5), Qt::NoButton);
    EXPECT_EQ(QueueColumnWidth(first), 1);

    // The profile is closed and opened again from disk to show that the dragged width was saved.
    list->SetProfile(nullptr);
    ASSERT_TRUE(ctx->Close());
    ctx.reset();
    open();
    EXPECT_EQ(QueueColumnWidth(ctx->QueueColumns()->Chosen()->Child(1)), 1);
}

TEST_F(QueueListTest, HintFollowsTheRowUnderTheMouse) {
    Add({"601000001", "pierwsza\r\nlinia"});
    Add({"601000002", "druga"});
    // Row 1 holds the newest record. The hint joins Kraj and Numer, then "Tresc:" and the text,
    // with CRLF line breaks; a line break inside the text is kept as it is.
    Move(QPoint(40, RowY(1)));
    EXPECT_EQ(list->CurrentHint(), S("Odbiorca: 48601000002\r\nTresc:\r\ndruga"));
    Move(QPoint(40, RowY(2)));
    EXPECT_EQ(list->CurrentHint(), S("Odbiorca: 48601000001\r\nTresc:\r\npierwsza\r\nlinia"));

    // Shown on request, at most 300 pixels wide.
    ctx->Configuration().SetConfigString(QStringLiteral("SzablonDymkow"),
                                         QStringLiteral("%t %t %t %t %t %t %t %t %t %t %t %t"));
    Move(QPoint(40, RowY(1)));
    QHelpEvent help(QEvent::ToolTip, QPoint(40, RowY(1)), list->mapToGlobal(QPoint(40, RowY(1))));
    QApplication::sendEvent(list, &help);
    auto* label = list->findChild<QLabel*>(QStringLiteral("ListaHint"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_LE(label->width(), 300);
    EXPECT_TRUE(label->text().contains(S("druga")));

    // Picture references by the logo's index show the gateway's picture; the text stays text.
    ctx->Configuration().SetConfigString(QStringLiteral("SzablonDymkow"),
                                         QStringLiteral("<img src=\"%lb\"> %b <b>%t</b>"));
    // Moving to another row and back makes the hint be built again under the new template.
    Move(QPoint(40, RowY(2)));
    Move(QPoint(40, RowY(1)));
    QApplication::sendEvent(list, &help);
    EXPECT_TRUE(label->text().contains(QStringLiteral("bramka_demo.bmp\">")))
        << label->text().toStdString();
    QDir().mkpath(QStringLiteral(KURINOS_SCREENSHOT_DIR));
    EXPECT_TRUE(label->grab().save(QStringLiteral(KURINOS_SCREENSHOT_DIR "/queue_list_hint.png")));
    // The template's bold tags around %t come out escaped, so they show as literal characters,
    // while the img source carries the gateway's picture file.
    EXPECT_TRUE(label->text().contains(QStringLiteral("&lt;b&gt;druga")))
        << label->text().toStdString();

    // The header and the space below the rows have none; a new row cancels the one shown.
    Move(QPoint(40, RowY(0)));
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(list->CurrentHint(), QString());
    Move(QPoint(40, RowY(5)));
    EXPECT_EQ(list->CurrentHint(), QString());
    // With hints switched off in the configuration, no hint is built even over a row.
    ctx->Configuration().SetConfigBool(QStringLiteral("PokazujDymki"), false);
    Move(QPoint(40, RowY(1)));
    EXPECT_EQ(list->CurrentHint(), QString());
}

TEST_F(QueueListTest, PrintsTheRecordToPdf) {
    TxdataNode* sms = Add({"601000001", "Zażółć gęślą jaźń\r\ndruga linia"});
    // The due date and time are set as attributes so that the printout's "Termin" lines have
    // values to show.
    sms->SetAttribute(QStringLiteral("Termin"), QStringLiteral("1"));
    sms->SetAttribute(QStringLiteral("TerminData"), QStringLiteral("2026-12-24"));
    sms->SetAttribute(QStringLiteral("TerminGodzina"), QStringLiteral("18:00"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wydruk.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    ASSERT_TRUE(list->PrintRecord(sms, printer));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_GT(QFileInfo(path).size(), 500);

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The text check runs only where pdftotext is installed; without it only the file's existence
    // and size are checked.
    if (!pdftotext.isEmpty()) {
        QProcess process;
        process.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        for (const char* line :
             {"Numer odbiorcy: 48601000001", "Bramka: ", "Termin: Tak",
              "Termin data, godzina: 2026-12-24, 18:00", "Treść: Zażółć gęślą jaźń druga linia"})
            EXPECT_TRUE(text.contains(S(line))) << line << "\n" << text.toStdString();
    }

    // Without a printer the user is told so.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        list->SelectRow(0);
        Item("DrukujItem")->trigger();
        ASSERT_EQ(prompts.Calls().size(), 1u);
        EXPECT_TRUE(prompts.Calls()[0].Prompt.contains(S("drukarki")));
    }
}

TEST_F(QueueListTest, BackgroundPictureFillsTheRowsArea) {
    AddNumbered(2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tlo.png"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    ASSERT_TRUE(picture.save(path));
    // Each case gives a background file and the colour expected in the rows area. A loaded picture
    // fills that area, while a missing file and an empty path both give the plain EFEFEF grey.
    const std::pair<QString, QColor> cases[] = {
        {path, QColor(0, 0, 255)},
        // A picture that cannot be loaded leaves the plain background, without a word.
        {dir.filePath(QStringLiteral("brak.png")), QColor(0xEF, 0xEF, 0xEF)},
        {QString(), QColor(0xEF, 0xEF, 0xEF)},
    };
    for (const auto& [file, colour] : cases) {
        SCOPED_TRACE(file.toStdString());
        ctx->Configuration().SetConfigString(QStringLiteral("Tlo"), file);
        list->ReloadBackground();
        const QImage shot = list->grab().toImage();
        EXPECT_EQ(shot.pixelColor(300, 150), colour);
        // At y = 8 the header keeps its own DDDDDD grey in every case, whatever the background.
        EXPECT_EQ(shot.pixelColor(300, 8), QColor(0xDD, 0xDD, 0xDD));
    }
    EXPECT_TRUE(prompts.Calls().empty()) << prompts.Describe().toStdString();
}

TEST_F(QueueListTest, ScreenshotShowsPolishTextBlockedAndSentRecords) {
    // A column for the block mark beside the shipped ones.
    TxdataNode* blockedColumn = ctx->QueueColumns()->Chosen()->AddChild(QStringLiteral("Kolumna"));
    blockedColumn->SetValue(QStringLiteral("Nazwa"), S("Zablokowany"));
    blockedColumn->SetValue(QStringLiteral("Szerokosc"), QStringLiteral("80"));
    blockedColumn->SetValue(QStringLiteral("Zrodlo"), QStringLiteral("NieWysylaj"));
    blockedColumn->SetValue(QStringLiteral("Format"), QStringLiteral("Tak/Nie"));
    Add({"601000001", "Zażółć gęślą jaźń", true, false, "Wysłano"});
    Add({"601000002", "ZAŻÓŁĆ GĘŚLĄ JAŹŃ, gdy Świętoszek ąę", false, true, "Zablokowana"});
    Add({"601000003", "Zwykła wiadomość\r\nw dwóch liniach", false, false, ""});
    // Display order is newest first, so row 1 (0-based) is the blocked record.
    list->SelectRow(1);
    window.resize(900, 210);
    list->setGeometry(0, 0, 900, 210);
    QApplication::processEvents();

    const QImage shot = list->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString dir = QStringLiteral(KURINOS_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/queue_list.png")));
    // The selected row is painted red, the others black.
    int red = 0;
    // The band from y 34 to 49 is display row 2, the selected one (RowY(2) is its middle, 42).
    // More than 20 strongly red pixels there show that its text is painted red.
    for (int y = 2 + 32; y < 2 + 48; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++red;
        }
    }
    EXPECT_GT(red, 20);
}

}  // namespace

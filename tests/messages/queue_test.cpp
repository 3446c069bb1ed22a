/*
 * Exercises the message queue end to end: saving and reopening its file in plain and encrypted
 * form, and the journal that keeps field changes between full saves and is replayed on the next
 * open, including damaged, foreign, zero-padded and out-of-order cases. Further tables pin down
 * when a message is due, when a timer attempt counts as used, and how message templates expand
 * markers. The list actions at the end are checked through the queue's change and removal signals,
 * its log lines and its scripted prompts. Fixtures share the locale date and time forms, and the
 * journal tests share one profile and a captured log.
 */
#include <vector>

#include <gtest/gtest.h>

#include <QFileInfo>

#include "MessagesTestProfile.h"
#include "messages/Queue.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"

namespace {

// Parses the XML into a fresh node. A parse failure is not checked here, so a broken literal would
// show up as a failing expectation.
std::unique_ptr<TxdataNode> Record(const char* xml) {
    auto node = TxdataNode::Create();
    node->LoadFromString(QString::fromUtf8(xml));
    return node;
}

// The "Tresc" of every record, in file order.
QStringList Texts(const TQueue& queue) {
    QStringList texts;
    // Walks the root's children directly, so the result is the stored order rather than what
    // Message(p) reports.
    for (const auto& message : queue.Root()->Children()) {
        texts << message->GetValue(QStringLiteral("Tresc"));
    }
    return texts;
}

QStringList Strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// Log lines without their time stamps.
QStringList Bare(const QStringList& lines) {
    // Keeps what follows the first "] ". For example, "[stamp] SMS #5 został skasowany" becomes
    // "SMS #5 został skasowany".
    QStringList bare;
    for (const QString& line : lines)
        bare << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return bare;
}

class QueueFormats : public ::testing::Test {
protected:
    void SetUp() override {
        // Due-time parsing reads TerminData and TerminGodzina in these forms, for example
        // "2026-03-15" and "12:30:01".
        SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    }
};

// --- file ------------------------------------------------------------------------------------

class QueueFile : public QueueFormats, public ::testing::WithParamInterface<bool> {};

TEST_P(QueueFile, SurvivesSaveAndReopenInTheIndexsForm) {
    const bool encrypted = GetParam();
    TMessagesTestProfile profile;
    QString written;
    {
        auto ctx = profile.Open<TQueue>();
        ASSERT_TRUE(ctx);
        // The encryption flag is set on the index before the save, so the file written below takes
        // that form.
        ctx->Index().SetSzyfruj(encrypted);
        TQueue* queue = ctx->Queue();
        TxdataNode* sms = queue->NewMessage();
        sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
        sms->SetAttribute(QStringLiteral("Numer"), QStringLiteral("601234567"));
        sms->SetAttribute(QStringLiteral("Wyslany"), QStringLiteral("0"));
        // Polish letters, CRLF and markup characters all have to survive the round trip unchanged.
        sms->SetValue(QStringLiteral("Tresc"), QStringLiteral("Zażółć gęślą jaźń\r\n<ok>"));
        // The engine's result: a child element beside the creation attribute.
        sms->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
        queue->NewMessage()->SetValue(QStringLiteral("Tresc"), QStringLiteral("drugi"));
        ASSERT_TRUE(queue->Save().Ok);
        // Captures the tree as text after the save, so the reopened tree can be compared with it.
        written = queue->Root()->AsText();
    }
    const QByteArray bytes =
        TMessagesTestProfile::ReadFile(profile.DataDir() + QStringLiteral("smsy.xml"));
    // The root name is readable in the bytes only when the file is plain.
    EXPECT_EQ(bytes.contains("SMSy"), !encrypted);

    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    const TQueue* queue = ctx->Queue();
    EXPECT_EQ(queue->Root()->AsText(), written);
    EXPECT_TRUE(ctx->LoadProblems().isEmpty());
    // The child value and the attribute of the same name are both kept. GetValue returns the
    // child's "1" while the attribute stays "0".
    EXPECT_EQ(queue->Message(1)->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    EXPECT_EQ(queue->Message(1)->Attribute(QStringLiteral("Wyslany")), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, QueueFile, ::testing::Bool());

// Close saves the queue and empties it. A message added afterwards cannot be saved, and reopening
// shows only "a".
TEST_F(QueueFormats, ShutdownSavesAndThenNothingWritesTheClosedProfile) {
    TMessagesTestProfile profile;
    {
        auto ctx = profile.Open<TQueue>();
        ASSERT_TRUE(ctx);
        ctx->Queue()->NewMessage()->SetValue(QStringLiteral("Tresc"), QStringLiteral("a"));
        ctx->Close();
        TQueue* queue = ctx->Queue();
        EXPECT_EQ(queue->Count(), 0);
        queue->NewMessage();
        EXPECT_FALSE(queue->Save().Ok);
    }
    auto ctx = profile.Open<TQueue>();
    EXPECT_EQ(Texts(*ctx->Queue()), QStringList{QStringLiteral("a")});
}

TEST_F(QueueFormats, MissingFileGivesAnEmptyQueueAndABrokenOneWhatWasRead) {
    TMessagesTestProfile profile;
    {
        auto ctx = profile.Open<TQueue>();
        EXPECT_EQ(ctx->Queue()->Count(), 0);
        EXPECT_TRUE(ctx->LoadProblems().isEmpty());
        // Release ends the profile without the save that Close performs, which is how these tests
        // stand for the program dying.
        ctx->Release();
    }
    // The closing tag does not match the root, so the file is broken after its first record.
    TMessagesTestProfile::WriteFile(profile.DataDir() + QStringLiteral("smsy.xml"),
                                    "<SMSy><SMS><Tresc>jeden</Tresc></SMS></Kolejka>");
    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(Texts(*ctx->Queue()), QStringList{QStringLiteral("jeden")});
    // The readable record is loaded, one problem is reported, and the broken file is kept beside
    // the data under the ".uszkodzony" name.
    EXPECT_EQ(ctx->LoadProblems().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(profile.DataDir() + QStringLiteral("smsy.xml.uszkodzony")));
    ctx->Release();
}

// --- journal -----------------------------------------------------------------------------------

class QueueJournal : public QueueFormats {
protected:
    // Opens the profile with three saved messages to 601000001..3, texts "1".."3".
    std::unique_ptr<TProfileContext> OpenWithThree() {
        auto ctx = profile.Open<TQueue>();
        // Returns null when opening fails, so callers stop at ASSERT_TRUE.
        if (!ctx)
            return nullptr;
        TQueue* queue = ctx->Queue();
        for (int i = 1; i <= 3; ++i) {
            TxdataNode* sms = queue->NewMessage();
            sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
            sms->SetAttribute(QStringLiteral("Numer"), QStringLiteral("60100000%1").arg(i));
            sms->SetAttribute(QStringLiteral("Bramka"), QStringLiteral("Demo"));
            sms->SetAttribute(QStringLiteral("Wyslany"), QStringLiteral("0"));
            sms->SetValue(QStringLiteral("Tresc"), QString::number(i));
        }
        // Saved whole, so later field changes go only to the journal and can be told apart from
        // the file.
        EXPECT_TRUE(queue->Save().Ok);
        return ctx;
    }

    // Marks a record sent the way the sender does and keeps the fields through the journal.
    static void MarkSent(TQueue& queue, int position, const QString& status) {
        TxdataNode* sms = queue.Message(position);
        // Writes child values, as the sender does, and then journals only the two named fields.
        sms->SetValue(QStringLiteral("Status"), status);
        sms->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
        EXPECT_TRUE(
            queue.SaveFields(sms, {QStringLiteral("Status"), QStringLiteral("Wyslany")}).Ok);
    }

    QString QueuePath() { return profile.DataDir() + QStringLiteral("smsy.xml"); }
    QString JournalPath() { return profile.DataDir() + QStringLiteral("smsy.dziennik"); }

    // One entry per record as "text=sent/status". For example, "2=1/ok", and "1=0/" for an
    // untouched record.
    static QStringList Sent(const TQueue& queue) {
        QStringList sent;
        for (const auto& message : queue.Root()->Children()) {
            sent << message->GetValue(QStringLiteral("Tresc")) + u'=' +
                        message->GetValue(QStringLiteral("Wyslany")) + u'/' +
                        message->GetValue(QStringLiteral("Status"));
        }
        return sent;
    }

    TMessagesTestProfile profile;
    TCaptureLogSink log;
    TScopedLogSink scopedLog{&log};
};

TEST_F(QueueJournal, FieldsOutliveACrashWithoutTheFileBeingRewritten) {
    // Tabs, a literal backslash-t and CRLF in the values check that field values survive the
    // journal's tab-separated, line-per-change form.
    const QString status = QString::fromUtf8("Wysłana\tz\\tabem\r\ni nową linią");
    const QString plainStatus = QStringLiteral("sent\twith \\t\r\nand more");
    {
        auto ctx = OpenWithThree();
        ASSERT_TRUE(ctx);
        const QByteArray before = TMessagesTestProfile::ReadFile(QueuePath());
        MarkSent(*ctx->Queue(), 2, status);
        MarkSent(*ctx->Queue(), 3, plainStatus);
        // Keeping the fields leaves the queue file byte for byte as it was.
        EXPECT_EQ(TMessagesTestProfile::ReadFile(QueuePath()), before);
        EXPECT_TRUE(QFileInfo::exists(JournalPath()));
        // The program dies: nothing is saved at the end.
        ctx->Release();
    }
    // Opening replays the journal onto the file left by the last full save.
    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(Sent(*ctx->Queue()),
              QStringList({QStringLiteral("1=0/"), QStringLiteral("2=1/") + status,
                           QStringLiteral("3=1/") + plainStatus}));
    // Applied and written whole, the journal is gone.
    EXPECT_FALSE(QFileInfo::exists(JournalPath()));
    // After the replay the sent mark is in the file as a child element.
    EXPECT_TRUE(TMessagesTestProfile::ReadFile(QueuePath()).contains("<Wyslany>1</Wyslany>"));
    ctx->Release();
}

// A text the file keeps with entities is the same message, and a value with markup characters
// comes back as it was written.
TEST_F(QueueJournal, MarkupCharactersInTheMessageAndItsFields) {
    const QString text = QStringLiteral("x < y > 'z' \"q\"");
    const QString status = QStringLiteral("<b>wysłana</b> \"teraz\"");
    {
        auto ctx = OpenWithThree();
        ASSERT_TRUE(ctx);
        ctx->Queue()->Message(2)->SetValue(QStringLiteral("Tresc"), text);
        // The save writes the text with markup into the file.
        ASSERT_TRUE(ctx->Queue()->Save().Ok);
        ctx->Release();
    }
    {
        auto ctx = profile.Open<TQueue>();
        ASSERT_TRUE(ctx);
        ASSERT_EQ(ctx->Queue()->Message(2)->GetValue(QStringLiteral("Tresc")), text);
        MarkSent(*ctx->Queue(), 2, status);
        ctx->Release();
    }
    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    // Record 2 is still matched to its journal line after its text went through the file's entity
    // form.
    EXPECT_EQ(Sent(*ctx->Queue()),
              QStringList({QStringLiteral("1=0/"), text + QStringLiteral("=1/") + status,
                           QStringLiteral("3=0/")}));
    ctx->Release();
}

TEST_F(QueueJournal, ASaveEmptiesItAndAnEncryptedQueueIsSavedWhole) {
    auto ctx = OpenWithThree();
    ASSERT_TRUE(ctx);
    TQueue* queue = ctx->Queue();
    MarkSent(*queue, 1, QStringLiteral("ok"));
    // A full save makes the journal unnecessary and removes it.
    ASSERT_TRUE(queue->Save().Ok);
    EXPECT_FALSE(QFileInfo::exists(JournalPath()));

    // An encrypted profile's journal would hold its messages in the clear.
    ctx->Index().SetSzyfruj(true);
    // With encryption on, keeping a field rewrites the whole file instead of journaling, and the
    // file no longer shows its root name.
    MarkSent(*queue, 3, QStringLiteral("ok"));
    EXPECT_FALSE(QFileInfo::exists(JournalPath()));
    EXPECT_FALSE(TMessagesTestProfile::ReadFile(QueuePath()).contains("SMSy"));
    // The index says how the file was written; the crash comes after it was kept.
    ASSERT_TRUE(ctx->Index().Save(profile.DataDir() + QStringLiteral("zaszyfrowane.xml")));
    ctx->Release();
    auto reopened = profile.Open<TQueue>();
    ASSERT_TRUE(reopened);
    // Both marks survive: the first from the plain save, the third from the encrypted rewrite.
    EXPECT_EQ(
        Sent(*reopened->Queue()),
        QStringList({QStringLiteral("1=1/ok"), QStringLiteral("2=0/"), QStringLiteral("3=1/ok")}));
    reopened->Release();
}

TEST_F(QueueJournal, LinesCutShortOrForeignAreNeverApplied) {
    {
        auto ctx = OpenWithThree();
        ASSERT_TRUE(ctx);
        // A crash left half a line behind before this run wrote its first.
        TMessagesTestProfile::WriteFile(JournalPath(), "3\tdeadbeef\tWyslany\t1");
        MarkSent(*ctx->Queue(), 1, QStringLiteral("pierwsza"));
        MarkSent(*ctx->Queue(), 2, QStringLiteral("druga"));
        ctx->Release();
    }
    QByteArray journal = TMessagesTestProfile::ReadFile(JournalPath());
    const QList<QByteArray> lines = journal.split('\n');
    ASSERT_EQ(lines.size(), 4);  // the old half line, two lines, nothing after the last break
    // A line whose checksum fails, a line for a message that is not in the queue, and the next
    // crash's half line.
    QByteArray damaged = lines[2];
    damaged.replace("druga", "DRUGA");
    const QByteArray foreignLine = "1\t123456789abcdef\tWyslany\t1";
    // The foreign line gets a checksum computed over its own text, so only the message it names
    // keeps it from being applied.
    quint32 checksum = 2166136261U;
    for (const char c : foreignLine)
        checksum = (checksum ^ quint8(c)) * 16777619U;
    const QByteArray foreign = foreignLine + '\t' + QByteArray::number(checksum, 16) + '\n';
    // Rebuilt as: old half line, the valid first line, the damaged line, the foreign line, and an
    // unterminated "2\t" as the next crash's half line.
    journal = lines[0] + '\n' + lines[1] + '\n' + damaged + '\n' + foreign + "2\t";
    TMessagesTestProfile::WriteFile(JournalPath(), journal);

    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    // Only the intact line for message 1 is applied. The damaged line leaves message 2 unsent.
    EXPECT_EQ(Sent(*ctx->Queue()), QStringList({QStringLiteral("1=1/pierwsza"),
                                                QStringLiteral("2=0/"), QStringLiteral("3=0/")}));
    ctx->Release();
}

// The journal keeps zeros on the disk ahead of its lines. A journal left behind with them, which
// the next run goes on writing, still gives every line.
TEST_F(QueueJournal, LinesAfterTheZerosOfAnEarlierRunAreApplied) {
    QByteArray leftBehind;
    {
        auto ctx = OpenWithThree();
        ASSERT_TRUE(ctx);
        MarkSent(*ctx->Queue(), 1, QStringLiteral("pierwsza"));
        leftBehind = TMessagesTestProfile::ReadFile(JournalPath());
        ctx->Release();
    }
    ASSERT_TRUE(leftBehind.contains("pierwsza\t"));
    // The left-behind journal ends in zeros, so the next run's lines come after them.
    ASSERT_TRUE(leftBehind.endsWith('\0'));
    {
        auto ctx = profile.Open<TQueue>();
        ASSERT_TRUE(ctx);
        // As when the start could not write the queue whole and kept its journal.
        TMessagesTestProfile::WriteFile(JournalPath(), leftBehind);
        MarkSent(*ctx->Queue(), 2, QStringLiteral("druga"));
        MarkSent(*ctx->Queue(), 3, QStringLiteral("trzecia"));
        ctx->Release();
    }
    const QByteArray journal = TMessagesTestProfile::ReadFile(JournalPath());
    // This run appended its lines after the old content, zeros included.
    EXPECT_TRUE(journal.startsWith(leftBehind));
    EXPECT_TRUE(journal.mid(leftBehind.size()).contains("druga\t"));

    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    // Lines on both sides of the zeros are applied, and the journal is removed after the file is
    // written whole.
    EXPECT_EQ(Sent(*ctx->Queue()),
              QStringList({QStringLiteral("1=1/pierwsza"), QStringLiteral("2=1/druga"),
                           QStringLiteral("3=1/trzecia")}));
    EXPECT_FALSE(QFileInfo::exists(JournalPath()));
    ctx->Release();
}

TEST_F(QueueJournal, FindsItsMessageWhereverTheFileHasIt) {
    {
        auto ctx = OpenWithThree();
        ASSERT_TRUE(ctx);
        TQueue* queue = ctx->Queue();
        MarkSent(*queue, 2, QStringLiteral("ok"));
        // A later change of the same message, once it is no longer unsent.
        queue->Message(2)->SetValue(QStringLiteral("Status"), QStringLiteral("ok, zapisana"));
        EXPECT_TRUE(queue->SaveFields(queue->Message(2), {QStringLiteral("Status")}).Ok);
        ctx->Release();
    }
    // The file was written in another order before the journal could be applied.
    auto sms = [](int i) {
        return QStringLiteral(
                   "<SMS Kraj=\"48\" Numer=\"60100000%1\" Bramka=\"Demo\" "
                   "Wyslany=\"0\"><Tresc>%1</Tresc></SMS>")
            .arg(i);
    };
    // Reorders the file to 3, 1, 2 without the journaled changes.
    TMessagesTestProfile::WriteFile(
        QueuePath(),
        (QStringLiteral("<SMSy>") + sms(3) + sms(1) + sms(2) + QStringLiteral("</SMSy>")).toUtf8());
    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    // Both lines land on message 2 even though it now sits third in the file.
    EXPECT_EQ(Sent(*ctx->Queue()), QStringList({QStringLiteral("3=0/"), QStringLiteral("1=0/"),
                                                QStringLiteral("2=1/ok, zapisana")}));
    ctx->Release();
}

// A caller may say where it last saw the record; a hint that does not point at it is ignored.
class QueueJournalHint : public QueueJournal, public ::testing::WithParamInterface<int> {};

TEST_P(QueueJournalHint, CountsOnlyWhereItPointsAtTheRecord) {
    {
        auto ctx = OpenWithThree();
        ASSERT_TRUE(ctx);
        TQueue* queue = ctx->Queue();
        QList<int> changed;
        // Records every position the queue announces for the change.
        QObject::connect(queue, &TQueue::MessageChanged, queue,
                         [&](int position) { changed.append(position); });
        TxdataNode* sms = queue->Message(2);
        sms->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
        EXPECT_TRUE(
            queue->SaveFields(sms, {QStringLiteral("Wyslany")}, TJournalKeep::Durable, GetParam())
                .Ok);
        // The announced position is 2 for every hint.
        EXPECT_EQ(changed, QList<int>({2}));
        // The program dies: only the journal holds the change.
        ctx->Release();
    }
    auto ctx = profile.Open<TQueue>();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(Sent(*ctx->Queue()), QStringList({QStringLiteral("1=0/"), QStringLiteral("2=1/"),
                                                QStringLiteral("3=0/")}));
    ctx->Release();
}

// 2 is the right position. 1 and 3 hold other records, and 0, 4, 99 and -1 point at no record.
INSTANTIATE_TEST_SUITE_P(Hints, QueueJournalHint, ::testing::Values(0, 2, 1, 3, 4, 99, -1));

TEST_F(QueueJournal, AMessageLeftOnItsWayIsBlockedAsUnknownAndOneWithAnOutcomeIsNot) {
    // The same crash is played out once with a plain file and once with an encrypted one.
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        log.Clear();
        {
            auto ctx = OpenWithThree();
            ASSERT_TRUE(ctx);
            TQueue* queue = ctx->Queue();
            // The three of the round before go.
            while (queue->Count() > 3)
                queue->Delete(queue->Message(1));
            if (encrypted)
                ctx->Index().SetSzyfruj(true);
            const QString inFlight = QLatin1String(kInFlightField);
            // 1 went out and its outcome was written; 2 was on its way when the program died.
            for (int i : {1, 2}) {
                queue->Message(i)->SetAttribute(inFlight, QStringLiteral("1"));
                ASSERT_TRUE(queue->SaveFields(queue->Message(i), {inFlight}).Ok);
            }
            // Message 1 clears its in-flight mark and gets an outcome. Written lines are carried
            // to the disk by the next durable one below.
            queue->Message(1)->SetAttribute(inFlight, QString());
            queue->Message(1)->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
            queue->Message(1)->SetValue(QStringLiteral("Status"), QStringLiteral("ok"));
            ASSERT_TRUE(
                queue
                    ->SaveFields(queue->Message(1),
                                 {inFlight, QStringLiteral("Wyslany"), QStringLiteral("Status")},
                                 TJournalKeep::Written)
                    .Ok);
            // The next durable line carries the written one to the disk with it.
            queue->Message(3)->SetValue(QStringLiteral("Status"), QStringLiteral("czeka"));
            ASSERT_TRUE(queue->SaveFields(queue->Message(3), {QStringLiteral("Status")}).Ok);
            // The index says how the file was written; the crash comes after it was kept.
            if (encrypted) {
                ASSERT_TRUE(
                    ctx->Index().Save(profile.DataDir() + QStringLiteral("zaszyfrowane.xml")));
            }
            ctx->Release();
        }
        auto ctx = profile.Open<TQueue>();
        ASSERT_TRUE(ctx);
        TQueue* queue = ctx->Queue();
        // Message 2, left in flight, is blocked and gets DeliveryUnknownStatus but stays unsent.
        // Message 1 keeps its outcome.
        EXPECT_EQ(Sent(*queue), QStringList({QStringLiteral("1=1/ok"),
                                             QStringLiteral("2=0/") + DeliveryUnknownStatus(),
                                             QStringLiteral("3=0/czeka")}));
        // Only the message without an outcome is blocked; message 1 reads an empty blocked value.
        EXPECT_EQ(queue->Message(2)->GetValue(QStringLiteral("NieWysylaj")), QStringLiteral("1"));
        EXPECT_EQ(queue->Message(1)->GetValue(QStringLiteral("NieWysylaj")), QString());
        // No in-flight mark survives the reopen on any of the three messages.
        for (int i = 1; i <= 3; ++i)
            EXPECT_FALSE(queue->Message(i)->HasAttribute(QLatin1String(kInFlightField)));
        // After the start's welcome line, which follows the load.
        const QStringList lines = Bare(log.Lines());
        // Exactly two lines: the welcome line and one line about message 2.
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        // The line names the message's position and its full number, country code first.
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("SMS #2 do 48601000002 zablokowany")))
            << lines[1].toStdString();
        // Settled on the disk: the next start has nothing to say.
        ctx->Release();
        // Opening again without a crash has only the welcome line to log, and the block on message
        // 2 is still in the file.
        log.Clear();
        auto again = profile.Open<TQueue>();
        ASSERT_TRUE(again);
        EXPECT_EQ(log.Lines().size(), 1) << log.Lines().join(u'\n').toStdString();
        EXPECT_EQ(again->Queue()->Message(2)->GetValue(QStringLiteral("NieWysylaj")),
                  QStringLiteral("1"));
        again->Release();
    }
}

// --- due time ----------------------------------------------------------------------------------

struct DueCase {
    const char* name;
    const char* record;
    bool due;
};

class MessageDueTable : public QueueFormats, public ::testing::WithParamInterface<DueCase> {};

TEST_P(MessageDueTable, FollowsTheProgramsTimer) {
    // Every case is judged against 12:30:00 on 2026-03-15.
    TTestClock clock(QDateTime(QDate(2026, 3, 15), QTime(12, 30, 0)));
    TScopedClock scoped(&clock);
    EXPECT_EQ(MessageDue(Record(GetParam().record).get()), GetParam().due);
}

// Without the timer flag a message is due whatever its date. Exactly now counts as due, and one
// second later in the seconds form does not. An unreadable or empty date or time leaves the
// message due. A child TerminData wins over the attribute.
const DueCase kDueCases[] = {
    {"NoTimer", R"(<SMS TerminTimer="0" TerminData="2099-01-01" TerminGodzina="12:00"/>)", true},
    {"TimerFlagMissing", R"(<SMS TerminData="2099-01-01" TerminGodzina="12:00"/>)", true},
    {"Yesterday", R"(<SMS TerminTimer="1" TerminData="2026-03-14" TerminGodzina="23:59"/>)", true},
    {"Tomorrow", R"(<SMS TerminTimer="1" TerminData="2026-03-16" TerminGodzina="00:00"/>)", false},
    {"ExactlyNow", R"(<SMS TerminTimer="1" TerminData="2026-03-15" TerminGodzina="12:30"/>)", true},
    {"AMinuteAhead", R"(<SMS TerminTimer="1" TerminData="2026-03-15" TerminGodzina="12:31"/>)",
     false},
    {"HourTypedWithASpace",
     R"(<SMS TerminTimer="1" TerminData="2026-03-15" TerminGodzina=" 9:05"/>)", true},
    {"WithSecondsInTheLocaleForm",
     R"(<SMS TerminTimer="1" TerminData="2026-03-15" TerminGodzina="12:30:01"/>)", false},
    {"UnreadableDate", R"(<SMS TerminTimer="1" TerminData="15.03.2099" TerminGodzina="12:00"/>)",
     true},
    {"UnreadableTime", R"(<SMS TerminTimer="1" TerminData="2099-03-15" TerminGodzina="25:99"/>)",
     true},
    {"EmptyDate", R"(<SMS TerminTimer="1" TerminGodzina="23:00"/>)", true},
    {"ChildElementWins",
     R"(<SMS TerminTimer="1" TerminData="2026-03-14" TerminGodzina="10:00"><TerminData>2026-03-16</TerminData></SMS>)",
     false},
};

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Cases, MessageDueTable, ::testing::ValuesIn(kDueCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AttemptCase {
    const char* name;
    const char* record;
    bool used;
};

class TimerAttemptTable : public ::testing::TestWithParam<AttemptCase> {};

// The table shows only a once-only message timed by the program's timer as using its attempt, when
// the count is nonzero or unreadable. A count of 0 or no count leaves it unused.
TEST_P(TimerAttemptTable, OnlyOnceOnlyTimedMessagesThatWereTried) {
    EXPECT_EQ(TimerAttemptUsed(Record(GetParam().record).get()), GetParam().used);
}

const AttemptCase kAttemptCases[] = {
    {"TriedOnce",
     R"(<SMS Termin="1" TerminTimer="1" TylkoRaz="1" TimerIloscProb="0"><TimerIloscProb>1</TimerIloscProb></SMS>)",
     true},
    {"NotTriedYet", R"(<SMS Termin="1" TerminTimer="1" TylkoRaz="1" TimerIloscProb="0"/>)", false},
    {"NoCount", R"(<SMS Termin="1" TerminTimer="1" TylkoRaz="1"/>)", false},
    {"RepeatedMessage", R"(<SMS Termin="1" TerminTimer="1" TylkoRaz="0" TimerIloscProb="7"/>)",
     false},
    {"GatewayTimed", R"(<SMS Termin="1" TerminTimer="0" TylkoRaz="1" TimerIloscProb="1"/>)", false},
    {"NotTimed", R"(<SMS Termin="0" TerminTimer="1" TylkoRaz="1" TimerIloscProb="1"/>)", false},
    {"UnreadableCount", R"(<SMS Termin="1" TerminTimer="1" TylkoRaz="1" TimerIloscProb="x"/>)",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TimerAttemptTable, ::testing::ValuesIn(kAttemptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- template expansion -----------------------------------------------------------------------

struct ExpandCase {
    const char* name;
    const char* templateText;
    bool encode;
    const char* expected;
};

// Values that hold markers, a value opening "[[", two fields that name each other, and a path
// below an element let the table check that values are inserted as text and never expanded again.
const char kExpandRecord[] =
    R"(<SMS Kraj="48" Numer="601234567" Nadawca="Jan Kowalski" Dodatkowe="[[Numer]]")"
    R"( Uzytkownik="[[Uzytkownik]]" Bramka="x[[">)"
    R"(<Tresc>Zapłać za ą-ę, 100% [[Tresc]]</Tresc>)"
    R"(<Hidden Temp="1"><Token>abc</Token></Hidden>)"
    R"(<A>[[B]]</A><B>[[A]]</B></SMS>)";

class ExpandTable : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTable, ExpandsEveryMarkerOnce) {
    const auto record = Record(kExpandRecord);
    const QString templateText = QString::fromUtf8(GetParam().templateText);
    const QString expected = QString::fromUtf8(GetParam().expected);
    // Both ways of expanding have to give the expected text.
    EXPECT_EQ(ExpandMessageTemplate(record.get(), templateText, GetParam().encode), expected);

    // Read once, the template fills the same for every message it serves.
    const TMessageTemplate once(templateText);
    // The encode flag maps to the Windows-1250 percent encoding; without it, nothing is encoded.
    const auto encoding =
        GetParam().encode ? TMessageTemplate::TEncoding::Cp1250 : TMessageTemplate::TEncoding::None;
    EXPECT_EQ(once.Fill(record.get(), encoding), expected);
    // Kraj changes after the template was read, so a Fill that reused earlier values would differ
    // from a fresh expansion.
    record->SetValue(QStringLiteral("Kraj"), QStringLiteral("49"), true);
    EXPECT_EQ(once.Fill(record.get(), encoding),
              ExpandMessageTemplate(record.get(), templateText, GetParam().encode));
}

// A marker is "[[name]]" or a path such as "[[Hidden/Token]]". EOL gives CRLF, a missing field
// gives empty text, and unmatched brackets stay as text. Encoding applies only to inserted values:
// letters and digits stay, and everything else becomes %XX in Windows-1250, while the template's
// own "ą" is left alone.
const ExpandCase kExpandCases[] = {
    {"NoMarkers", "a=1&b=[x]] ]", false, "a=1&b=[x]] ]"},
    {"Empty", "", false, ""},
    {"OneField", "to=[[Kraj]][[Numer]]", false, "to=48601234567"},
    {"EveryOccurrence", "[[Kraj]]-[[Kraj]]-[[Kraj]]", false, "48-48-48"},
    {"PathBelowAnElement", "t=[[Hidden/Token]]", false, "t=abc"},
    {"MissingFieldIsEmpty", "x=[[Brak]]&y=[[Hidden/Brak]]", false, "x=&y="},
    {"Eol", "a[[EOL]]b[[EOL]]", false, "a\r\nb\r\n"},
    {"EolAlone", "[[EOL]]", false, "\r\n"},
    {"MarkerBeforeEol", "[[Hidden/Token]][[EOL]]", false, "abc\r\n"},
    {"ClosingBeforeOpening", "]] [[Numer]] ]]", false, "]] 601234567 ]]"},
    {"SingleBracketsBesideAMarker", "a[b][[Kraj]]]c", false, "a[b]48]c"},
    {"MarkerThenABracket", "[[Kraj]]]", false, "48]"},
    {"OpeningWithoutClosing", "[[Numer [[EOL]] end", false, "[[Numer \r\n end"},
    {"OpeningWithoutClosingAfterAMarker", "[[Kraj]] [[Numer", false, "48 [[Numer"},
    {"ValueHoldingItsOwnMarker", "[[Tresc]]", false, "Zapłać za ą-ę, 100% [[Tresc]]"},
    {"ValueHoldingAnotherMarker", "d=[[Dodatkowe]]", false, "d=[[Numer]]"},
    {"ValuesReferringToEachOther", "[[A]]|[[B]]", false, "[[B]]|[[A]]"},
    {"SelfReferenceRepeated", "[[Uzytkownik]][[Uzytkownik]]", false,
     "[[Uzytkownik]][[Uzytkownik]]"},
    {"ValueOpeningAMarkerStaysText", "[[Bramka]]Numer]]", false, "x[[Numer]]"},
    {"EncodedSpaceAndPolishLetter", "n=[[Nadawca]]&t=ą", true, "n=Jan%20Kowalski&t=ą"},
    {"EncodedWindows1250", "[[Tresc]]", true,
     "Zap%B3a%E6%20za%20%B9%2D%EA%2C%20100%25%20%5B%5BTresc%5D%5D"},
    {"EncodedLettersAndDigitsStay", "[[Numer]]", true, "601234567"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTable, ::testing::ValuesIn(kExpandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExpandMessageTemplate, WithoutAMessageMarkersBecomeEmpty) {
    // Without a message every marker is replaced by empty text, in both ways of expanding.
    EXPECT_EQ(ExpandMessageTemplate(nullptr, QStringLiteral("a[[Numer]]b"), false),
              QStringLiteral("ab"));
    EXPECT_EQ(TMessageTemplate(QStringLiteral("a[[Numer]]b")).Fill(nullptr), QStringLiteral("ab"));
}

// --- queue list actions -----------------------------------------------------------------------

class QueueActions : public QueueFormats {
protected:
    // Records "1".."n"; the positions named in sent are marked sent the way the engine does.
    void Fill(int n, std::initializer_list<int> sent = {}) {
        for (int i = 1; i <= n; ++i) {
            TxdataNode* sms = queue.NewMessage();
            sms->SetAttribute(QStringLiteral("Wyslany"), QStringLiteral("0"));
            sms->SetAttribute(QStringLiteral("NieWysylaj"), QStringLiteral("0"));
            sms->SetValue(QStringLiteral("Tresc"), QString::number(i));
        }
        for (int position : sent) {
            queue.Message(position)->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
        }
    }

    void SetUp() override {
        QueueFormats::SetUp();
        // Counts Changed signals, so each test can check how many actions announced a change.
        QObject::connect(&queue, &TQueue::Changed, [this] { ++changes; });
        // Checks on every removal that the record is still in the queue, and collects its text in
        // removal order.
        QObject::connect(&queue, &TQueue::MessageAboutToBeRemoved,
                         [this](int, TxdataNode* message) {
                             // Still in the queue when the listeners hear about it.
                             EXPECT_GT(queue.PositionOf(message), 0);
                             removed << message->GetValue(QStringLiteral("Tresc"));
                         });
    }

    // A queue with no profile, so nothing here is read from or written to disk.
    TQueue queue;
    int changes = 0;
    QStringList removed;
    TCaptureLogSink log;
    TScopedLogSink scopedLog{&log};
    TScriptedPrompts prompts;
    TScopedPromptBoxes scopedPrompts{&prompts};
};

TEST_F(QueueActions, ToggleArchiveWritesAnAttribute) {
    Fill(1);
    TxdataNode* sms = queue.Message(1);
    // A child element would win over the attribute on reading, so it must not stay behind.
    sms->SetValue(QStringLiteral("Archiwizuj"), QStringLiteral("1"));
    // Toggling replaces the child value with the attribute, so both read "0" afterwards.
    ASSERT_TRUE(queue.ToggleArchive(sms));
    EXPECT_EQ(sms->GetValue(QStringLiteral("Archiwizuj")), QStringLiteral("0"));
    EXPECT_EQ(sms->Attribute(QStringLiteral("Archiwizuj")), QStringLiteral("0"));
    ASSERT_TRUE(queue.ToggleArchive(sms));
    EXPECT_EQ(sms->GetValue(QStringLiteral("Archiwizuj")), QStringLiteral("1"));
    // Each successful toggle announces one change.
    EXPECT_EQ(changes, 2);
}

TEST_F(QueueActions, ToggleBlockedBlocksARecordWithoutTheValue) {
    TxdataNode* sms = queue.NewMessage();
    const QStringList expected = {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")};
    for (const QString& value : expected) {
        // With no value the first toggle blocks ("1"), then unblocks ("0"), then blocks again.
        ASSERT_TRUE(queue.ToggleBlocked(sms));
        EXPECT_EQ(sms->Attribute(QStringLiteral("NieWysylaj")), value);
    }
    // An unknown value counts as not blocked, so the toggle gives "1".
    sms->SetAttribute(QStringLiteral("NieWysylaj"), QStringLiteral("x"));
    queue.ToggleBlocked(sms);
    EXPECT_EQ(sms->Attribute(QStringLiteral("NieWysylaj")), QStringLiteral("1"));
}

TEST_F(QueueActions, DuplicateAppendsACompleteCopy) {
    Fill(2, {1});
    TxdataNode* original = queue.Message(1);
    original->SetValue(QStringLiteral("Status"), QStringLiteral("Wysłano"));
    // The copy is appended as a new node at the end, with the same text, the sent mark included.
    TxdataNode* copy = queue.Duplicate(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(queue.PositionOf(copy), 3);
    EXPECT_EQ(copy->AsText(), original->AsText());
    EXPECT_EQ(copy->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    EXPECT_EQ(changes, 1);
}

TEST_F(QueueActions, MovesExchangeNeighboursAndKeepTheRecords) {
    Fill(3);
    TxdataNode* first = queue.Message(1);
    // MoveDown on the first record fails and MoveUp moves it one position toward the end. Only the
    // three successful moves count as changes.
    EXPECT_FALSE(queue.MoveDown(first));
    ASSERT_TRUE(queue.MoveUp(first));
    EXPECT_EQ(queue.PositionOf(first), 2);
    EXPECT_EQ(Texts(queue), Strings({"2", "1", "3"}));
    ASSERT_TRUE(queue.MoveUp(first));
    EXPECT_FALSE(queue.MoveUp(first));
    EXPECT_EQ(Texts(queue), Strings({"2", "3", "1"}));
    ASSERT_TRUE(queue.MoveDown(queue.Message(2)));
    EXPECT_EQ(Texts(queue), Strings({"3", "2", "1"}));
    EXPECT_EQ(queue.Message(3), first);
    EXPECT_EQ(changes, 3);

    // The written form follows the new order too.
    auto reread = TxdataNode::Create();
    reread->LoadFromString(queue.Root()->AsText());
    EXPECT_EQ(reread->Child(1)->GetValue(QStringLiteral("Tresc")), QStringLiteral("3"));
    EXPECT_EQ(reread->ChildCount(), 3);
}

TEST_F(QueueActions, DeleteTellsListenersFirst) {
    Fill(3);
    ASSERT_TRUE(queue.Delete(queue.Message(2)));
    EXPECT_EQ(removed, Strings({"2"}));
    EXPECT_EQ(Texts(queue), Strings({"1", "3"}));
    EXPECT_EQ(changes, 1);
}

// The archiving step passes the position it found a record at; a position that does not hold
// the record (or none) still takes that record and no other.
TEST_F(QueueActions, TakeTakesTheRecordWhateverPositionItIsGiven) {
    Fill(5);
    struct Case {
        int take;
        int hint;
    };
    // Cases take position 2 with the right hint, a wrong one and an out-of-range one, then
    // position 1 with hint 0. From "1".."5" that removes 2, 3, 4, then 1, leaving "5".
    for (const Case c : {Case{2, 2}, Case{2, 1}, Case{2, 9}, Case{1, 0}}) {
        TxdataNode* record = queue.Message(c.take);
        const QString text = record->GetValue(QStringLiteral("Tresc"));
        removed.clear();
        const std::unique_ptr<TxdataNode> taken = queue.Take(record, c.hint);
        ASSERT_EQ(taken.get(), record) << c.take << " " << c.hint;
        // The taken node is detached from the queue and belongs to the caller.
        EXPECT_EQ(taken->Parent(), nullptr);
        EXPECT_EQ(removed, QStringList{text});
    }
    EXPECT_EQ(Texts(queue), Strings({"5"}));
}

TEST_F(QueueActions, ActionsIgnoreRecordsOfOtherTrees) {
    Fill(1);
    // A node outside the queue's tree is refused by every action, and so is null, with no change
    // announced.
    const auto stranger = Record("<SMS Archiwizuj=\"1\"/>");
    EXPECT_FALSE(queue.ToggleArchive(stranger.get()));
    EXPECT_FALSE(queue.ToggleBlocked(stranger.get()));
    EXPECT_EQ(queue.Duplicate(stranger.get()), nullptr);
    EXPECT_FALSE(queue.MoveUp(stranger.get()));
    EXPECT_FALSE(queue.Delete(stranger.get()));
    EXPECT_FALSE(queue.Delete(nullptr));
    EXPECT_EQ(queue.Take(stranger.get()), nullptr);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(QueueActions, DeleteSentLogsPositionsFromTheLast) {
    Fill(5, {2, 4, 5});
    // Removes from the last position backwards, so the positions logged and the removal signals
    // run 5, 4, 2.
    EXPECT_EQ(queue.DeleteSent(), 3);
    EXPECT_EQ(Texts(queue), Strings({"1", "3"}));
    EXPECT_EQ(Bare(log.Lines()), Strings({"SMS #5 został skasowany", "SMS #4 został skasowany",
                                          "SMS #2 został skasowany"}));
    EXPECT_EQ(removed, Strings({"5", "4", "2"}));
    // The raw lines keep their stamp in front of the text.
    EXPECT_TRUE(log.Lines().first().startsWith(u'['));
}

TEST_F(QueueActions, DeleteAllAsksOnlyWhenThereIsSomething) {
    // An empty queue is not asked about and nothing is deleted.
    EXPECT_FALSE(queue.AskDeleteAll());
    EXPECT_TRUE(prompts.Calls().empty());

    Fill(2);
    // Answering no keeps both records after one prompt with this text and title.
    prompts.AnswerNo();
    EXPECT_FALSE(queue.AskDeleteAll());
    EXPECT_EQ(queue.Count(), 2);
    ASSERT_EQ(prompts.Calls().size(), 1u);
    EXPECT_EQ(prompts.Calls()[0].Prompt,
              QStringLiteral("Czy na pewno chcesz skasować wszystkie wiadomości?"));
    EXPECT_EQ(prompts.Calls()[0].Title, QStringLiteral("Potwierdzenie"));

    // Answering yes removes both records, each announced before its removal.
    prompts.AnswerYes();
    EXPECT_TRUE(queue.AskDeleteAll());
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(removed.size(), 2);
    EXPECT_TRUE(prompts.Unexpected().empty());
}

TEST_F(QueueActions, AppendCopyTakesAnArchiveEntryAsItIs) {
    const auto entry = Record(
        R"(<SMS Kraj="48" Numer="1" Wyslany="0"><Wyslany>1</Wyslany><DataWyslania>x</DataWyslania></SMS>)");
    // The copy keeps both the attribute Wyslany="0" and the child values as they were, including
    // the sent mark.
    TxdataNode* copy = queue.AppendCopy(entry.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->AsText(), entry->AsText());
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(changes, 1);
}

}  // namespace

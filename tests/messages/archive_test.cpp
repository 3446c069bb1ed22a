/*
 * Covers four areas: the archiving step that empties sent messages from the queue into the
 * archive, the archive tree and its list rows, the statistics counters kept under the
 * configuration's Stats node, and the texts of the statistics windows. The Formats fixture fixes
 * the date and time formats, so stamps are written and read as "yyyy-MM-dd HH:mm:ss". Archiving
 * opens a temporary profile with a queue and an archive and captures log lines and prompt answers.
 * Statistics attaches counters to a configuration whose switch is on and stamps them from a test
 * clock.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include "MessagesTestProfile.h"
#include "messages/Archive.h"
#include "messages/ArchiveStatistics.h"
#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/Configuration.h"
#include "store/Log.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

QStringList Strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << S(text);
    return list;
}

QStringList Texts(const TxdataNode* root) {
    QStringList texts;
    for (const auto& child : root->Children())
        texts << child->GetValue(S("Tresc"));
    return texts;
}

// Keeps what follows the first "] ", which drops the log line's prefix; a line without it loses
// only its first character, since indexOf gives -1.
QStringList Bare(const QStringList& lines) {
    QStringList bare;
    for (const QString& line : lines)
        bare << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return bare;
}

// "1,50" or "1.50", as the locale writes it.
QString Decimal(const char* fixed) {
    // The averages are formatted with the current locale, so expected values are written with a
    // dot and converted here.
    return S(fixed).replace(u'.', QLocale().decimalPoint());
}

// The number ends in the text, so each message is told apart by its Tresc value in Texts(). Sent
// messages also get a Wyslany value of 1 and a status text, which the archiving step goes by.
void AddMessage(TQueue& queue, const QString& text, bool sent, bool archive) {
    TxdataNode* sms = queue.NewMessage();
    sms->SetAttribute(S("Kraj"), S("48"));
    sms->SetAttribute(S("Numer"), S("60000000") + text);
    sms->SetAttribute(S("Wyslany"), S("0"));
    sms->SetAttribute(S("Archiwizuj"), BoolToFlag(archive));
    sms->SetValue(S("Tresc"), text);
    if (sent) {
        sms->SetValue(S("Wyslany"), S("1"));
        sms->SetValue(S("Status"), S("Wysłano"));
    }
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override { SetLocaleFormats({S("yyyy-MM-dd"), S("HH:mm:ss")}); }
};

// --- archiving step ---------------------------------------------------------------------------

class Archiving : public Formats {
protected:
    // The log sink is installed before the profile opens, so Clear() drops whatever opening wrote
    // and the tests compare only the lines of their own step.
    void SetUp() override {
        Formats::SetUp();
        ctx = profile.Open<TQueue, TArchive>();
        ASSERT_TRUE(ctx);
        queue = ctx->Queue();
        archive = ctx->Archive();
        log.Clear();
    }

    QString ArchivePath() const { return profile.DataDir() + S("wyslane.xml"); }

    TMessagesTestProfile profile;
    std::unique_ptr<TProfileContext> ctx;
    TQueue* queue = nullptr;
    TArchive* archive = nullptr;
    TCaptureLogSink log;
    // Declared after the sink it points to, so this scope ends before the sink is destroyed; the
    // same holds for the prompt pair below.
    TScopedLogSink scopedLog{&log};
    TScriptedPrompts prompts;
    TScopedPromptBoxes scopedPrompts{&prompts};
};

// Only 4 is both sent and marked for the archive, so it is moved; 2 is sent but unmarked, so it is
// deleted; the unsent 1, 3 and 5 stay. The step walks from the end of the queue, so #4 is logged
// and removed before #2.
TEST_F(Archiving, MovesMarkedSentMessagesAndDeletesTheOtherSentOnes) {
    AddMessage(*queue, S("1"), false, true);
    AddMessage(*queue, S("2"), true, false);
    AddMessage(*queue, S("3"), false, false);
    AddMessage(*queue, S("4"), true, true);
    AddMessage(*queue, S("5"), false, false);
    // Taken before the step, to check afterwards that the moved entry differs from the queued one
    // only by its archive id.
    const QString fourth = queue->Message(4)->AsText();
    QStringList removed;
    QObject::connect(queue, &TQueue::MessageAboutToBeRemoved,
                     [&](int, TxdataNode* m) { removed << m->GetValue(S("Tresc")); });

    const TArchivingResult result = ArchiveSentMessages(*queue, *archive);
    EXPECT_EQ(result.Archived, 1);
    EXPECT_EQ(result.Deleted, 1);
    EXPECT_TRUE(result.ArchiveUsed);
    EXPECT_TRUE(result.Saved.Ok);
    EXPECT_EQ(Bare(log.Lines()),
              Strings({"SMS #4 został przeniesiony do archiwum", "SMS #2 został skasowany"}));
    EXPECT_EQ(removed, Strings({"4", "2"}));
    EXPECT_EQ(Texts(queue->Root()), Strings({"1", "3", "5"}));
    ASSERT_EQ(archive->Tree()->ChildCount(), 1);
    // Unchanged, with every field the run left on it, and named once for good.
    std::unique_ptr<TxdataNode> moved = archive->Tree()->Child(1)->Clone();
    // The moved entry gets a random (version 4, DCE variant) UUID in kArchiveIdField.
    const QUuid id = QUuid::fromString(moved->Attribute(QLatin1String(kArchiveIdField)));
    EXPECT_EQ(id.version(), QUuid::Random);
    EXPECT_EQ(id.variant(), QUuid::DCE);
    moved->SetAttribute(QLatin1String(kArchiveIdField), QString());
    EXPECT_EQ(moved->AsText(), fourth);

    // Releasing and reopening with only the archive shows that the step wrote the archive file.
    ctx->Release();
    auto reopened = profile.Open<TArchive>();
    EXPECT_EQ(Texts(reopened->Archive()->Tree()), Strings({"4"}));
}

// The old entry stays first, and moved entries are appended as the step reaches them from the end
// of the queue, so 3 comes before 1. Every message was sent, so the queue ends empty.
TEST_F(Archiving, AppendsInTheOrderOfTheStep) {
    TxdataNode* old = archive->Tree()->AddChild(S("SMS"));
    old->SetValue(S("Tresc"), S("stary"));
    AddMessage(*queue, S("1"), true, true);
    AddMessage(*queue, S("2"), true, false);
    AddMessage(*queue, S("3"), true, true);
    ArchiveSentMessages(*queue, *archive);
    EXPECT_EQ(Texts(archive->Tree()), Strings({"stary", "3", "1"}));
    EXPECT_EQ(queue->Count(), 0);
    EXPECT_EQ(Bare(log.Lines()),
              Strings({"SMS #3 został przeniesiony do archiwum", "SMS #2 został skasowany",
                       "SMS #1 został przeniesiony do archiwum"}));
}

// No message carries the archive flag, so the archive is never loaded and no file is created; the
// sent message is still deleted.
TEST_F(Archiving, WithoutArchiveFlagsTheArchiveIsNotTouched) {
    AddMessage(*queue, S("1"), true, false);
    AddMessage(*queue, S("2"), false, false);
    const TArchivingResult result = ArchiveSentMessages(*queue, *archive);
    EXPECT_FALSE(result.ArchiveUsed);
    EXPECT_FALSE(archive->IsLoaded());
    EXPECT_FALSE(QFileInfo::exists(ArchivePath()));
    EXPECT_EQ(Texts(queue->Root()), Strings({"2"}));
    EXPECT_EQ(Bare(log.Lines()), Strings({"SMS #1 został skasowany"}));
}

// A marked message, even if unsent, makes the step load and save the archive, which creates the
// file. Nothing is moved or logged and the message stays queued.
TEST_F(Archiving, AnUnsentMarkedMessageOpensAndSavesTheArchive) {
    AddMessage(*queue, S("1"), false, true);
    const TArchivingResult result = ArchiveSentMessages(*queue, *archive);
    EXPECT_TRUE(result.ArchiveUsed);
    EXPECT_EQ(result.Archived + result.Deleted, 0);
    EXPECT_TRUE(QFileInfo::exists(ArchivePath()));
    EXPECT_EQ(queue->Count(), 1);
    EXPECT_TRUE(log.Lines().isEmpty());
}

// Tree() hands out the same node to the window and to the step, so the deletion and the appended
// entry end up in one tree and one save keeps both.
TEST_F(Archiving, TheArchiveWindowAndARunShareOneTree) {
    TMessagesTestProfile::WriteFile(
        ArchivePath(), "<Wyslane><SMS><Tresc>a</Tresc></SMS><SMS><Tresc>b</Tresc></SMS></Wyslane>");
    // The window reads the archive and the user deletes an entry...
    TxdataNode* shown = archive->Tree();
    ASSERT_TRUE(archive->DeleteEntry(shown->Child(1)));
    // ...then a timer run ends while the window is still open.
    AddMessage(*queue, S("c"), true, true);
    ArchiveSentMessages(*queue, *archive);
    EXPECT_EQ(archive->Tree(), shown);
    EXPECT_EQ(Texts(shown), Strings({"b", "c"}));
    // Closing the window saves the same tree: nothing of either is lost.
    ASSERT_TRUE(archive->Save().Ok);
    ctx->Release();
    auto reopened = profile.Open<TArchive>();
    EXPECT_EQ(Texts(reopened->Archive()->Tree()), Strings({"b", "c"}));
}

// The closing tag does not match, so the file cannot be read. It is kept beside the archive with
// the ".uszkodzony" suffix and reported as one load problem, and the entry read before the error
// is carried on. After the save the reopened archive reads without problems.
TEST_F(Archiving, AnUnreadableArchiveIsKeptAsideAndContinued) {
    TMessagesTestProfile::WriteFile(ArchivePath(),
                                    "<Wyslane><SMS><Tresc>a</Tresc></SMS></Archiwum>");
    AddMessage(*queue, S("b"), true, true);
    ArchiveSentMessages(*queue, *archive);
    EXPECT_EQ(Texts(archive->Tree()), Strings({"a", "b"}));
    EXPECT_TRUE(QFileInfo::exists(ArchivePath() + S(".uszkodzony")));
    EXPECT_EQ(ctx->LoadProblems().size(), 1);
    ctx->Release();
    auto reopened = profile.Open<TArchive>();
    EXPECT_EQ(Texts(reopened->Archive()->Tree()), Strings({"a", "b"}));
    EXPECT_TRUE(reopened->LoadProblems().isEmpty());
}

// Close() saves a loaded archive and then unloads it, so Tree() gives null afterwards.
TEST_F(Archiving, ShutdownSavesALoadedArchive) {
    archive->Tree()->AddChild(S("SMS"))->SetValue(S("Tresc"), S("x"));
    ctx->Close();
    EXPECT_FALSE(archive->IsLoaded());
    EXPECT_EQ(archive->Tree(), nullptr);
    auto reopened = profile.Open<TArchive>();
    EXPECT_EQ(Texts(reopened->Archive()->Tree()), Strings({"x"}));
}

// Each case pins the stored order for one key; b and d share recipient 1 and keep their relative
// order. The entry with the unreadable date is also placed, rather than dropped.
TEST_F(Archiving, SortingReadsAttributesAndElements) {
    TMessagesTestProfile::WriteFile(ArchivePath(), R"(<Wyslane>
        <SMS Bramka="Plus" Numer="3"><Tresc>a</Tresc><DataWyslania>2026-01-02 10:00:00</DataWyslania></SMS>
        <SMS Bramka="Era" Numer="1"><Tresc>b</Tresc><DataWyslania>2026-01-03 09:00:00</DataWyslania></SMS>
        <SMS Bramka="Plus" Numer="2"><Tresc>c</Tresc><DataWyslania>2025-12-31 23:00:00</DataWyslania></SMS>
        <SMS Bramka="Orange" Numer="1"><Tresc>d</Tresc><DataWyslania>zepsuta</DataWyslania></SMS>
        </Wyslane>)");
    TxdataNode* root = archive->Tree();
    TxdataNode* first = root->Child(1);
    struct Case {
        TArchiveSort by;
        QStringList stored;
    };
    const Case cases[] = {
        // Descending in storage, so the list (newest at the top) shows the smallest first;
        // equal keys keep their order.
        {TArchiveSort::Recipient, Strings({"a", "c", "b", "d"})},
        {TArchiveSort::Gateway, Strings({"a", "c", "d", "b"})},
        {TArchiveSort::SentDate, Strings({"d", "c", "a", "b"})},
    };
    for (const Case& c : cases) {
        archive->Sort(c.by);
        EXPECT_EQ(Texts(root), c.stored);
    }
    // Sorting reorders the existing nodes under the same root instead of rebuilding the tree.
    EXPECT_EQ(first->Parent(), root);
}

// An empty archive returns false without asking. The answers are used in order: No keeps the entry
// and returns false, Yes clears it and returns true.
TEST_F(Archiving, DeleteAllAsksWhenThereIsSomething) {
    EXPECT_FALSE(archive->AskDeleteAll());
    EXPECT_TRUE(prompts.Calls().empty());
    archive->Tree()->AddChild(S("SMS"));
    prompts.AnswerNo().AnswerYes();
    EXPECT_FALSE(archive->AskDeleteAll());
    EXPECT_EQ(archive->Tree()->ChildCount(), 1);
    EXPECT_TRUE(archive->AskDeleteAll());
    EXPECT_EQ(archive->Tree()->ChildCount(), 0);
    EXPECT_EQ(prompts.Calls()[0].Prompt, S("Czy na pewno chcesz skasować wszystkie wiadomości?"));
    EXPECT_EQ(prompts.Calls()[0].Title, S("Potwierdzenie"));
}

// Rows come newest first, which is reverse storage order, and Number is the 1-based storage
// position. KrotkiKontakt with a limit of 16 cuts "Bardzo długa nazwa kontaktu" to its first 16
// characters, "Bardzo długa naz", and appends "..". The gateway "era" finds the catalogue's Era
// element and shows its Opis; an unknown gateway gives an empty text, and an entry without a
// contact shows country plus number.
TEST(ArchiveList, NewestFirstWithContactNamesAndGatewayDescriptions) {
    TKonfiguracja config;
    config.Root()->LoadFromString(
        S("<Konfiguracja KrotkiKontakt=\"1\" KrotkiKontaktLimit=\"16\"><Kontakty>"
          "<Kontakt Kraj=\"48\" Nazwa=\"Bardzo długa nazwa kontaktu\" Numer=\"1\"/>"
          "</Kontakty></Konfiguracja>"));
    TContacts contacts;
    contacts.Attach(config);
    auto catalogue = TxdataNode::Create();
    catalogue->LoadFromString(S("<Bramki><Era Opis=\"Era Omnix\"/></Bramki>"));
    auto archive = TxdataNode::Create();
    archive->LoadFromString(
        S("<Wyslane><SMS Kraj=\"48\" Numer=\"1\" Bramka=\"era\" Uzytkownik=\"jan\">"
          "<DataWyslania>2026-01-01 10:00:00</DataWyslania></SMS>"
          "<SMS Kraj=\"48\" Numer=\"2\" Bramka=\"Nieznana\"/><SMS Kraj=\"49\" "
          "Numer=\"1\"/></Wyslane>"));

    const std::vector<TArchiveRow> rows =
        ArchiveListRows(archive.get(), &contacts, catalogue.get());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Number, 3);
    EXPECT_EQ(rows[0].Recipient, S("491"));
    EXPECT_EQ(rows[1].Number, 2);
    EXPECT_EQ(rows[1].Recipient, S("482"));
    EXPECT_EQ(rows[1].Gateway, QString());
    EXPECT_EQ(rows[2].Number, 1);
    EXPECT_EQ(rows[2].Recipient, S("Bardzo długa naz.."));
    EXPECT_EQ(rows[2].Gateway, S("Era Omnix"));
    EXPECT_EQ(rows[2].User, S("jan"));
    EXPECT_EQ(rows[2].SentAt, S("2026-01-01 10:00:00"));
    // Entry points at the archive node itself, Child(1) being the first in storage.
    EXPECT_EQ(rows[2].Entry, archive->Child(1));
    EXPECT_TRUE(ArchiveListRows(nullptr, nullptr, nullptr).empty());
}

// --- statistics counters ----------------------------------------------------------------------

class Statistics : public Formats {
protected:
    // The switch is set before Attach, so every count in these tests is made.
    void SetUp() override {
        Formats::SetUp();
        config.SetConfigBool(S("Statystyki"), true);
        stats.Attach(config);
    }

    // The clock is set first, because CountSent stamps and files the message by the clock's time.
    void SendAt(const QDateTime& when, const char* country, const char* number,
                const char* gateway = "Era") {
        clock.Set(when);
        auto sms = TxdataNode::Create(S("SMS"));
        sms->SetAttribute(S("Kraj"), S(country));
        sms->SetAttribute(S("Numer"), S(number));
        sms->SetAttribute(S("Bramka"), S(gateway));
        stats.CountSent(sms.get());
    }

    QString Value(const char* path) const { return stats.Stats()->GetValue(S(path)); }

    TKonfiguracja config;
    TStatistics stats;
    TTestClock clock;
    TScopedClock scopedClock{&clock};
    TScriptedPrompts prompts;
    TScopedPromptBoxes scopedPrompts{&prompts};
};

// The total keeps the count L, the first stamp U and the latest stamp M. Each period keeps only
// its count; 31 December 2004 falls in ISO week 53 of 2004. The recipient subtree is named by the
// number and keeps Kraj and Numer; the gateway subtree is named by the gateway.
TEST_F(Statistics, FirstMessageOnTheLastDayOf2004) {
    SendAt(QDateTime(QDate(2004, 12, 31), QTime(18, 0)), "48", "601234567");
    struct Expect {
        const char* path;
        const char* value;
    };
    for (const Expect& e : {
             Expect{"Wyslane/Razem/L", "1"},
             Expect{"Wyslane/Razem/U", "2004-12-31 18:00:00"},
             Expect{"Wyslane/Razem/M", "2004-12-31 18:00:00"},
             Expect{"Wyslane/Razem/Lata/2004/L", "1"},
             Expect{"Wyslane/Razem/Lata/2004/Miesiace/12/L", "1"},
             Expect{"Wyslane/Razem/Lata/2004/Miesiace/12/Dni/31/L", "1"},
             Expect{"Wyslane/Razem/Lata/2004/Tygodnie/53/L", "1"},
             // Period counters have the count only.
             Expect{"Wyslane/Razem/Lata/2004/U", ""},
             Expect{"Wyslane/Razem/Lata/2004/M", ""},
             Expect{"Wyslane/Numery/601234567/Kraj", "48"},
             Expect{"Wyslane/Numery/601234567/Numer", "601234567"},
             Expect{"Wyslane/Numery/601234567/L", "1"},
             Expect{"Wyslane/Numery/601234567/Lata/2004/Tygodnie/53/L", "1"},
             Expect{"Wyslane/Bramki/Era/L", "1"},
             Expect{"Wyslane/Bramki/Era/Lata/2004/Miesiace/12/Dni/31/L", "1"},
         }) {
        EXPECT_EQ(Value(e.path), S(e.value)) << e.path;
    }
}

// 1 to 3 January 2027 belong to ISO week 53 but are filed under the year 2027, so that year's week
// 53 counts 2 while 2026's week 53 counts only the 31 December message. Totals and the recipient
// subtree carry identical counters, so each path is checked under both.
TEST_F(Statistics, PeriodsFollowTheCalendarAcrossBoundaries) {
    SendAt(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), "48", "1");  // Thursday, week 53
    SendAt(QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1)), "48", "1");       // Friday, week 53
    SendAt(QDateTime(QDate(2027, 1, 3), QTime(12, 0)), "48", "1");         // Sunday, week 53
    SendAt(QDateTime(QDate(2027, 1, 4), QTime(12, 0)), "48", "1");         // Monday, week 1
    SendAt(QDateTime(QDate(2027, 2, 1), QTime(12, 0)), "48", "1");         // week 5
    struct Expect {
        const char* path;
        const char* value;
    };
    for (const Expect& e : {
             Expect{"L", "5"},
             Expect{"U", "2026-12-31 23:59:59"},
             Expect{"M", "2027-02-01 12:00:00"},
             Expect{"Lata/2026/L", "1"},
             Expect{"Lata/2026/Tygodnie/53/L", "1"},
             Expect{"Lata/2026/Miesiace/12/Dni/31/L", "1"},
             Expect{"Lata/2027/L", "4"},
             // The week is the ISO week of the date, filed under the date's calendar year.
             Expect{"Lata/2027/Tygodnie/53/L", "2"},
             Expect{"Lata/2027/Tygodnie/1/L", "1"},
             Expect{"Lata/2027/Tygodnie/5/L", "1"},
             Expect{"Lata/2027/Miesiace/1/L", "3"},
             Expect{"Lata/2027/Miesiace/1/Dni/1/L", "1"},
             Expect{"Lata/2027/Miesiace/1/Dni/3/L", "1"},
             Expect{"Lata/2027/Miesiace/2/L", "1"},
             Expect{"Lata/2027/Miesiace/2/Dni/1/L", "1"},
         }) {
        EXPECT_EQ(Value((std::string("Wyslane/Razem/") + e.path).c_str()), S(e.value)) << e.path;
        EXPECT_EQ(Value((std::string("Wyslane/Numery/1/") + e.path).c_str()), S(e.value)) << e.path;
    }
}

// 4 + 1 = 5 in the Napisane tree; 4 May 2026 is in ISO week 19, and the Wyslane tree is not
// created.
TEST_F(Statistics, CountWrittenAddsItsAmount) {
    clock.Set(QDateTime(QDate(2026, 5, 4), QTime(8, 0)));
    stats.CountWritten(4);
    stats.CountWritten(1);
    EXPECT_EQ(Value("Napisane/Razem/L"), S("5"));
    EXPECT_EQ(Value("Napisane/Razem/Lata/2026/Tygodnie/19/L"), S("5"));
    EXPECT_EQ(Value("Napisane/Razem/Lata/2026/Miesiace/5/Dni/4/L"), S("5"));
    EXPECT_EQ(Value("Wyslane/Razem/L"), QString());
}

// Once the switch is off, neither kind of count creates any node.
TEST_F(Statistics, NothingMovesWhileSwitchedOff) {
    config.SetConfigBool(S("Statystyki"), false);
    SendAt(QDateTime(QDate(2026, 5, 4), QTime(8, 0)), "48", "1");
    stats.CountWritten(3);
    EXPECT_EQ(stats.Stats()->ChildCount(), 0);
}

// The second send reuses the node of 601234567 and leaves Kraj at 49, so queries for 48 find
// nothing: the count is 0 and the last stamp is "b/d". An empty country or number also gives 0.
TEST_F(Statistics, RecipientIsNamedByTheNumberAndMatchedByBothValues) {
    SendAt(QDateTime(QDate(2026, 5, 4), QTime(8, 0)), "48", "601234567");
    SendAt(QDateTime(QDate(2026, 5, 5), QTime(9, 30)), "49", "601234567");
    EXPECT_EQ(stats.Stats()->FindNode(S("Wyslane/Numery"))->ChildCount(), 1);
    EXPECT_EQ(stats.SentToCount(S("49"), S("601234567")), 2);
    EXPECT_EQ(stats.LastSentTo(S("49"), S("601234567")), S("2026-05-05 09:30:00"));
    EXPECT_EQ(stats.SentToCount(S("48"), S("601234567")), 0);
    EXPECT_EQ(stats.LastSentTo(S("48"), S("601234567")), S("b/d"));
    EXPECT_EQ(stats.SentToCount(QString(), S("601234567")), 0);
    EXPECT_EQ(stats.SentToCount(S("49"), QString()), 0);
    EXPECT_EQ(stats.LastSentTo(S("48"), S("700")), S("b/d"));
}

// Characters that cannot stand in an element name become '_', so "601 234/567" is stored as
// 601_234_567 and "Moja<bramka>" as Moja_bramka_; the original number stays in Numer. The send
// with an empty number and gateway counts in the total, yet the written tree still holds a single
// number and a single gateway.
TEST_F(Statistics, NamesThatCannotNameAnElementAreKeptReadable) {
    SendAt(QDateTime(QDate(2026, 5, 4), QTime(8, 0)), "48", "601 234/567", "Moja<bramka>");
    SendAt(QDateTime(QDate(2026, 5, 4), QTime(9, 0)), "48", "", "");
    EXPECT_EQ(Value("Wyslane/Razem/L"), S("2"));
    EXPECT_EQ(stats.SentToCount(S("48"), S("601 234/567")), 1);
    EXPECT_EQ(Value("Wyslane/Bramki/Moja_bramka_/L"), S("1"));
    // The tree survives being written and read.
    auto reread = TxdataNode::Create();
    reread->LoadFromString(config.Root()->AsText());
    EXPECT_EQ(reread->GetValue(S("Stats/Wyslane/Numery/601_234_567/Numer")), S("601 234/567"));
    EXPECT_EQ(reread->FindNode(S("Stats/Wyslane/Numery"))->ChildCount(), 1);
    EXPECT_EQ(reread->FindNode(S("Stats/Wyslane/Bramki"))->ChildCount(), 1);
}

// A count that is not a number starts again at 1, while U keeps the first stamp.
TEST_F(Statistics, ACorruptCountStartsAgainFromZero) {
    SendAt(QDateTime(QDate(2026, 5, 4), QTime(8, 0)), "48", "1");
    stats.Stats()->FindNode(S("Wyslane/Razem/L"))->SetNodeValue(S("x"));
    SendAt(QDateTime(QDate(2026, 5, 4), QTime(9, 0)), "48", "1");
    EXPECT_EQ(Value("Wyslane/Razem/L"), S("1"));
    EXPECT_EQ(Value("Wyslane/Razem/U"), S("2026-05-04 08:00:00"));
}

// Counts as files may hold them, written by hand or by older versions, go on from their value.
TEST_F(Statistics, StoredCountsGoOnFromTheirValue) {
    // Leading zeros, surrounding spaces, a plus sign and negatives are read as numbers, and
    // 999999999 goes on to 1000000000. Trailing text, a decimal or an empty value starts again at
    // 1. Wyslane is deleted after each case so the next one starts fresh.
    struct Case {
        const char* stored;
        const char* next;
    };
    for (const Case& c : {Case{"7", "8"}, Case{"0012", "13"}, Case{" 7 ", "8"}, Case{"+7", "8"},
                          Case{"-3", "-2"}, Case{"999999999", "1000000000"},
                          Case{"2147483647x", "1"}, Case{"7.5", "1"}, Case{"", "1"}}) {
        SendAt(QDateTime(QDate(2026, 5, 4), QTime(8, 0)), "48", "1");
        stats.Stats()
            ->FindNode(S("Wyslane/Razem/Lata/2026/Miesiace/5/L"))
            ->SetNodeValue(S(c.stored));
        SendAt(QDateTime(QDate(2026, 5, 4), QTime(9, 0)), "48", "1");
        EXPECT_EQ(Value("Wyslane/Razem/Lata/2026/Miesiace/5/L"), S(c.next)) << c.stored;
        stats.Stats()->FindNode(S("Wyslane"))->Delete();
    }
}

// Switching off asks first. After No it returns true, the switch stays on and the data is kept;
// after Yes it returns false, the switch goes off and the counters are emptied, while the same
// Stats node stays the configuration root's last child. Switching on asks nothing and stores "1".
// Clear() empties without asking and also keeps the node.
TEST_F(Statistics, ClearingAndTheSwitch) {
    SendAt(QDateTime(QDate(2026, 5, 4), QTime(8, 0)), "48", "1");
    TxdataNode* root = config.Root();

    prompts.AnswerNo();
    EXPECT_TRUE(stats.SetCollecting(false));
    EXPECT_TRUE(config.ConfigBool(S("Statystyki")));
    EXPECT_EQ(stats.SentToCount(S("48"), S("1")), 1);
    ASSERT_EQ(prompts.Calls().size(), 1u);
    EXPECT_EQ(prompts.Calls()[0].Prompt,
              S("Odznaczenie tej opcji spowoduje skasowanie wszystkich\r\nzapisanych do tej pory "
                "statystyk. Czy chcesz kontynuować?"));
    EXPECT_EQ(prompts.Calls()[0].Title, S("Potwierdzenie"));

    prompts.AnswerYes();
    EXPECT_FALSE(stats.SetCollecting(false));
    EXPECT_FALSE(config.ConfigBool(S("Statystyki")));
    EXPECT_EQ(stats.SentToCount(S("48"), S("1")), 0);
    EXPECT_EQ(stats.Stats()->ChildCount(), 0);
    EXPECT_EQ(root->Child(root->ChildCount()), stats.Stats());
    EXPECT_EQ(root->FindChild(S("Stats")), stats.Stats());

    EXPECT_TRUE(stats.SetCollecting(true));
    EXPECT_EQ(config.ConfigString(S("Statystyki")), S("1"));
    EXPECT_EQ(prompts.Calls().size(), 2u);

    SendAt(QDateTime(QDate(2026, 5, 6), QTime(8, 0)), "48", "1");
    stats.Clear();
    EXPECT_EQ(stats.Stats()->ChildCount(), 0);
    EXPECT_EQ(root->FindChild(S("Stats")), stats.Stats());
}

// A count put off is made at the moment it was put off, before anything can read the counters.
TEST_F(Statistics, ACountPutOffIsMadeAsItWasBeforeTheCountersAreRead) {
    const TxdataNode* root = config.Root();
    // CountSentLater takes the stamp from the clock now and delays the count, so Stats/Wyslane
    // stays absent until something reads the counters. Reading on 5 May makes the count, stamped 4
    // May.
    auto later = [this](const QDateTime& when, const char* number) {
        clock.Set(when);
        auto sms = TxdataNode::Create(S("SMS"));
        sms->SetAttribute(S("Kraj"), S("48"));
        sms->SetAttribute(S("Numer"), S(number));
        sms->SetAttribute(S("Bramka"), S("Era"));
        stats.CountSentLater(sms.get());
    };
    later(QDateTime(QDate(2026, 5, 4), QTime(8, 0)), "1");
    EXPECT_EQ(root->FindNode(S("Stats/Wyslane")), nullptr);
    clock.Set(QDateTime(QDate(2026, 5, 5), QTime(9, 0)));
    EXPECT_EQ(stats.SentToCount(S("48"), S("1")), 1);
    EXPECT_EQ(stats.LastSentTo(S("48"), S("1")), S("2026-05-04 08:00:00"));
    EXPECT_EQ(Value("Wyslane/Razem/Lata/2026/Miesiace/5/Dni/4/L"), S("1"));

    // A second one makes the first; the latest stamp is the later message's.
    later(QDateTime(QDate(2026, 5, 6), QTime(10, 0)), "2");
    later(QDateTime(QDate(2026, 5, 7), QTime(11, 0)), "2");
    EXPECT_EQ(root->GetValue(S("Stats/Wyslane/Razem/L")), S("2"));
    stats.Settle();
    EXPECT_EQ(root->GetValue(S("Stats/Wyslane/Razem/L")), S("3"));
    EXPECT_EQ(Value("Wyslane/Razem/M"), S("2026-05-07 11:00:00"));
    EXPECT_EQ(stats.SentToCount(S("48"), S("2")), 2);

    // Clearing discards a count still waiting with the rest.
    later(QDateTime(QDate(2026, 5, 8), QTime(12, 0)), "3");
    stats.Clear();
    EXPECT_EQ(stats.Stats()->ChildCount(), 0);
    EXPECT_EQ(stats.SentToCount(S("48"), S("3")), 0);

    // Nothing is put off while switched off.
    config.SetConfigBool(S("Statystyki"), false);
    later(QDateTime(QDate(2026, 5, 9), QTime(12, 0)), "4");
    EXPECT_EQ(stats.Stats()->ChildCount(), 0);
}

// Saving the configuration makes the pending count with nobody reading the statistics. The second
// pending count is made when the context closes at the end of the scope, so the reopened profile
// holds 2.
TEST(StatisticsProfile, ACountPutOffGoesIntoEverySave) {
    SetLocaleFormats({S("yyyy-MM-dd"), S("HH:mm:ss")});
    TTestClock clock(QDateTime(QDate(2026, 5, 4), QTime(8, 0)));
    TScopedClock scoped(&clock);
    TMessagesTestProfile profile;
    auto sms = TxdataNode::Create(S("SMS"));
    sms->SetAttribute(S("Kraj"), S("48"));
    sms->SetAttribute(S("Numer"), S("600100200"));
    {
        auto ctx = profile.Open<TStatistics>();
        ASSERT_TRUE(ctx);
        ctx->Statistics()->CountSentLater(sms.get());
        ASSERT_TRUE(
            ctx->Configuration().SaveConfig(ctx->Paths().ConfigPath, ctx->Index(), nullptr));
        // Made for the save, without anybody reading the statistics.
        EXPECT_EQ(ctx->Configuration().Root()->GetValue(S("Stats/Wyslane/Razem/L")), S("1"));
        // And when the profile closes.
        ctx->Statistics()->CountSentLater(sms.get());
    }
    auto ctx = profile.Open<TStatistics>();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->Configuration().Root()->GetValue(S("Stats/Wyslane/Razem/L")), S("2"));
}

// A new profile collects by default, and the written count is saved with the configuration when
// the context closes.
TEST(StatisticsProfile, LivesInTheConfigurationAcrossSessions) {
    SetLocaleFormats({S("yyyy-MM-dd"), S("HH:mm:ss")});
    TTestClock clock(QDateTime(QDate(2026, 5, 4), QTime(8, 0)));
    TScopedClock scoped(&clock);
    TMessagesTestProfile profile;
    {
        auto ctx = profile.Open<TStatistics>();
        ASSERT_TRUE(ctx);
        // A new profile collects by default.
        EXPECT_TRUE(ctx->Statistics()->Collecting());
        ctx->Statistics()->CountWritten(2);
    }
    auto ctx = profile.Open<TStatistics>();
    EXPECT_EQ(ctx->Statistics()->Stats()->GetValue(S("Napisane/Razem/L")), S("2"));
}

// --- statistics texts -------------------------------------------------------------------------

TEST(GeneralStatistics, WithoutAStartDate) {
    // Without a U stamp the start shows "b/d" and the average "0", and the lines end with the
    // tab-separated table header; a null Stats node gives "b/d" as well.
    SetLocaleFormats({S("yyyy-MM-dd"), S("HH:mm:ss")});
    auto stats = TxdataNode::Create(S("Stats"));
    const TGeneralStatistics result = ComputeGeneralStatistics(stats.get(), nullptr, QDateTime());
    EXPECT_EQ(result.Since, S("b/d"));
    EXPECT_EQ(result.Sent, 0);
    EXPECT_EQ(result.Average, S("0"));
    EXPECT_TRUE(result.Recipients.empty());
    EXPECT_EQ(result.Lines(),
              Strings({"Statystyki od: b/d", "Wysłane wiadomości: 0", "Średnio wiadomości/dzień: 0",
                       "Odbiorca\tIlość wiadomości"}));
    EXPECT_EQ(ComputeGeneralStatistics(nullptr, nullptr, QDateTime()).Since, S("b/d"));
}

// A started day counts as a whole, so 1 May 10:00 to 4 May 11:00 makes 4 days and 7 / 4 = 1.75.
// Recipients go most first; a number found in the contacts shows as the name with country and
// number, others by their element name.
TEST(GeneralStatistics, AverageAndRecipientsMostFirst) {
    SetLocaleFormats({S("yyyy-MM-dd"), S("HH:mm:ss")});
    TKonfiguracja config;
    config.Root()->LoadFromString(
        S("<Konfiguracja><Kontakty><Kontakt Kraj=\"48\" Nazwa=\"Ola\" Numer=\"602\"/></Kontakty>"
          "<Stats><Wyslane><Razem><L>7</L><U>2026-05-01 10:00:00</U></Razem><Numery>"
          "<n601 Kraj=\"48\" Numer=\"601\"><L>2</L></n601>"
          "<n602 Kraj=\"48\" Numer=\"602\"><L>4</L></n602>"
          "<n603 Kraj=\"49\" Numer=\"603\"><L>1</L></n603>"
          "</Numery></Wyslane></Stats></Konfiguracja>"));
    TContacts contacts;
    contacts.Attach(config);
    TxdataNode* stats = config.Root()->FindChild(S("Stats"));
    // Three whole days and a bit since the start: 7 / 4.
    const TGeneralStatistics result =
        ComputeGeneralStatistics(stats, &contacts, QDateTime(QDate(2026, 5, 4), QTime(11, 0)));
    EXPECT_EQ(result.Since, S("2026-05-01 10:00:00"));
    EXPECT_EQ(result.Sent, 7);
    EXPECT_EQ(result.Average, Decimal("1.75"));
    ASSERT_EQ(result.Recipients.size(), 3u);
    EXPECT_EQ(result.Recipients[0], std::make_pair(S("Ola (48602)"), S("4")));
    EXPECT_EQ(result.Recipients[1], std::make_pair(S("n601"), S("2")));
    EXPECT_EQ(result.Recipients[2], std::make_pair(S("n603"), S("1")));
    // The window sorts the counters in the tree itself.
    EXPECT_EQ(stats->FindNode(S("Wyslane/Numery"))->Child(1)->Name(), S("n602"));
}

// 1 January 00:00 to 2 January 01:00 is two started days, so 3 / 2 = 1.50, written with the Polish
// comma; the previous default locale is restored afterwards.
TEST(GeneralStatistics, AverageUsesTheLocalesDecimalSeparator) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    EXPECT_EQ(AveragePerDay(3, QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                            QDateTime(QDate(2026, 1, 2), QTime(1, 0))),
              S("1,50"));
    QLocale::setDefault(previous);
}

class ArchiveStatisticsTest : public Formats {
protected:
    // Every entry gets country 48, so recipients show as "48" followed by the number.
    std::unique_ptr<TxdataNode> Archive(
        std::initializer_list<std::pair<const char*, const char*>> entries) {
        auto root = TxdataNode::Create(S("Wyslane"));
        for (const auto& [number, sentAt] : entries) {
            TxdataNode* sms = root->AddChild(S("SMS"));
            sms->SetAttribute(S("Kraj"), S("48"));
            sms->SetAttribute(S("Numer"), S(number));
            sms->SetValue(S("DataWyslania"), S(sentAt));
        }
        return root;
    }

    const QDateTime now{QDate(2026, 5, 4), QTime(15, 0)};
};

// An empty archive averages 0.00 with two decimals, and both top lists read "0".
TEST_F(ArchiveStatisticsTest, EmptyArchive) {
    const auto archive = Archive({});
    const TArchiveStatistics result =
        ComputeArchiveStatistics(archive.get(), nullptr, S("Ogólny"), now);
    EXPECT_EQ(result.Caption, S("Statystyki dla profilu 'Ogólny'"));
    EXPECT_EQ(result.Count, 0);
    EXPECT_EQ(result.Average, Decimal("0.00"));
    EXPECT_EQ(result.TopDaysText(), S("0"));
    EXPECT_EQ(result.TopRecipientsText(), S("0"));
    EXPECT_EQ(result.Lines(),
              (QStringList{S("Statystyki dla profilu 'Ogólny'"), S("Wiadomości w archiwum: 0"),
                           S("Średnio wiadomości/dzień: ") + Decimal("0.00"),
                           S("Najwięcej w dniach:"), S("0"), S("Najwięcej do:"), S("0")}));
}

// The days are counted from the oldest entry to now, inclusive, so today alone gives 3 / 1; two
// messages to 1 take the plural word and one to 2 the singular.
TEST_F(ArchiveStatisticsTest, AllFromTodayAverageTheirNumber) {
    const auto archive = Archive(
        {{"1", "2026-05-04 08:00:00"}, {"2", "2026-05-04 09:00:00"}, {"1", "2026-05-04 10:00:00"}});
    const TArchiveStatistics result = ComputeArchiveStatistics(archive.get(), nullptr, S("P"), now);
    EXPECT_EQ(result.Count, 3);
    EXPECT_EQ(result.Average, Decimal("3.00"));
    EXPECT_EQ(result.TopDays, Strings({"2026-05-04 - 3 wiadomości"}));
    EXPECT_EQ(result.TopRecipients, Strings({"481 - 2 wiadomości", "482 - 1 wiadomość"}));
}

// Yesterday through today is two days, so 3 / 2 = 1.50.
TEST_F(ArchiveStatisticsTest, OnlyYesterdayHalvesIt) {
    const auto archive = Archive(
        {{"1", "2026-05-03 23:00:00"}, {"2", "2026-05-03 22:00:00"}, {"3", "2026-05-03 21:00:00"}});
    const TArchiveStatistics result = ComputeArchiveStatistics(archive.get(), nullptr, S("P"), now);
    EXPECT_EQ(result.Average, Decimal("1.50"));
}

// After 29 April's 5, four days have 2 each, and the two oldest of them are taken. Recipients list
// five: the contact number 5 with its name, then the three with 2, then 481, ahead of the other
// single recipients 486 and 487. The unreadable date still counts, making 14.
TEST_F(ArchiveStatisticsTest, TopListsWithWordsAndContacts) {
    TKonfiguracja config;
    config.Root()->LoadFromString(
        S("<Konfiguracja><Kontakty><Kontakt Kraj=\"48\" Nazwa=\"Ola\" Numer=\"5\"/>"
          "</Kontakty></Konfiguracja>"));
    TContacts contacts;
    contacts.Attach(config);
    const auto archive = Archive({
        {"1", "2026-05-01 08:00:00"},
        {"2", "2026-05-02 08:00:00"},
        {"2", "2026-05-02 09:00:00"},
        {"3", "2026-05-03 08:00:00"},
        {"3", "2026-05-03 09:00:00"},
        {"4", "2026-04-30 08:00:00"},
        {"4", "2026-04-30 09:00:00"},
        {"5", "2026-04-29 08:00:00"},
        {"5", "2026-04-29 09:00:00"},
        {"5", "2026-04-29 10:00:00"},
        {"5", "2026-04-29 11:00:00"},
        {"5", "2026-04-29 12:00:00"},
        {"6", "2026-05-04 08:00:00"},
        {"7", "nie data"},
    });
    const TArchiveStatistics result =
        ComputeArchiveStatistics(archive.get(), &contacts, S("P"), now);
    EXPECT_EQ(result.Count, 14);
    // Three busiest days; equal days are listed oldest first.
    EXPECT_EQ(result.TopDays, Strings({"2026-04-29 - 5 wiadomości", "2026-04-30 - 2 wiadomości",
                                       "2026-05-02 - 2 wiadomości"}));
    EXPECT_EQ(result.TopRecipients,
              Strings({"485 (Ola) - 5 wiadomości", "482 - 2 wiadomości", "483 - 2 wiadomości",
                       "484 - 2 wiadomości", "481 - 1 wiadomość"}));
    EXPECT_EQ(result.TopDaysText(), result.TopDays.join(S("\r\n")));
    // The unreadable date counts as 29 December 1899, which becomes the first day.
    const qint64 days = QDate(1899, 12, 29).daysTo(QDate(2026, 5, 4));
    EXPECT_EQ(
        result.Average,
        QString::number(14.0 / double(days + 1), 'f', 2).replace(u'.', QLocale().decimalPoint()));
}

// Only 1 takes the singular; 0, 2, 5, 11 and 21 all take the plural.
TEST(ArchiveStatisticsWords, OneMessageIsSingular) {
    EXPECT_EQ(MessagesWord(1), S("wiadomość"));
    for (int n : {0, 2, 5, 11, 21})
        EXPECT_EQ(MessagesWord(n), S("wiadomości")) << n;
}

}  // namespace

/*
 * Drives UpdateCounters through a fixture that keeps one state tree across calls, and checks the
 * counter texts, progress values, problems and change flags it returns. Update packs the gateway,
 * message and flags into a TCounterInput with a comma decimal separator. The first test clears the
 * state before each row so that every row is recomputed. Later tests rely on the values stored in
 * the state to show when a call has nothing to do, and on edit mode to cut the text to one SMS.
 */
#include "rules/Counters.h"

#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "xml/XmlNode.h"

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString Letters(qsizetype length) {
    return QString(length, QChar(u'x'));
}

TGatewayLimits Gateway(const char* limit) {
    TGatewayLimits g;
    g.Limit = QString::fromLatin1(limit);
    return g;
}

class CountersTest : public ::testing::Test {
protected:
    // The gateway is passed by pointer so that nullptr can mean no chosen gateway; m_state
    // persists between calls, which lets later calls compare against earlier ones.
    TCounters Update(const TGatewayLimits* gateway, const TMessageOptions& message,
                     bool editMode = false, bool manyRecipients = false) {
        TCounterInput input;
        input.Gateway = gateway;
        input.Message = message;
        input.EditMode = editMode;
        input.ManyRecipients = manyRecipients;
        input.DecimalSeparator = u',';
        return UpdateCounters(input, *m_state);
    }
    static TMessageOptions Text(const QString& text, bool numbering = false) {
        TMessageOptions m;
        m.Text = text;
        m.Numbering = numbering;
        return m;
    }

    std::unique_ptr<TxdataNode> m_state = TxdataNode::Create();
};

// One row of ShownValues: the inputs and every counter value the row expects back.
struct TCounterCase {
    const char* name;
    TGatewayLimits gateway;
    TMessageOptions message;
    QString smsCount;
    QString remaining;
    QString realSms;
    int progressMaximum;
    int progressPosition;
};

TMessageOptions Message(qsizetype length, bool numbering, const QString& sender = QString(),
                        bool flash = false, bool unicode = false) {
    TMessageOptions m;
    m.Text = Letters(length);
    m.Numbering = numbering;
    m.Sender = sender;
    m.Flash = flash;
    m.Unicode = unicode;
    return m;
}

// Takes a plain function pointer, so only capture-free lambdas convert to it, as in the rows
// below.
TGatewayLimits With(TGatewayLimits g, void (*change)(TGatewayLimits&)) {
    change(g);
    return g;
}

const QString kNoData = QStringLiteral("Rzeczywiste SMSy: brak danych");

QString Sms(int n) {
    return QStringLiteral("Ilość SMS: ") + QString::number(n);
}

QString Left(int n) {
    return QStringLiteral("Pozostało znaków: ") + QString::number(n);
}

}  // namespace

TEST_F(CountersTest, ShownValues) {
    const QString plenty = QStringLiteral("Pozostało znaków: duuuużooo");
    // Compression turns this into the nine-character alaMaKota, so the compressed row, with its
    // limit of 10, has one character left.
    TMessageOptions compressed = Text(QStringLiteral("ala ma kota"));
    compressed.Compression = true;
    // Worked rows: numbered 170 needs two parts of 155 after the five-character prefix 1/2 CR LF,
    // so 310 − 170 leaves 140 and the bar tops at 155. In flash, 100 characters need two
    // 70-character parts, leaving 40. In unicode numbered each part holds 65, and 130 − 100 = 30.
    // In sender counted, 155 + 10 exceeds 160, so two parts of 150 leave 300 − 155 = 145. Limit
    // with sender uses 100 and counts Jan, so 90 + 3 leaves 7.
    const TCounterCase cases[] = {
        {"numbered 170", Gateway("160"), Message(170, true), Sms(2), Left(140), kNoData, 155, 140},
        {"typical", Gateway("160"), Message(100, false), Sms(1), Left(60), kNoData, 160, 60},
        {"exactly one", Gateway("160"), Message(160, true), Sms(1), Left(0), kNoData, 160, 0},
        {"flash",
         With(Gateway("160"), [](TGatewayLimits& g) { g.FlashLimit = QStringLiteral("70"); }),
         Message(100, false, QString(), true), Sms(2), Left(40), kNoData, 70, 40},
        {"flash off",
         With(Gateway("160"), [](TGatewayLimits& g) { g.FlashLimit = QStringLiteral("70"); }),
         Message(100, false), Sms(1), Left(60), kNoData, 160, 60},
        {"unicode numbered",
         With(Gateway("160"), [](TGatewayLimits& g) { g.UnicodeLimit = QStringLiteral("70"); }),
         Message(100, true, QString(), false, true), Sms(2), Left(30), kNoData, 65, 30},
        {"sender counted", Gateway("160"), Message(155, false, QStringLiteral("0123456789")),
         Sms(2), Left(145), kNoData, 160, 145},
        {"sender not counted",
         With(Gateway("160"), [](TGatewayLimits& g) { g.NieLiczNadawcy = true; }),
         Message(155, false, QStringLiteral("0123456789")), Sms(1), Left(5), kNoData, 160, 5},
        {"limit with sender",
         With(Gateway("160"), [](TGatewayLimits& g) { g.LimitZNadawca = QStringLiteral("100"); }),
         Message(90, false, QStringLiteral("Jan")), Sms(1), Left(7), kNoData, 100, 7},
        {"limit characters",
         With(Gateway("160"),
              [](TGatewayLimits& g) {
                  // € lowers the limit to 70, so 69 letters plus € fill exactly one SMS; in the
                  // next row 71 characters need two parts of 70, leaving 69.
                  g.ZnakiLimitu = {{U("€"), QStringLiteral("70")}};
              }),
         Text(Letters(69) + U("€")), Sms(1), Left(0), kNoData, 70, 0},
        {"limit characters, two parts",
         With(Gateway("160"),
              [](TGatewayLimits& g) {
                  g.ZnakiLimitu = {{U("€"), QStringLiteral("70")}};
              }),
         Text(Letters(70) + U("€")), Sms(2), Left(69), kNoData, 70, 69},
        {"compressed", Gateway("10"), compressed, Sms(1), Left(1), kNoData, 10, 1},
        {"line breaks count twice", Gateway("10"), Text(QStringLiteral("a\r\nb\r\ncd")), Sms(1),
         Left(2), kNoData, 10, 2},
        {"no limit", Gateway("0"), Message(900, true), Sms(1), plenty, kNoData, 1, 0},
        {"negative limit", Gateway("-1"), Message(900, true), Sms(1), plenty, kNoData, 1, 0},
        {"typical real count",
         With(Gateway("160"),
              [](TGatewayLimits& g) { g.RzeczywistaIloscSMS = QStringLiteral("Typowa"); }),
         Message(170, true), Sms(2), Left(140), QStringLiteral("Rzeczywiste SMSy: 2"), 155, 140},
        {"Miasto Plusa",
         With(Gateway("640"),
              [](TGatewayLimits& g) { g.RzeczywistaIloscSMS = QStringLiteral("MiastoPlusa"); }),
         Message(133, false), Sms(1), Left(507), QStringLiteral("Rzeczywiste SMSy: 2"), 640, 507},
    };
    for (const TCounterCase& c : cases) {
        // Clearing the state makes each row a first call, so Changed must be true whatever the
        // previous row stored.
        m_state->Clear();
        const TCounters r = Update(&c.gateway, c.message);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(r.Changed);
        EXPECT_TRUE(r.HasGatewayCounters);
        EXPECT_EQ(r.SmsCount, c.smsCount);
        EXPECT_EQ(r.Remaining, c.remaining);
        EXPECT_EQ(r.RealSms, c.realSms);
        EXPECT_EQ(r.ProgressMaximum, c.progressMaximum);
        EXPECT_EQ(r.ProgressPosition, c.progressPosition);
        EXPECT_EQ(r.Problem, QString());
    }
}

TEST_F(CountersTest, UnreadableLimitShowsNoLimitAndNamesTheProblem) {
    const TGatewayLimits g = Gateway("sto");
    // A limit that does not parse is shown as no limit in the counters, while Problem quotes the
    // value.
    const TCounters r = Update(&g, Message(300, true));
    EXPECT_EQ(r.SmsCount, Sms(1));
    EXPECT_EQ(r.Remaining, QStringLiteral("Pozostało znaków: duuuużooo"));
    EXPECT_TRUE(r.Problem.contains(QStringLiteral("sto")));
}

TEST_F(CountersTest, MessageThatCannotBeCutShowsNoCountAndTheProblem) {
    const TGatewayLimits g = Gateway("10");
    // The 12-character sender alone exceeds the limit of 10, so no part can carry text: the count
    // shows a dash and Problem is set.
    TCounters r = Update(&g, Message(5, false, QStringLiteral("Jan Kowalski")));
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.SmsCount, QStringLiteral("Ilość SMS: -"));
    EXPECT_EQ(r.Remaining, Left(0));
    EXPECT_EQ(r.RealSms, kNoData);
    EXPECT_FALSE(r.Problem.isEmpty());

    const TGatewayLimits tiny = Gateway("5");
    // With a limit of 5, the numbered prefix 1/2 CR LF already takes five characters, so Problem
    // is expected to contain numerowanie.
    r = Update(&tiny, Message(6, true));
    EXPECT_EQ(r.SmsCount, QStringLiteral("Ilość SMS: -"));
    EXPECT_TRUE(r.Problem.contains(QStringLiteral("numerowanie")));
}

TEST_F(CountersTest, NoGatewayShowsOneSmsOnly) {
    const TCounters r = Update(nullptr, Message(500, true));
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.SmsCount, Sms(1));
    EXPECT_EQ(r.Remaining, QString());
    EXPECT_FALSE(r.HasGatewayCounters);
}

TEST_F(CountersTest, ManyRecipientsRecomputesNothing) {
    const TGatewayLimits g = Gateway("160");
    // In many-recipient mode the call is expected to leave the state tree untouched, so ChildCount
    // stays 0.
    const TCounters r = Update(&g, Message(500, true), false, true);
    EXPECT_FALSE(r.Changed);
    EXPECT_EQ(m_state->ChildCount(), 0);
}

TEST_F(CountersTest, UnchangedInputsChangeNothing) {
    const TGatewayLimits g = Gateway("160");
    const TMessageOptions m = Message(170, true, QStringLiteral("Jan"));
    // The first call stores the inputs it depends on as text values in the state; the checks below
    // show that lengths, not the texts themselves, are kept.
    ASSERT_TRUE(Update(&g, m).Changed);
    EXPECT_EQ(m_state->GetValue(QStringLiteral("OstatniDoWielu")), QStringLiteral("0"));
    EXPECT_EQ(m_state->GetValue(QStringLiteral("OstatniLimit")), QStringLiteral("160"));
    EXPECT_EQ(m_state->GetValue(QStringLiteral("OstatniNieLiczNadawcy")), QStringLiteral("0"));
    EXPECT_EQ(m_state->GetValue(QStringLiteral("OstatniaDlTresci")), QStringLiteral("170"));
    EXPECT_EQ(m_state->GetValue(QStringLiteral("OstatniaDlNadawcy")), QStringLiteral("3"));
    EXPECT_EQ(m_state->GetValue(QStringLiteral("OstatniNumeruj")), QStringLiteral("1"));

    // Another text of the same length, or another gateway with the same values: nothing to do.
    TMessageOptions same = m;
    same.Text = QString(170, QChar(u'y'));
    // The same length and the same gateway values count as no change, even though the text and the
    // gateway object differ.
    EXPECT_FALSE(Update(&g, same).Changed);
    const TGatewayLimits twin = Gateway("160");
    EXPECT_FALSE(Update(&twin, m).Changed);

    TMessageOptions changed = m;
    changed.Numbering = false;
    // Numbering, sender length and text length each trigger a recompute on their own.
    EXPECT_TRUE(Update(&g, changed).Changed);
    changed.Sender = QStringLiteral("Janek");
    EXPECT_TRUE(Update(&g, changed).Changed);
    changed.Text += u'x';
    EXPECT_TRUE(Update(&g, changed).Changed);

    // The window empties its state tree when "Wyślij do wielu" is switched on.
    m_state->Clear();
    // After Clear no stored values remain, so the next call must recompute.
    EXPECT_TRUE(Update(&g, changed).Changed);
}

TEST_F(CountersTest, GatewayChosenAgainAfterNoneIsShownAgain) {
    const TGatewayLimits g = Gateway("160");
    const TMessageOptions m = Message(170, true);
    ASSERT_TRUE(Update(&g, m).Changed);
    // Switching to no gateway is itself a change; choosing the gateway again must recompute and
    // show the two-part count again.
    ASSERT_TRUE(Update(nullptr, m).Changed);
    const TCounters r = Update(&g, m);
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.SmsCount, Sms(2));
}

TEST_F(CountersTest, RealCountOfAnotherGatewayWithTheSameLimitIsShown) {
    const TGatewayLimits plain = Gateway("160");
    TGatewayLimits typical = Gateway("160");
    typical.RzeczywistaIloscSMS = QStringLiteral("Typowa");
    const TMessageOptions m = Message(100, false);
    EXPECT_EQ(Update(&plain, m).RealSms, kNoData);
    // Both gateways share the limit of 160; only RzeczywistaIloscSMS differs, and that difference
    // alone must trigger a change.
    const TCounters r = Update(&typical, m);
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.RealSms, QStringLiteral("Rzeczywiste SMSy: 1"));
}

TEST_F(CountersTest, EditModeCutsTheTextToOneSms) {
    const TGatewayLimits g = Gateway("160");
    // Edit mode with a limit of 160 and the counted sender Jan allows 160 − 3 = 157 characters, so
    // the 200-letter text is cut to 157.
    TCounters r = Update(&g, Message(200, false, QStringLiteral("Jan")), true);
    EXPECT_EQ(r.MaxTextLength, 157);
    EXPECT_TRUE(r.TextCut);
    EXPECT_EQ(r.CutText, Letters(157));
    EXPECT_EQ(r.SmsCount, Sms(1));
    EXPECT_EQ(r.Remaining, Left(0));

    // The window puts the cut text in: nothing more to do, the maximum stays.
    r = Update(&g, Message(157, false, QStringLiteral("Jan")), true);
    // The cut text matches the stored length, so Changed is false, yet MaxTextLength still reports
    // 157.
    EXPECT_FALSE(r.Changed);
    EXPECT_FALSE(r.TextCut);
    EXPECT_EQ(r.MaxTextLength, 157);

    TGatewayLimits notCounted = Gateway("160");
    notCounted.NieLiczNadawcy = true;
    r = Update(&notCounted, Message(200, false, QStringLiteral("Jan")), true);
    // With the sender not counted, the full 160 is available.
    EXPECT_EQ(r.MaxTextLength, 160);
    EXPECT_EQ(r.CutText, Letters(160));

    // Outside edit mode nothing is cut.
    r = Update(&g, Message(200, false), false);
    // Zero means no maximum: outside edit mode the text is left as it is and counted in two parts.
    EXPECT_EQ(r.MaxTextLength, 0);
    EXPECT_FALSE(r.TextCut);
    EXPECT_EQ(r.SmsCount, Sms(2));
}

TEST_F(CountersTest, EditModeCutsTheRawTextAndCountsItCompressed) {
    const TGatewayLimits g = Gateway("10");
    TMessageOptions m = Text(QStringLiteral("ab cd ef gh ij"));
    m.Compression = true;
    // The cut keeps the first 10 raw characters, ab cd ef g, which compress to the seven
    // characters abCdEfG; 10 − 7 leaves 3, and the state stores 7.
    const TCounters r = Update(&g, m, true);
    EXPECT_TRUE(r.TextCut);
    EXPECT_EQ(r.CutText, QStringLiteral("ab cd ef g"));
    EXPECT_EQ(r.Remaining, Left(3));  // "abCdEfG"
    EXPECT_EQ(m_state->GetValue(QStringLiteral("OstatniaDlTresci")), QStringLiteral("7"));
}

TEST_F(CountersTest, EditModeWithoutRoomForTextDoesNotEmptyTheBox) {
    const TGatewayLimits g = Gateway("10");
    TCounters r = Update(&g, Message(30, false, QStringLiteral("Jan Kowalski")), true);
    // A sender longer than the limit leaves no room, and a zero maximum is reported instead of
    // cutting the text to nothing.
    EXPECT_EQ(r.MaxTextLength, 0);
    EXPECT_FALSE(r.TextCut);
    EXPECT_FALSE(r.Problem.isEmpty());

    const TGatewayLimits none = Gateway("0");
    // No limit also reports zero and cuts nothing, even for 3000 characters.
    r = Update(&none, Message(3000, false), true);
    EXPECT_EQ(r.MaxTextLength, 0);
    EXPECT_FALSE(r.TextCut);
}

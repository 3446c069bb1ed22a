/*
 * Unit tests for the pure text and gateway rules. They cover measuring text with a surrogate pair
 * as one character, editor line breaks, compression and Polish-letter replacement. They also cover
 * reading gateway values, the effective limit, the real SMS count, prefixes and part counts,
 * splitting, fill-up and composing the stored parts. Part counting is checked against known
 * numbers and against BruteForcePartCount, a slow reference that tries every count. Splitting is
 * checked against PartCount on random texts so that the two stay in step, and Unprefixed rejoins
 * split parts so that any lost or moved character shows.
 */
#include "rules/GatewayLimits.h"
#include "rules/MessageParts.h"
#include "rules/MessageText.h"

#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "xml/XmlNode.h"

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString Repeat(char16_t c, qsizetype count) {
    return QString(count, QChar(c));
}

// A text of the given length whose characters tell their position, so that a lost, doubled or
// reordered character shows.
QString Numbered(qsizetype length) {
    QString text;
    text.reserve(length);
    // Letters cycle from a to z, so a character's value reveals its position modulo 26.
    for (qsizetype i = 0; i < length; ++i)
        text += QChar(char16_t(u'a' + i % 26));
    return text;
}

const QString kCrLf = QStringLiteral("\r\n");

TGatewayLimits Gateway(const char* limit) {
    TGatewayLimits g;
    g.Limit = QString::fromLatin1(limit);
    return g;
}

// The text of the parts without their prefixes, joined again.
QString Unprefixed(const QStringList& parts, bool numbered) {
    QString joined;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        QString part = parts[k];
        // A single part carries no prefix, so stripping applies only when numbered text was split
        // into two or more parts.
        if (numbered && parts.size() > 1) {
            const QString prefix = PartPrefix(k + 1, parts.size());
            EXPECT_TRUE(part.startsWith(prefix)) << part.toStdString();
            part.remove(0, prefix.size());
        }
        joined += part;
    }
    return joined;
}

// Reference for the part count: the least n whose parts, each carrying at least one character,
// hold the text; 0 when no such n exists.
qsizetype BruteForcePartCount(qsizetype text, qsizetype sender, bool numbering, int limit) {
    // A non-positive limit, or a text that fits together with its sender, is one part, so the
    // search below starts at two.
    if (limit <= 0 || text + sender <= limit)
        return 1;
    // This is the room per part once the sender is taken; with none left, no part can carry text.
    const qsizetype capacity = limit - sender;
    if (capacity <= 0)
        return 0;
    qsizetype digitsOfAll = 1;  // decimal lengths of 1..n summed
    // The loop ends because, after the guard, every part carries at least one character, so room
    // grows with n.
    for (qsizetype n = 2;; ++n) {
        const qsizetype digits = QString::number(n).size();
        digitsOfAll += digits;
        qsizetype room = n * capacity;
        // Part n of n has the longest prefix, 2·digits(n) + 3, and prefix lengths only grow with
        // n; once that prefix leaves no character, no larger count can work and 0 is returned.
        if (numbering) {
            // Part k of n carries capacity - (digits(k) + 1 + digits(n) + 2) characters.
            if (capacity - (2 * digits + 3) < 1)
                return 0;
            // The prefixes sum to digitsOfAll + n·(3 + digits(n)); for a limit of 160 and n = 2
            // that is 2 + 8 = 10, so the room is 320 − 10 = 310, matching the 310/311 boundary in
            // KnownCounts.
            room = n * (capacity - 3 - digits) - digitsOfAll;
        }
        if (room >= text)
            return n;
    }
}

}  // namespace

// ----- Measuring text -----------------------------------------------------------------------

TEST(MessageTextTest, LengthCountsStoredCharacters) {
    // Lengths count a surrogate pair as one character, a lone surrogate as one too, and CR LF as
    // two.
    const struct {
        QString text;
        qsizetype length;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("a\r\nb"), 4},
        {U("zażółć"), 6},
        {U("€ and ü"), 7},
        {U("x😀y"), 3},                       // a surrogate pair becomes one "?"
        {QString(QChar(0xD800)) + u'a', 2},  // a lone surrogate is one character
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageLength(c.text), c.length) << c.text.toStdString();
}

TEST(MessageTextTest, LeftCharsNeverCutsAPair) {
    const QString text = U("a😀b");
    EXPECT_EQ(LeftChars(text, 1), QStringLiteral("a"));
    // LeftChars counts characters, so two characters take the whole pair and never stop between
    // its halves.
    EXPECT_EQ(LeftChars(text, 2), U("a😀"));
    EXPECT_EQ(LeftChars(text, 3), text);
    EXPECT_EQ(LeftChars(text, 99), text);
    EXPECT_EQ(LeftChars(text, 0), QString());
    // The pair occupies QChar indices 1 and 2, so the expected 3 is the index just past it.
    EXPECT_EQ(AdvanceChars(text, 1, 1), 3);
}

TEST(MessageTextTest, EditorLineBreaksBecomeCrLf) {
    // Every break form, including a CR before CR LF and the Unicode paragraph and line separators,
    // is expected to become one CR LF each.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\rb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a\r\n\r\nb")},
        {QStringLiteral("a\r\r\nb"), QStringLiteral("a\r\n\r\nb")},
        {QStringLiteral("a") + QChar(0x2029) + u'b', QStringLiteral("a\r\nb")},
        {QStringLiteral("a") + QChar(0x2028) + u'b', QStringLiteral("a\r\nb")},
        {QStringLiteral("\n"), QStringLiteral("\r\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToMessageText(c.in), c.out) << c.in.toStdString();
}

TEST(MessageTextTest, CompressionDropsSpaceAndCapitalisesTheNextLetter) {
    // The rows show the rule: blank runs are dropped, and an ASCII letter after them is
    // uppercased, including at the start, as in " abc ". A single space stays when both neighbours
    // are digits, or, as 1. 2 shows, when the left one is the given decimal separator; 1, 2 under
    // the separator "." loses its space. In 1  2 both spaces go, since each then has a space as a
    // neighbour.
    const struct {
        QString in;
        QChar separator;
        QString out;
    } cases[] = {
        {QStringLiteral("ala ma kota"), u',', QStringLiteral("alaMaKota")},
        {QStringLiteral("tel 12 34"), u',', QStringLiteral("tel12 34")},
        {QStringLiteral("Ala ma 2 koty"), u',', QStringLiteral("AlaMa2Koty")},
        {QStringLiteral("12 345"), u',', QStringLiteral("12 345")},
        {QStringLiteral(" abc "), u',', QStringLiteral("Abc")},
        {QStringLiteral("ala\r\nma"), u',', QStringLiteral("alaMa")},
        {QStringLiteral("a  b"), u',', QStringLiteral("aB")},
        {QStringLiteral("1  2"), u',', QStringLiteral("12")},  // neighbours of each are spaces
        {QStringLiteral("+48 600-1 2"), u',', QStringLiteral("+48 600-1 2")},
        {QStringLiteral("1,5 2"), u',', QStringLiteral("1,5 2")},
        {QStringLiteral("1, 2"), u'.', QStringLiteral("1,2")},
        {QStringLiteral("1. 2"), u'.', QStringLiteral("1. 2")},
        {QStringLiteral("a\tb\vc\fd"), u',', QStringLiteral("aBCD")},
        {U("ala ążę Ółw"), u',', U("alaążęÓłw")},  // only ASCII letters change case
        {QStringLiteral("x ") + QChar(0x00A0) + QStringLiteral("y"), u',', QStringLiteral("xY")},
        {QStringLiteral(" "), u',', QString()},
        {QString(), u',', QString()},
        {QStringLiteral("A B"), u',', QStringLiteral("AB")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompressText(c.in, c.separator), c.out) << c.in.toStdString();
}

TEST(MessageTextTest, PolishLettersBecomeLatinAndLengthStays) {
    EXPECT_EQ(ReplacePolishLetters(U("zażółć gęślą jaźń")), QStringLiteral("zazolc gesla jazn"));
    EXPECT_EQ(ReplacePolishLetters(U("ąćęłńóśźż")), QStringLiteral("acelnoszz"));
    EXPECT_EQ(ReplacePolishLetters(U("ĄĆĘŁŃÓŚŹŻ")), QStringLiteral("ACELNOSZZ"));
    // Replacement maps each Polish letter to one Latin letter, so the length in QChars is kept;
    // other accented letters, €, the pair and CR LF are left alone.
    const QString others = U("äüß€ Ř ť 😀 \r\n");
    EXPECT_EQ(ReplacePolishLetters(others), others);
    const QString mixed = U("Żółw ŁĄKA, ćma");
    EXPECT_EQ(ReplacePolishLetters(mixed).size(), mixed.size());
    EXPECT_EQ(ReplacePolishLetters(mixed), QStringLiteral("Zolw LAKA, cma"));
}

// ----- Gateway values -----------------------------------------------------------------------

TEST(GatewayLimitsTest, ReadFromEntryThroughReaders) {
    auto entry = TxdataNode::Create(QStringLiteral("Bramka"));
    // Values come both from attributes and from child elements, and a ZnakiLimitu entry may give
    // Jaki and Limit either way; &lt;b&gt; is expected back decoded as <b>.
    entry->LoadFromString(
        U("<Bramka Limit=\"160\" FlashLimit=\"70\" NieLiczNadawcy=\"1\" PolskieZnaki=\"0\">"
          "<UnicodeLimit>70</UnicodeLimit><LimitZNadawca>150</LimitZNadawca>"
          "<DlPolaNadawcy>11</DlPolaNadawcy><ZnakUzupelniania>.</ZnakUzupelniania>"
          "<ZnakKonca>#</ZnakKonca><ZnakUzupelnianiaFlash>-</ZnakUzupelnianiaFlash>"
          "<ZnakKoncaFlash>!</ZnakKoncaFlash><RzeczywistaIloscSMS>Typowa</RzeczywistaIloscSMS>"
          "<PoleUnicode>1</PoleUnicode><UnicodeWykluczaPoleNadawcy>1</UnicodeWykluczaPoleNadawcy>"
          "<ZnakiLimitu><Z Jaki=\"€\" Limit=\"70\"/><Z><Jaki>&lt;b&gt;</Jaki><Limit>60</Limit></Z>"
          "</ZnakiLimitu></Bramka>"));
    // ReadGatewayLimits sees the entry only through the two readers, one for a named value and one
    // for a named child element.
    const TGatewayLimits g = ReadGatewayLimits(
        [&](const QString& name) { return entry->GetValue(name); },
        [&](const QString& name) -> const TxdataNode* { return entry->FindChild(name); });
    EXPECT_EQ(g.Limit, QStringLiteral("160"));
    EXPECT_EQ(g.FlashLimit, QStringLiteral("70"));
    EXPECT_EQ(g.UnicodeLimit, QStringLiteral("70"));
    EXPECT_EQ(g.LimitZNadawca, QStringLiteral("150"));
    EXPECT_TRUE(g.NieLiczNadawcy);
    EXPECT_FALSE(g.PolskieZnaki);
    EXPECT_EQ(g.DlPolaNadawcy, QStringLiteral("11"));
    EXPECT_EQ(g.ZnakUzupelniania, QStringLiteral("."));
    EXPECT_EQ(g.ZnakKonca, QStringLiteral("#"));
    EXPECT_EQ(g.ZnakUzupelnianiaFlash, QStringLiteral("-"));
    EXPECT_EQ(g.ZnakKoncaFlash, QStringLiteral("!"));
    EXPECT_EQ(g.RzeczywistaIloscSMS, QStringLiteral("Typowa"));
    EXPECT_TRUE(g.PoleUnicode);
    EXPECT_TRUE(g.UnicodeWykluczaPoleNadawcy);
    ASSERT_EQ(g.ZnakiLimitu.size(), 2u);
    EXPECT_EQ(g.ZnakiLimitu[0].Jaki, U("€"));
    EXPECT_EQ(g.ZnakiLimitu[0].Limit, QStringLiteral("70"));
    EXPECT_EQ(g.ZnakiLimitu[1].Jaki, QStringLiteral("<b>"));
    EXPECT_EQ(g.ZnakiLimitu[1].Limit, QStringLiteral("60"));

    // Without the element, or without an element reader, there are no entries.
    const TGatewayLimits none =
        ReadGatewayLimits([](const QString&) { return QStringLiteral("True"); }, nullptr);
    EXPECT_TRUE(none.ZnakiLimitu.empty());
    EXPECT_FALSE(none.NieLiczNadawcy);  // only "1" is true
}

TEST(GatewayLimitsTest, EffectiveLimitTakesTheLowestApplyingValue) {
    TGatewayLimits g = Gateway("160");
    g.FlashLimit = QStringLiteral("70");
    g.UnicodeLimit = QStringLiteral("100");
    g.LimitZNadawca = QStringLiteral("150");
    g.ZnakiLimitu = {{U("€"), QStringLiteral("90")},
                     {QString(), QStringLiteral("5")},
                     {QStringLiteral("{"), QStringLiteral("80")}};
    // Worked rows: flash takes 70 over unicode's 100, and the counted sender Jan brings 150. The
    // text {€} holds both marked characters, so min(90, 80) = 80. Unicode, Jan and € together give
    // min(160, 100, 150, 90) = 90.
    const struct {
        bool flash;
        bool unicode;
        const char* sender;
        const char* text;
        int limit;
    } cases[] = {
        {false, false, "", "abc", 160},    {true, false, "", "abc", 70},
        {false, true, "", "abc", 100},     {true, true, "", "abc", 70},
        {false, false, "Jan", "abc", 150}, {false, false, "", "cena 5€", 90},
        {false, false, "", "{€}", 80},     {false, true, "Jan", "€", 90},
    };
    for (const auto& c : cases) {
        const TLimitResult r = EffectiveLimit(g, c.flash, c.unicode, U(c.sender), U(c.text));
        EXPECT_TRUE(r.Ok());
        EXPECT_EQ(r.Limit, c.limit) << c.flash << c.unicode << c.sender << c.text;
    }
}

TEST(GatewayLimitsTest, NoLimitStaysWhateverTheOtherValuesSay) {
    // No limit stays no limit: a flash limit of 70 must not turn 0, an empty value or −5 into a
    // positive value.
    for (const char* limit : {"0", "", "-5"}) {
        TGatewayLimits g = Gateway(limit);
        g.FlashLimit = QStringLiteral("70");
        const TLimitResult r = EffectiveLimit(g, true, false, QString(), QStringLiteral("x"));
        EXPECT_TRUE(r.Ok());
        EXPECT_LE(r.Limit, 0) << limit;
    }
}

TEST(GatewayLimitsTest, UnreadableValueGivesNoLimitAndAnErrorOnlyWhenItApplies) {
    TGatewayLimits g = Gateway("160");
    g.FlashLimit = QStringLiteral("siedemdziesiąt");
    g.ZnakiLimitu = {{U("€"), QStringLiteral("x")}};
    // Unreadable values only matter when they apply: neither flash nor € is in play here, so the
    // result is fine.
    EXPECT_TRUE(EffectiveLimit(g, false, false, QString(), QStringLiteral("a")).Ok());

    // Once the unreadable FlashLimit applies, the result is refused with a limit of 0, and the
    // error names the field.
    TLimitResult r = EffectiveLimit(g, true, false, QString(), QStringLiteral("a"));
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Limit, 0);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("FlashLimit")));

    r = EffectiveLimit(g, false, false, QString(), U("€"));
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Limit, 0);

    // The main limit must parse as a whole number; trailing words make it unreadable, and the
    // error quotes it.
    r = EffectiveLimit(Gateway("160 sztuk"), false, false, QString(), QString());
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Limit, 0);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("160 sztuk")));
}

TEST(GatewayLimitsTest, StoredSenderAndCountedLength) {
    TGatewayLimits g = Gateway("160");
    g.DlPolaNadawcy = QStringLiteral("5");
    // A DlPolaNadawcy of 5 truncates the stored sender to five characters.
    EXPECT_EQ(StoredSender(g, QStringLiteral("Jan Kowalski"), false), QStringLiteral("Jan K"));
    EXPECT_EQ(StoredSender(g, QStringLiteral("Jan"), false), QStringLiteral("Jan"));
    g.PoleUnicode = true;
    EXPECT_EQ(StoredSender(g, QStringLiteral("Jan"), true), QStringLiteral("Jan"));
    g.UnicodeWykluczaPoleNadawcy = true;
    // With both Unicode flags set, the sender is dropped from the record only when the message
    // itself is Unicode.
    EXPECT_EQ(StoredSender(g, QStringLiteral("Jan"), true), QString());
    EXPECT_EQ(StoredSender(g, QStringLiteral("Jan"), false), QStringLiteral("Jan"));
    // Zero, empty, negative or unreadable maxima leave the sender whole.
    for (const char* noMaximum : {"0", "", "-3", "abc"}) {
        g.DlPolaNadawcy = QString::fromLatin1(noMaximum);
        EXPECT_EQ(StoredSender(g, QStringLiteral("Jan Kowalski"), false),
                  QStringLiteral("Jan Kowalski"));
    }

    // The pair counts once, so Łukasz plus the pair is 7.
    EXPECT_EQ(CountedSenderLength(g, U("Łukasz😀")), 7);
    g.NieLiczNadawcy = true;
    EXPECT_EQ(CountedSenderLength(g, U("Łukasz")), 0);
}

TEST(GatewayLimitsTest, FillTextsFollowOptionAndFlash) {
    TGatewayLimits g = Gateway("160");
    g.ZnakUzupelniania = QStringLiteral(".");
    g.ZnakKonca = QStringLiteral("#");
    g.ZnakUzupelnianiaFlash = QStringLiteral("-");
    g.ZnakKoncaFlash = QStringLiteral("!");
    // Fill texts are empty while fill-up is off; the second flag picks the flash variants.
    EXPECT_EQ(FillTexts(g, false, false).Fill, QString());
    EXPECT_EQ(FillTexts(g, false, true).End, QString());
    EXPECT_EQ(FillTexts(g, true, false).Fill, QStringLiteral("."));
    EXPECT_EQ(FillTexts(g, true, false).End, QStringLiteral("#"));
    EXPECT_EQ(FillTexts(g, true, true).Fill, QStringLiteral("-"));
    EXPECT_EQ(FillTexts(g, true, true).End, QStringLiteral("!"));

    // Polish letters are kept only when PolskieZnaki is set and the Unicode flag is on.
    EXPECT_FALSE(KeepsPolishLetters(g, true));
    g.PolskieZnaki = true;
    EXPECT_TRUE(KeepsPolishLetters(g, true));
    EXPECT_FALSE(KeepsPolishLetters(g, false));
}

// ----- Real SMS count -----------------------------------------------------------------------

TEST(RealSmsCountTest, Modes) {
    TGatewayLimits g = Gateway("640");
    // The empty and Dowolna modes give −1, meaning no data, and Typowa returns the part count. In
    // MiastoPlusa, 133 characters in one part give 2 and 132 give 1, and leading and trailing
    // blanks and control characters are ignored before counting. Numbered text in more than one
    // part gives −1.
    const struct {
        const char* mode;
        qsizetype parts;
        bool numbering;
        QString text;
        qsizetype real;
    } cases[] = {
        {"", 3, false, Numbered(10), -1},
        {"Dowolna", 3, false, Numbered(10), -1},
        {"Typowa", 3, true, Numbered(10), 3},
        {"Typowa", 1, false, QString(), 1},
        {"MiastoPlusa", 1, false, Numbered(133), 2},
        {"MiastoPlusa", 1, false, Numbered(132), 1},
        {"MiastoPlusa", 2, false, Numbered(700), 6},
        {"MiastoPlusa", 1, false, QString(), 1},
        {"MiastoPlusa", 2, true, Numbered(700), -1},
        {"MiastoPlusa", 1, true, Numbered(100), 1},
        // Leading and trailing blanks and control characters do not count.
        {"MiastoPlusa", 1, false, QStringLiteral("  \r\n") + Numbered(132) + QStringLiteral(" \t"),
         1},
        {"MiastoPlusa", 2, false, Numbered(1280), 5 + 5},
        // A text that exactly fills its earlier parts counts the last one as full.
        {"MiastoPlusa", 3, false, Numbered(1280), 10 + 5},
    };
    for (const auto& c : cases) {
        g.RzeczywistaIloscSMS = QString::fromLatin1(c.mode);
        EXPECT_EQ(RealSmsCount(g, c.parts, c.numbering, c.text), c.real)
            << c.mode << " " << c.parts << " " << c.text.size();
    }
}

TEST(RealSmsCountTest, MiastoPlusaWithoutRawLimitCountsOnlyTheJoins) {
    // Whatever makes the limit unusable, three parts are expected to give 10 and one part 0, so
    // only the joins between parts add to the count.
    for (const char* limit : {"", "0", "-1", "abc"}) {
        TGatewayLimits g = Gateway(limit);
        g.RzeczywistaIloscSMS = QStringLiteral("MiastoPlusa");
        EXPECT_EQ(RealSmsCount(g, 3, false, Numbered(500)), 10) << limit;
        EXPECT_EQ(RealSmsCount(g, 1, false, Numbered(500)), 0) << limit;
    }
}

// ----- Prefixes and part count --------------------------------------------------------------

TEST(PartCountTest, PrefixesAreDecimalWithoutLeadingZeros) {
    // A prefix is digits(k) + 1 + digits(n) + 2 long, for the slash and CR LF: 1/3 gives 5 and
    // 10/12 gives 7.
    EXPECT_EQ(PartPrefix(1, 3), QStringLiteral("1/3\r\n"));
    EXPECT_EQ(PartPrefix(10, 12), QStringLiteral("10/12\r\n"));
    EXPECT_EQ(PartPrefixLength(1, 3), 5);
    EXPECT_EQ(PartPrefixLength(10, 12), 7);
    EXPECT_EQ(PartPrefixLength(1, 10), 6);
    EXPECT_EQ(PrefixesLength(0), 0);
    qsizetype sum = 0;
    // Checks the summed form against the prefixes themselves for every count up to 1200, crossing
    // the one-, two-, three- and four-digit boundaries.
    for (qsizetype n = 1; n <= 1200; ++n) {
        sum = 0;
        for (qsizetype k = 1; k <= n; ++k)
            sum += PartPrefix(k, n).size();
        ASSERT_EQ(PrefixesLength(n), sum) << n;
    }
}

TEST(PartCountTest, KnownCounts) {
    // Numbered with a limit of 160, two parts hold 310 characters and three start at 311; without
    // numbering, two parts hold 320. With a limit of 7, nine parts with five-character prefixes
    // carry two characters each, 18 in all, while ten parts would need the seven-character prefix
    // 10/10 CR LF.
    const struct {
        qsizetype text;
        qsizetype sender;
        bool numbering;
        int limit;
        qsizetype count;
    } cases[] = {
        {160, 0, true, 160, 1},   {161, 0, true, 160, 2},   {310, 0, true, 160, 2},
        {311, 0, true, 160, 3},   {320, 0, true, 160, 3},   {400, 0, true, 160, 3},
        {400, 0, false, 160, 3},  {320, 0, false, 160, 2},  {321, 0, false, 160, 3},
        {1500, 0, true, 160, 10}, {150, 11, false, 160, 2}, {149, 11, false, 160, 1},
        {0, 0, true, 160, 1},     {5000, 0, true, 0, 1},    {5000, 7, true, -1, 1},
        {0, 160, true, 160, 1},   {5, 0, false, 1, 5},      {7, 0, true, 6, 7},
        {18, 0, true, 7, 9},
    };
    for (const auto& c : cases) {
        const TPartCount r = PartCount(c.text, c.sender, c.numbering, c.limit);
        EXPECT_TRUE(r.Ok()) << c.text << " " << c.limit;
        EXPECT_EQ(r.Count, c.count)
            << c.text << " " << c.sender << " " << c.numbering << " " << c.limit;
    }
}

TEST(PartCountTest, RefusesWhenNoPartCanCarryText) {
    // With a limit of 12, every count up to 9999 leaves at most 11106 characters of room, and
    // five-digit counts need 13-character prefixes, so 100000 characters never fit.
    const struct {
        qsizetype text;
        qsizetype sender;
        bool numbering;
        int limit;
    } cases[] = {
        {1, 160, false, 160},                     // the sender alone fills the SMS
        {10, 200, true, 160},                     // longer than the limit
        {1, 5, false, 4},                         // an empty text would fit, one character does not
        {6, 0, true, 5},                          // "1/2" CR LF alone is five characters
        {2, 0, true, 1},       {19, 0, true, 7},  // ten parts would need seven-character prefixes
        {100000, 0, true, 12},                    // beyond what two-digit counts can carry
    };
    for (const auto& c : cases) {
        const TPartCount r = PartCount(c.text, c.sender, c.numbering, c.limit);
        EXPECT_FALSE(r.Ok()) << c.text << " " << c.sender << " " << c.limit;
        EXPECT_EQ(r.Count, 0);
    }
    EXPECT_TRUE(PartCount(10, 200, true, 160).Error.contains(QStringLiteral("nadawcy")));
    EXPECT_TRUE(PartCount(6, 0, true, 5).Error.contains(QStringLiteral("numerowanie")));
}

TEST(PartCountTest, MatchesTheLeastFittingCountForSmallLimits) {
    // Compares against the brute-force reference for every text length up to 400 and limits from
    // −2 to 30, with senders 0 to 8 and then 15, 22 and 29, numbered or not.
    for (int limit = -2; limit <= 30; ++limit) {
        for (qsizetype sender = 0; sender <= 32; sender += (sender < 8 ? 1 : 7)) {
            for (const bool numbering : {false, true}) {
                for (qsizetype text = 0; text <= 400; ++text) {
                    const TPartCount r = PartCount(text, sender, numbering, limit);
                    const qsizetype expected = BruteForcePartCount(text, sender, numbering, limit);
                    ASSERT_EQ(r.Ok() ? r.Count : 0, expected)
                        << "text " << text << " sender " << sender << " numbering " << numbering
                        << " limit " << limit;
                }
            }
        }
    }
}

TEST(PartCountTest, EndsForHugeTextsAndKeepsItsBounds) {
    const qsizetype texts[] = {1'000'000, 99'999'999, 2'147'483'647};
    for (const qsizetype text : texts) {
        for (const int limit : {1, 2, 6, 7, 13, 14, 24, 25, 70, 160, 1000, 2'147'483'647}) {
            for (const qsizetype sender : {0, 1, 11}) {
                for (const bool numbering : {false, true}) {
                    const TPartCount r = PartCount(text, sender, numbering, limit);
                    if (!r.Ok())
                        continue;
                    const qsizetype capacity = limit - sender;
                    const qsizetype n = r.Count;
                    if (n == 1) {
                        EXPECT_LE(text + sender, limit);
                        continue;
                    }
                    // prefixes(n) is the total prefix length of n numbered parts, and zero without
                    // numbering.
                    const auto prefixes = [&](qsizetype count) {
                        return numbering ? PrefixesLength(count) : 0;
                    };
                    // Enough room, the least such count, and every part carries text.
                    EXPECT_GE(n * capacity, text + prefixes(n)) << text << " " << limit;
                    // The count must be the least one: one part fewer lacks room.
                    EXPECT_LT((n - 1) * capacity, text + prefixes(n - 1)) << text << " " << limit;
                    if (numbering) {
                        // The last prefix is the longest, so if it leaves a character, every part
                        // does.
                        EXPECT_LT(PartPrefixLength(n, n), capacity);
                    }
                }
            }
        }
    }
}

// ----- Splitting and fill-up ----------------------------------------------------------------

TEST(SplitTest, NumberedPartsOfTheKnownCases) {
    // With 161 numbered characters, the first part takes 155 after 1/2 CR LF and the second takes
    // the remaining 6.
    TSplitResult r = SplitIntoParts(Numbered(161), 0, true, 160);
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(r.Parts.size(), 2);
    EXPECT_EQ(r.Parts[0], QStringLiteral("1/2\r\n") + Numbered(155));
    EXPECT_EQ(r.Parts[1], QStringLiteral("2/2\r\n") + Numbered(161).mid(155));

    r = SplitIntoParts(Numbered(310), 0, true, 160);
    ASSERT_EQ(r.Parts.size(), 2);
    EXPECT_EQ(r.Parts[0].size(), 160);
    EXPECT_EQ(r.Parts[1].size(), 160);

    // 1500 characters need ten parts: nine carry 154 after six-character prefixes, and the tenth
    // takes the last 114 after 10/10 CR LF, so 153 is only its capacity.
    const QString text = Numbered(1500);
    r = SplitIntoParts(text, 0, true, 160);
    ASSERT_EQ(r.Parts.size(), 10);
    for (int k = 0; k < 9; ++k) {
        EXPECT_TRUE(r.Parts[k].startsWith(PartPrefix(k + 1, 10)));
        EXPECT_EQ(r.Parts[k], PartPrefix(k + 1, 10) + text.mid(154 * k, 154));
    }
    EXPECT_EQ(r.Parts[9], QStringLiteral("10/10\r\n") + text.mid(154 * 9, 153));
    EXPECT_EQ(Unprefixed(r.Parts, true), text);

    r = SplitIntoParts(Numbered(160), 0, true, 160);
    EXPECT_EQ(r.Parts, QStringList{Numbered(160)});  // one part carries no prefix
}

TEST(SplitTest, UnnumberedWithCountedSenderAndWithoutLimit) {
    const QString text = Numbered(150);
    // A sender of 11 leaves 149 per part, so 150 characters split into 149 + 1.
    TSplitResult r = SplitIntoParts(text, 11, false, 160);
    ASSERT_EQ(r.Parts.size(), 2);
    EXPECT_EQ(r.Parts[0], text.left(149));
    EXPECT_EQ(r.Parts[1], text.mid(149));

    for (const int noLimit : {0, -1}) {
        // Without a limit nothing is split, not even 5000 numbered characters with a sender; an
        // empty text still yields one empty part.
        r = SplitIntoParts(Numbered(5000), 11, true, noLimit);
        EXPECT_EQ(r.Parts, QStringList{Numbered(5000)});
    }
    r = SplitIntoParts(QString(), 0, true, 160);
    EXPECT_EQ(r.Parts, QStringList{QString()});
}

TEST(SplitTest, KeepsPairsWholeAndCountsThemOnce) {
    const QString text = Numbered(154) + U("😀") + Numbered(10);
    // 154 letters plus the pair make 155 characters, exactly one numbered part of 160, so the pair
    // goes whole into the first part although it is two QChars.
    const TSplitResult r = SplitIntoParts(text, 0, true, 160);
    ASSERT_EQ(r.Parts.size(), 2);
    EXPECT_EQ(r.Parts[0], QStringLiteral("1/2\r\n") + Numbered(154) + U("😀"));
    EXPECT_EQ(MessageLength(r.Parts[0]), 160);
    EXPECT_EQ(r.Parts[1], QStringLiteral("2/2\r\n") + Numbered(10));
}

TEST(SplitTest, HugeTextKeepsEveryCharacter) {
    const QString text = Numbered(1'000'000);
    // 1,000,000 characters with a sender of 11 and numbering split into 7239 parts; QChar size
    // serves as the length check here because Numbered holds no pairs.
    const TSplitResult r = SplitIntoParts(text, 11, true, 160);
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(r.Parts.size(), 7239);
    EXPECT_TRUE(r.Parts.last().startsWith(QStringLiteral("7239/7239\r\n")));
    for (const QString& part : r.Parts)
        ASSERT_LE(part.size() + 11, 160);
    EXPECT_EQ(Unprefixed(r.Parts, true), text);
}

TEST(SplitTest, RefusesWhatCannotFit) {
    // A sender of 160 leaves no room, and a limit of 5 cannot carry a numbered prefix plus text,
    // so both calls return no parts.
    TSplitResult r = SplitIntoParts(Numbered(10), 160, false, 160);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.Parts.isEmpty());
    r = SplitIntoParts(Numbered(50), 0, true, 5);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.Parts.isEmpty());
}

// Every part, with the sender, fits the limit, the parts hold exactly the text, and a filled
// part ends exactly at the limit.
TEST(SplitTest, NoPartEverExceedsTheLimit) {
    // A fixed seed keeps the random texts the same on every run.
    std::mt19937 random(20240501);
    const QString alphabet = U("abcXYZ 019+-,.\r\nąęłŻ€😀");
    // The alphabet ends with a surrogate pair; an index never lands on its second half.
    const auto randomText = [&](qsizetype length) {
        QString text;
        for (qsizetype n = 0; n < length; ++n) {
            // Each draw adds one character of message length, a pair included, so length is
            // exactly what PartCount receives below.
            const qsizetype i = random() % (alphabet.size() - 1);
            text += alphabet[i].isHighSurrogate() ? alphabet.mid(i, 2) : QString(alphabet[i]);
        }
        return text;
    };
    std::vector<int> limits;
    for (int l = -1; l <= 40; ++l)
        limits.push_back(l);
    for (const int l : {59, 70, 126, 153, 160, 459, 640})
        limits.push_back(l);
    int checked = 0;
    for (const int limit : limits) {
        for (const qsizetype sender : {0, 1, 3, 11, 39}) {
            for (const bool numbering : {false, true}) {
                for (int round = 0; round < 12; ++round) {
                    // Texts run up to 20 times a large limit, enough for many parts, or up to 300
                    // characters for small limits.
                    const qsizetype length = random() % (limit > 40 ? 20 * limit : 300);
                    const QString text = randomText(length);
                    const TSplitResult r = SplitIntoParts(text, sender, numbering, limit);
                    const TPartCount count = PartCount(length, sender, numbering, limit);
                    // Splitting and counting must agree on refusal and, below, on the number of
                    // parts.
                    ASSERT_EQ(r.Ok(), count.Ok());
                    if (!r.Ok())
                        continue;
                    ++checked;
                    ASSERT_EQ(r.Parts.size(), count.Count);
                    ASSERT_EQ(Unprefixed(r.Parts, numbering), text)
                        << "limit " << limit << " sender " << sender;
                    for (const QString& part : r.Parts) {
                        const QString filled = FillUpPart(part, sender, limit, QStringLiteral("."),
                                                          QStringLiteral("<END>"));
                        ASSERT_TRUE(filled.startsWith(part));
                        // Without a limit, fill-up changes nothing and there is no bound to check.
                        if (limit < 1) {
                            EXPECT_EQ(filled, part);
                            continue;
                        }
                        ASSERT_LE(MessageLength(part) + sender, limit)
                            << "limit " << limit << " sender " << sender << " part "
                            << part.toStdString();
                        // Fill-up must bring every part to exactly the limit, with the sender's
                        // share counted.
                        ASSERT_EQ(MessageLength(filled) + sender, limit);
                    }
                }
            }
        }
    }
    // Guards against a run where nearly every case was refused and little was checked.
    EXPECT_GT(checked, 1000);
}

TEST(FillUpTest, KnownCases) {
    const QString dot = QStringLiteral(".");
    const QString hash = QStringLiteral("#");
    const TSplitResult r = SplitIntoParts(Numbered(170), 0, true, 160);
    ASSERT_EQ(r.Parts.size(), 2);
    // With 170 numbered characters, the first part is full at 160 and stays as it is; the second
    // holds 5 + 15 = 20, so 139 dots and the end mark bring it to 160.
    EXPECT_EQ(FillUpPart(r.Parts[0], 0, 160, dot, hash), r.Parts[0]);
    const QString second = FillUpPart(r.Parts[1], 0, 160, dot, hash);
    EXPECT_EQ(second,
              QStringLiteral("2/2\r\n") + Numbered(170).mid(155) + Repeat(u'.', 139) + hash);
    EXPECT_EQ(second.size(), 160);

    // 159 characters leave room for the end mark only; 160 and 170 already reach or pass the limit
    // and come back unchanged.
    EXPECT_EQ(FillUpPart(Numbered(159), 0, 160, dot, hash), Numbered(159) + hash);
    EXPECT_EQ(FillUpPart(Numbered(160), 0, 160, dot, hash), Numbered(160));
    EXPECT_EQ(FillUpPart(Numbered(170), 0, 160, dot, hash), Numbered(170));
}

TEST(FillUpTest, FillAndEndRules) {
    const QString part = QStringLiteral("abc");
    // The expected rows show that the first fill character repeats and that spaces fill when the
    // fill text is empty. With no end text, the fill's last character closes the part, and an end
    // text that does not fit is left out. A sender of 4 leaves room for 6, giving abc..#; a sender
    // of 6 leaves 4, giving abc#; with 7 nothing fits beyond abc. The pair fill counts once, so a
    // limit of 6 takes abc, two pairs and #.
    const struct {
        const char* fill;
        const char* end;
        qsizetype sender;
        int limit;
        QString out;
    } cases[] = {
        {"", "#", 0, 10, QStringLiteral("abc      #")},  // spaces fill before the end
        {".", "", 0, 10, QStringLiteral("abc.......")},  // the fill character closes
        {".-", "", 0, 10, QStringLiteral("abc......-")},
        {"", "", 0, 10, part},   // fill-up off
        {".", "#", 0, 0, part},  // no limit
        {".", "#", 0, -4, part},
        {".", "#", 4, 10, QStringLiteral("abc..#")},  // the sender takes its share
        {".", "#", 6, 10, QStringLiteral("abc#")},
        {".", "#", 7, 10, part},
        {"xyz", "[KONIEC]", 0, 12, QStringLiteral("abcx[KONIEC]")},
        {"xyz", "[KONIEC]", 0, 11, QStringLiteral("abc[KONIEC]")},
        {"xyz", "[KONIEC]", 0, 10, QStringLiteral("abcxxxxxxx")},  // the end does not fit
        {"😀", "#", 0, 6, QStringLiteral("abc") + U("😀😀") + u'#'},
    };
    for (const auto& c : cases) {
        const QString out = FillUpPart(part, c.sender, c.limit, U(c.fill), U(c.end));
        EXPECT_EQ(out, c.out) << c.fill << " " << c.end << " " << c.limit;
        // The length bound is checked only when the part itself fits with its sender.
        if (c.limit > 0 && 3 + c.sender <= c.limit) {
            EXPECT_LE(MessageLength(out) + c.sender, c.limit);
        }
    }
}

// ----- Storing --------------------------------------------------------------------------------

TEST(ComposeStoredPartsTest, PolishLettersKeptOnlyForAUnicodeGatewayInUnicode) {
    // Only the first row keeps Polish letters: PolskieZnaki and a Unicode message are both
    // required.
    const struct {
        bool polskieZnaki;
        bool unicode;
        QString stored;
    } cases[] = {
        {true, true, U("zażółć")},
        {true, false, QStringLiteral("zazolc")},
        {false, true, QStringLiteral("zazolc")},
        {false, false, QStringLiteral("zazolc")},
    };
    for (const auto& c : cases) {
        TGatewayLimits g = Gateway("160");
        g.PolskieZnaki = c.polskieZnaki;
        TMessageOptions m;
        m.Text = U("zażółć");
        m.Unicode = c.unicode;
        const TStoredParts r = ComposeStoredParts(g, m, QString(), u',');
        ASSERT_TRUE(r.Ok());
        EXPECT_EQ(r.Parts, QStringList{c.stored}) << c.polskieZnaki << c.unicode;
    }
}

TEST(ComposeStoredPartsTest, CompressesCountsSplitsAndFills) {
    TGatewayLimits g = Gateway("16");
    g.ZnakUzupelniania = QStringLiteral(".");
    g.ZnakKonca = QStringLiteral("#");
    TMessageOptions m;
    // 24 characters compress to 19, which needs two numbered parts of 11 text characters.
    m.Text = U("ala ma kota ą tel 12 345");
    m.Compression = true;
    m.Numbering = true;
    m.FillUp = true;
    const TStoredParts r = ComposeStoredParts(g, m, QString(), u',');
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    // After replacement the 19 characters are alaMaKotaaTel12 345. The first part takes 11 after
    // 1/2 CR LF, and the second part's 8 leave 3, filled as two dots and #.
    EXPECT_EQ(r.Limit, 16);
    // Compression runs before the replacement, so the replaced letter is not capitalised.
    EXPECT_EQ(r.Parts, (QStringList{QStringLiteral("1/2\r\nalaMaKotaaT"),
                                    QStringLiteral("2/2\r\nel12 345..#")}));
}

TEST(ComposeStoredPartsTest, SenderRules) {
    TGatewayLimits g = Gateway("20");
    g.LimitZNadawca = QStringLiteral("15");
    g.ZnakKonca = QStringLiteral("#");
    TMessageOptions m;
    m.Text = Numbered(12);
    m.Sender = QStringLiteral("Jan");
    m.FillUp = true;
    // The typed sender lowers the limit; the stored one takes its characters.
    TStoredParts r = ComposeStoredParts(g, m, QStringLiteral("Jan"), u',');
    ASSERT_TRUE(r.Ok());
    // The limit of 15 comes from LimitZNadawca; Jan's 3 characters leave 12, which the text fills
    // exactly, so nothing is added.
    EXPECT_EQ(r.Limit, 15);
    EXPECT_EQ(r.Parts, QStringList{Numbered(12)});

    // A sender that Unicode removed from the record still lowered the limit, but takes no room.
    r = ComposeStoredParts(g, m, QString(), u',');
    // With no stored sender, 15 − 12 leaves 3, filled as two spaces, since no fill character is
    // set, followed by #.
    EXPECT_EQ(r.Parts, QStringList{Numbered(12) + QStringLiteral("  #")});

    g.NieLiczNadawcy = true;
    r = ComposeStoredParts(g, m, QStringLiteral("Jan"), u',');
    // NieLiczNadawcy gives the same result: the stored sender takes no room.
    EXPECT_EQ(r.Parts, QStringList{Numbered(12) + QStringLiteral("  #")});
}

TEST(ComposeStoredPartsTest, RefusesUnreadableLimitsAndImpossibleParts) {
    TMessageOptions m;
    m.Text = Numbered(30);
    TStoredParts r = ComposeStoredParts(Gateway("sto"), m, QString(), u',');
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.Parts.isEmpty());

    // The 27-character stored sender alone exceeds the limit of 20.
    r = ComposeStoredParts(Gateway("20"), m, QStringLiteral("Bardzo długi podpis nadawcy"), u',');
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.Parts.isEmpty());

    // An empty limit is no limit.
    r = ComposeStoredParts(Gateway(""), m, QString(), u',');
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.Parts, QStringList{Numbered(30)});
}

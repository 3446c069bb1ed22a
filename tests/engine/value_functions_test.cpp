/*
 * Checks the helper functions behind gateway-script values one by one, then runs them through the
 * "PobierzDane" action of a test sender profile. The direct tests cover 1-based text cutting,
 * searching and splitting, a strict hidden-field scanner, Windows-1250 URL and hex encoding,
 * half-even rounding, dates in the user's formats, picture-message hex and bitmap conversion.
 * ScriptRun builds one gateway whose script stores a session value, a cookie, a fetched page and a
 * picture before the command under test, then logs its variable Wynik. Run sends the message and
 * returns that log line or the failure status.
 */
#include "engine/ValueFunctions.h"

#include <functional>

#include <QLocale>

#include <gtest/gtest.h>

#include "engine/MonoBitmap.h"
#include "engine/support/FakeSenderProfile.h"
#include "xml/Cp1250.h"

namespace {

// The test literals carry Polish letters in UTF-8, so they are decoded as UTF-8 before comparison.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// --- Text pieces ---------------------------------------------------------------------------

TEST(ValueFunctions, CopyFollowsTheSubstringRule) {
    struct Case {
        const char* text;
        qint64 position;
        qint64 count;
        const char* result;
    };
    // Position counts from 1, and 0 or any negative start acts as 1, so -5 and 0 both start at
    // "a". A start past the end, or a count of zero or below, gives empty text; a count past the
    // end stops at the end. Counting is by character, so "żółw" from 2 for 2 gives "ół".
    const Case cases[] = {
        {"abcdef", 3, 2, "cd"}, {"abcdef", 0, 2, "ab"}, {"abcdef", -5, 2, "ab"},
        {"abcdef", 7, 1, ""},   {"abcdef", 6, 10, "f"}, {"abcdef", 1, -1, ""},
        {"abcdef", 1, 0, ""},   {"", 1, 1, ""},         {"żółw", 2, 2, "ół"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptCopy(S(c.text), c.position, c.count), S(c.result))
            << c.text << " " << c.position << " " << c.count;
    }
}

// An empty needle gives 0 rather than a match at 1. Otherwise the result is the 1-based place of
// the first match, case-sensitive: "b" in "abcb" is 2 and "B" in "abc" is 0.
TEST(ValueFunctions, PosIsOneBasedAndZeroWhenAbsentOrEmpty) {
    EXPECT_EQ(ScriptPos(QString(), QStringLiteral("abc")), 0);
    EXPECT_EQ(ScriptPos(QStringLiteral("b"), QStringLiteral("abcb")), 2);
    EXPECT_EQ(ScriptPos(QStringLiteral("x"), QStringLiteral("abc")), 0);
    EXPECT_EQ(ScriptPos(QStringLiteral("abc"), QStringLiteral("abc")), 1);
    EXPECT_EQ(ScriptPos(QStringLiteral("B"), QStringLiteral("abc")), 0);
}

// Bracketed markers such as []CRLF[], []LF[], []CR[] and []END[] stand for line ends and for the
// end of the text. They work as start markers as well as end markers.
TEST(ValueFunctions, CutBetweenMarkers) {
    const QString page = QStringLiteral("<p>Twoje id=42\r\nDalej id=7\nkoniec</p>");
    struct Case {
        const char* start;
        const char* end;
        const char* result;
    };
    // The first "id=" is the one taken, so []CRLF[] ends the cut at "42". []LF[] used as a start
    // matches the LF inside the first CRLF. A start that is missing or empty, or an end that is
    // missing or empty, gives empty text rather than the rest of the page.
    const Case cases[] = {
        {"id=", "[]CRLF[]", "42"},
        {"id=", "[]END[]", "42\r\nDalej id=7\nkoniec</p>"},
        {"Dalej id=", "[]LF[]", "7"},
        {"<p>", "[]CR[]", "Twoje id=42"},
        {"[]LF[]", "</p>", "Dalej id=7\nkoniec"},
        {"brak", "[]END[]", ""},
        {"", "[]END[]", ""},
        {"id=", "nie ma", ""},
        {"id=", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutBetween(page, S(c.start), S(c.end)), S(c.result)) << c.start << " " << c.end;
}

TEST(ValueFunctions, SplitAtTheFirstSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        const char* first;
        const char* second;
    };
    // Only the first separator splits; any later ones stay in the second part. Without a separator
    // the first part is empty and the whole text goes to the second. The second part begins one
    // character past where the separator starts, so "ab::cd" split at "::" leaves ":cd".
    const Case cases[] = {
        {"ab;cd", ";", "ab", "cd"}, {"ab;cd;ef", ";", "ab", "cd;ef"},
        {"abcd", "x", "", "abcd"},  {"ab::cd", "::", "ab", ":cd"},
        {"", ";", "", ""},          {";", ";", "", ""},
    };
    for (const Case& c : cases) {
        const auto [first, second] = SplitAtSeparator(S(c.text), S(c.separator));
        EXPECT_EQ(first, S(c.first)) << c.text;
        EXPECT_EQ(second, S(c.second)) << c.text;
    }
}

// Only the exact lowercase form with type="hidden" first, single spaces and double quotes counts.
// A double space, apostrophes, name before type, capital letters and a missing value attribute are
// all skipped.
TEST(ValueFunctions, HiddenFieldsAreFoundOnlyInTheExactForm) {
    const QString page = QStringLiteral(
        "<form><input type=\"hidden\" name=\"a\" value=\"1\">"
        "<input type=\"text\" name=\"t\" value=\"x\">"
        "<input  type=\"hidden\" name=\"spacje\" value=\"x\">"
        "<input type='hidden' name='apostrofy' value='x'>"
        "<input name=\"przed\" type=\"hidden\" value=\"x\">"
        "<INPUT TYPE=\"HIDDEN\" name=\"wielkie\" value=\"x\">"
        "<input type=\"hidden\" name=\"bez wartosci\">"
        "<input type=\"hidden\" value=\"odwrotnie\" name=\"b\">"
        "<input type=\"hidden\" name=\"pusta\" value=\"\">"
        "<input type=\"hidden\" name=\"c\" value=\"ostatnia");
    // Once type leads, name and value may come in either order ("b"). An empty value is kept as
    // empty text, and a value left unclosed at the end of the page runs to the end ("c"). The
    // results keep page order.
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("a"), QStringLiteral("1")},
        {QStringLiteral("b"), QStringLiteral("odwrotnie")},
        {QStringLiteral("pusta"), QString()},
        {QStringLiteral("c"), QStringLiteral("ostatnia")},
    };
    EXPECT_EQ(FindHiddenFields(page), expected);
}

// Text is converted to Windows-1250 first. In these cases every byte other than an ASCII letter or
// digit becomes %XX, "-_.~" included: "ł" is byte B3, "ą" B9 and the euro sign 80. HexBytes writes
// each such byte as two uppercase digits, so "\r\n" becomes 0D0A.
TEST(ValueFunctions, UrlEncodingAndHexWorkOnWindows1250Bytes) {
    EXPECT_EQ(UrlEncodeAll(QStringLiteral("aZ09")), QStringLiteral("aZ09"));
    EXPECT_EQ(UrlEncodeAll(QStringLiteral("a b/ł")), QStringLiteral("a%20b%2F%B3"));
    EXPECT_EQ(UrlEncodeAll(QStringLiteral("ą-_.~€")), QStringLiteral("%B9%2D%5F%2E%7E%80"));
    EXPECT_EQ(UrlEncodeAll(QString()), QString());
    EXPECT_EQ(HexBytes(QStringLiteral("Aą\r\n")), QStringLiteral("41B90D0A"));
}

// Letters including Polish ones, digits even in first place, "-", "." and "_" are accepted. Empty
// names, "." and "..", spaces and the characters / : [ ] < > & are refused.
TEST(ValueFunctions, ElementNamesThatScriptsMayWrite) {
    for (const char* good : {"Zmienna", "a1", "Zażółć", "1a", "a-b.c_d"})
        EXPECT_TRUE(IsScriptElementName(S(good))) << good;
    for (const char* bad : {"", ".", "..", "a b", "a/b", "a:b", "a[1]", "<a>", "a&b"})
        EXPECT_FALSE(IsScriptElementName(S(bad))) << bad;
}

// Ties go to the even neighbour: 2.5 to 2, 3.5 to 4, 24.5 to 24 and -2.5 to -2. Other values round
// to the nearest whole number, so -0.6 gives -1.
TEST(ValueFunctions, RoundingGoesToTheEvenNumberOnTies) {
    const std::pair<double, qint64> cases[] = {{2.5, 2}, {3.5, 4},   {-2.5, -2}, {0.4, 0},
                                               {0.6, 1}, {40.0, 40}, {24.5, 24}, {-0.6, -1}};
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

// --- Dates ---------------------------------------------------------------------------------

class DateFormats : public ::testing::Test {
protected:
    // Sets the user's short date and long time formats in Qt notation. "/", ":", "c", "t", "tt"
    // and "ddddd" follow these formats.
    void SetUp() override {
        SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    }
    // Saturday 3 February 2024, 04:05:06.007. Every field has a different value, so each sequence
    // shows which field it read.
    const QDateTime moment{QDate(2024, 2, 3), QTime(4, 5, 6, 7)};
};

TEST_F(DateFormats, SequencesAreReplacedAndTheRestCopied) {
    struct Case {
        const char* format;
        const char* result;
    };
    // Sequences are case-insensitive. "m" means the month except right after an hour, where it
    // means minutes: "hh:mm" gives 04:05, but "hh:nn mm" ends in month 02. Both "y" and "yy" give
    // two digits. "/" and ":" become the user's separators, so "d/m/yyyy" gives "3-2-2024". Text
    // in ' or " is copied as is, and an unclosed quote copies to the end. "Dzień" gives "37ień"
    // because D is the day and z the milliseconds.
    const Case cases[] = {
        {"yyyy-mm-dd", "2024-02-03"},
        {"yy", "24"},
        {"y", "24"},
        {"d/m/yyyy", "3-2-2024"},
        {"hh:nn:ss", "04:05:06"},
        {"h:n:s", "4:5:6"},
        {"hh:mm", "04:05"},
        {"h.m", "4.5"},
        {"hh:nn mm", "04:05 02"},
        {"mm", "02"},
        {"z", "7"},
        {"zzz", "007"},
        {"YYYY.MM.DD HH:NN", "2024.02.03 04:05"},
        {"'d' d", "d 3"},
        {"\"yy\"yy", "yy24"},
        {"'niezamknięte", "niezamknięte"},
        {"t", "04:05"},
        {"tt", "04:05:06"},
        {"c", "2024-02-03 04:05:06"},
        {"ddddd", "2024-02-03"},
        {"'Dzień:' dd, hh", "Dzień: 03, 04"},
        {"Dzień", "37ień"},
        {"x#q", "x#q"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatScriptDateTime(S(c.format), moment), S(c.result)) << c.format;
}

// Month and day names come from the system locale's standalone forms. The moment falls in
// February, and Saturday is day 6 in QLocale's Monday-first numbering. Switching the user formats
// then changes both separators to "." and changes the layout of "c".
TEST_F(DateFormats, NamesAndSeparatorsAreTheLocales) {
    const QLocale locale = QLocale::system();
    EXPECT_EQ(FormatScriptDateTime(QStringLiteral("mmm"), moment),
              locale.standaloneMonthName(2, QLocale::ShortFormat));
    EXPECT_EQ(FormatScriptDateTime(QStringLiteral("mmmm"), moment),
              locale.standaloneMonthName(2, QLocale::LongFormat));
    EXPECT_EQ(FormatScriptDateTime(QStringLiteral("ddd"), moment),
              locale.standaloneDayName(6, QLocale::ShortFormat));
    EXPECT_EQ(FormatScriptDateTime(QStringLiteral("dddd"), moment),
              locale.standaloneDayName(6, QLocale::LongFormat));

    SetLocaleFormats({QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH.mm.ss")});
    EXPECT_EQ(FormatScriptDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), moment),
              QStringLiteral("03.02.2024 04.05"));
    EXPECT_EQ(FormatScriptDateTime(QStringLiteral("c"), moment),
              QStringLiteral("03.02.2024 04.05.06"));
}

// Empty text reads as a fixed date and as midnight rather than as invalid. Dates must match the
// user's format, so "3.2.2024" fails. Times also accept hours and minutes alone with a one-digit
// hour, while an hour of 25 or a word fails.
TEST_F(DateFormats, DatesAndTimesAreReadInTheUsersFormats) {
    EXPECT_EQ(ParseScriptDate(QString()), QDate(1899, 12, 30));
    EXPECT_EQ(ParseScriptDate(QStringLiteral("2024-02-03")), QDate(2024, 2, 3));
    EXPECT_FALSE(ParseScriptDate(QStringLiteral("3.2.2024")).isValid());
    EXPECT_EQ(ParseScriptTime(QString()), QTime(0, 0));
    EXPECT_EQ(ParseScriptTime(QStringLiteral("04:05:06")), QTime(4, 5, 6));
    EXPECT_EQ(ParseScriptTime(QStringLiteral("4:05")), QTime(4, 5));
    EXPECT_FALSE(ParseScriptTime(QStringLiteral("25:00")).isValid());
    EXPECT_FALSE(ParseScriptTime(QStringLiteral("minuta")).isValid());
}

// --- Picture messages ----------------------------------------------------------------------

TEST(ValueFunctions, PictureMessageNumbersAndTextItems) {
    // Numbers under 128 are plain hex padded to the width. From 128 up the expectations use two
    // bytes: 200 = 1×128 + 72 gives 81 and 48, the hex of 72. A width of 4 pads each byte to four
    // digits, giving "00810048".
    EXPECT_EQ(PictureMessageNumber(0, 2), QStringLiteral("00"));
    EXPECT_EQ(PictureMessageNumber(28, 2), QStringLiteral("1c"));
    EXPECT_EQ(PictureMessageNumber(127, 2), QStringLiteral("7f"));
    EXPECT_EQ(PictureMessageNumber(128, 2), QStringLiteral("8100"));
    EXPECT_EQ(PictureMessageNumber(200, 2), QStringLiteral("8148"));
    EXPECT_EQ(PictureMessageNumber(200, 4), QStringLiteral("00810048"));

    // The header wraps the Windows-1250 bytes of the text. "Hi" gives "3000", its length 2 as a
    // width-4 number "0002", the bytes 4869, then "020100". With 200 letters the length becomes
    // "00810048", and the total size is 4 + 8 + 2 per letter + 6. "ł" is the single byte b3.
    EXPECT_EQ(PictMsgTextHeader(QStringLiteral("Hi")), QStringLiteral("300000024869020100"));
    const QString header = PictMsgTextHeader(QString(200, u'a'));
    EXPECT_TRUE(header.startsWith(QStringLiteral("300000810048616161"))) << header.toStdString();
    EXPECT_TRUE(header.endsWith(QStringLiteral("61020100")));
    EXPECT_EQ(header.size(), 4 + 8 + 400 + 6);
    EXPECT_EQ(PictMsgTextHeader(QStringLiteral("ł")), QStringLiteral("30000001b3020100"));
}

// A Windows bitmap file of the given colour depth (1, 8, 24 or 32 bits), bottom-up unless
// asked; the paletted forms have two colours, black and white in either order.
QByteArray Bitmap(int width, int height, int bits, const std::function<bool(int, int)>& black,
                  bool topDown = false, bool whiteFirstInPalette = false) {
    // Each row is padded to a multiple of 4 bytes. Width 10 takes 4 bytes at 1 bit, 12 at 8 bits,
    // 32 at 24 bits and 40 at 32 bits.
    const int stride = (width * bits + 31) / 32 * 4;
    // Two 4-byte palette entries, used only for the paletted depths.
    const int palette = bits <= 8 ? 8 : 0;
    // Pixel data follows the 14-byte file header, the 40-byte info header and the palette.
    const int offset = 14 + 40 + palette;
    QByteArray data(offset + stride * height, '\0');
    // Writes a value little-endian, the byte order in which BMP stores its fields.
    auto put = [&](int at, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    data[0] = 'B';
    data[1] = 'M';
    // Writes the file size, pixel offset, header size, width, height, planes, bit count and image
    // size at their BMP offsets. Compression at offset 30 stays zero; the refusal test changes it
    // later.
    put(2, quint32(data.size()), 4);
    put(10, quint32(offset), 4);
    put(14, 40, 4);
    put(18, quint32(width), 4);
    // A negative height marks a top-down bitmap.
    put(22, quint32(topDown ? -height : height), 4);
    put(26, 1, 2);
    put(28, quint32(bits), 2);
    put(34, quint32(stride * height), 4);
    if (bits <= 8) {
        // Declares two colours used; the palette holds black and white in the order asked for.
        put(46, 2, 4);
        put(54, whiteFirstInPalette ? 0xFFFFFF : 0x000000, 4);
        put(58, whiteFirstInPalette ? 0x000000 : 0xFFFFFF, 4);
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the last image row first, so y is mirrored unless topDown is set.
        const int row = offset + (topDown ? y : height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const bool isBlack = black(x, y);
            // The palette index of the pixel's colour: black is entry 0 unless white comes first.
            const int index = (isBlack == whiteFirstInPalette) ? 1 : 0;
            if (bits == 1) {
                // Only index 1 sets a bit, most significant bit first. With black first in the
                // palette, it is therefore the white pixels whose bits are set in the file.
                if (index == 1)
                    data[row + x / 8] = char(quint8(data[row + x / 8]) | (0x80 >> (x % 8)));
            } else if (bits == 8) {
                data[row + x] = char(index);
            } else {
                const int at = row + x * (bits / 8);
                for (int i = 0; i < 3; ++i)
                    data[at + i] = isBlack ? '\x00' : '\xFF';
            }
        }
    }
    return data;
}

// Two black pixels, one at each end of the top row. A flipped row order, a wrong bit order or a
// wrong width would move them.
bool CornerDots(int x, int y) {
    return y == 0 && (x == 0 || x == 9);
}

// Width 10 (0a) and height 2 (02) lead the expected value. The top row 1000000001, padded to two
// bytes, is 80 40, and the blank second row is 0000. Every depth, row order and palette order must
// give this same string.
TEST(ValueFunctions, Bmp2OtaWritesRowsTopDownBlackAsSetBits) {
    const QString expected =
        QStringLiteral("000a0201") + QStringLiteral("8040") + QStringLiteral("0000");
    const QByteArray forms[] = {
        Bitmap(10, 2, 1, CornerDots),  Bitmap(10, 2, 1, CornerDots, false, true),
        Bitmap(10, 2, 24, CornerDots), Bitmap(10, 2, 24, CornerDots, true),
        Bitmap(10, 2, 8, CornerDots),  Bitmap(10, 2, 8, CornerDots, true, true),
        Bitmap(10, 2, 32, CornerDots),
    };
    for (const QByteArray& bitmap : forms) {
        const TBmp2OtaResult result = Bmp2Ota(bitmap);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.Value, expected);
    }
}

// A white 72×28 picture is 252 zero bytes, 504 hex digits, after "00481c01". At width 200 the
// width field uses the two-byte number 8148, followed by 25 bytes of pixels. The only black pixel,
// x = 199, is the last bit, so the value ends in 01.
TEST(ValueFunctions, Bmp2OtaOfAnOperatorPicture) {
    const TBmp2OtaResult white = Bmp2Ota(Bitmap(72, 28, 1, [](int, int) { return false; }));
    ASSERT_TRUE(white.Ok);
    EXPECT_EQ(white.Value, QStringLiteral("00481c01") + QString(504, u'0'));

    const TBmp2OtaResult wide = Bmp2Ota(Bitmap(200, 1, 24, [](int x, int) { return x == 199; }));
    ASSERT_TRUE(wide.Ok);
    EXPECT_TRUE(wide.Value.startsWith(QStringLiteral("0081480101")));
    EXPECT_EQ(wide.Value.size(), 8 + 2 + 50);
    EXPECT_TRUE(wide.Value.endsWith(QStringLiteral("0001")));
}

// Both pixels are grey, with bytes of 100 and 200 at offset 54, since 24-bit data has no palette.
// The darker pixel becomes black and the lighter one white, so the single row 10, padded to a
// byte, is 80.
TEST(ValueFunctions, Bmp2OtaReducesColoursByBrightness) {
    QByteArray bitmap = Bitmap(2, 1, 24, [](int, int) { return false; });
    const int pixels = 14 + 40;
    for (int i = 0; i < 3; ++i) {
        bitmap[pixels + i] = char(100);
        bitmap[pixels + 3 + i] = char(200);
    }
    EXPECT_EQ(Bmp2Ota(bitmap).Value, QStringLiteral("0002010180"));
}

// A GIF header, empty data and a lone "BM" are not bitmaps. Data 20 bytes short of its pixels is
// incomplete, and a non-zero compression field is refused. Clearing the low byte of width 8 leaves
// width 0, which also counts as no bitmap.
TEST(ValueFunctions, Bmp2OtaRefusesWhatIsNotAReadableBitmap) {
    QByteArray truncated = Bitmap(72, 28, 1, [](int, int) { return true; });
    truncated.chop(20);
    QByteArray compressed = Bitmap(8, 8, 24, [](int, int) { return true; });
    compressed[30] = 1;
    QByteArray noWidth = Bitmap(8, 8, 24, [](int, int) { return true; });
    noWidth[18] = 0;
    struct Case {
        QByteArray data;
        const char* error;
    };
    const Case cases[] = {
        {QByteArray("GIF89a\x01\x00\x01\x00", 10), "dane nie są obrazkiem BMP"},
        {QByteArray(), "dane nie są obrazkiem BMP"},
        {QByteArray("BM"), "dane nie są obrazkiem BMP"},
        {truncated, "obrazek BMP jest niekompletny"},
        {compressed, "skompresowany obrazek BMP nie jest obsługiwany"},
        {noWidth, "dane nie są obrazkiem BMP"},
    };
    for (const Case& c : cases) {
        const TBmp2OtaResult result = Bmp2Ota(c.data);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Error, S(c.error));
    }
}

// The content type is matched case-insensitively, and parameters after ";" are ignored. Anything
// other than gif, jpeg or png, empty text included, falls back to bmp. The checksum is written as
// 32 uppercase hex digits.
TEST(ValueFunctions, PictureTypesAndChecksums) {
    const std::pair<const char*, const char*> types[] = {
        {"image/gif", "gif"},
        {"image/jpeg", "jpg"},
        {"image/png", "png"},
        {"IMAGE/GIF", "gif"},
        {"image/png; charset=binary", "png"},
        {"text/html", "bmp"},
        {"", "bmp"},
        {"image/bmp", "bmp"},
    };
    for (const auto& [contentType, type] : types)
        EXPECT_EQ(PictureTypeFor(S(contentType)), S(type)) << contentType;
    EXPECT_EQ(PictureChecksum("abc"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

// --- Through the "PobierzDane" action -----------------------------------------------------

const char* const kPage =
    "<b>id=42</b><input type=\"hidden\" name=\"a\" value=\"1\">"
    "<input type=\"text\" name=\"t\" value=\"\"><input type=\"hidden\" name=\"b\" value=\"2\">";

// A gateway whose script prepares a session value, a cookie, a page, a file and a picture, then
// runs the command under test and logs its variable "Wynik".
struct ScriptRun {
    // Holds the gateway, account, message, files and HTTP answers. account and message point into
    // it and are set by the constructor.
    TFakeSenderProfile profile;
    TxdataNode* account = nullptr;
    TxdataNode* message = nullptr;

    // The script fixes the order every case relies on: session value "Klucz", cookie SID=abc, one
    // GET, the page stored as Strona, the bitmap file stored as Obrazek, then the command, then
    // the log of Wynik. plik.txt is written in Windows-1250, so ZPliku must decode it.
    explicit ScriptRun(const QString& command,
                       const QString& text = QStringLiteral("Ala ma kota")) {
        profile.AddGateway(
            QStringLiteral(
                "<Funkcje><Opis>Funkcje</Opis><Uzytkownik><ID>Login</ID><Pola>"
                "<Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ><Zrodlo>Login</Zrodlo></Pole>"
                "<Pole><Nazwa>Kraj</Nazwa><Typ>tekst</Typ><Zrodlo>Kraj</Zrodlo></Pole>"
                "<Pole><Nazwa>Numer</Nazwa><Typ>tekst</Typ><Zrodlo>Numer</Zrodlo></Pole>"
                "</Pola></Uzytkownik><Polecenia>"
                "<S Akcja=\"Sesja\" Funkcja=\"Ustaw\" Nazwa=\"Klucz\" Wartosc=\"wartość sesji\"/>"
                "<C Akcja=\"Ciastka\" Funkcja=\"Zmien\" Ciastko=\"SID\" Wartosc=\"abc\"/>"
                "<G Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/start\"/>"
                "<P Akcja=\"PobierzDane\" Nazwa=\"Strona\" Funkcja=\"Odbior\"/>"
                "<O Akcja=\"PobierzDane\" Nazwa=\"Obrazek\" Funkcja=\"ZPliku\" "
                "Plik=\"obrazek.bmp\"/>"
                "%1"
                "<L Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"wynik=[[Wynik]]\"/>"
                "</Polecenia></Funkcje>")
                .arg(command));
        account = profile.AddAccount(QStringLiteral("Funkcje"), QStringLiteral("jan"), QString());
        account->SetValue(QStringLiteral("Kraj"), QStringLiteral("48"));
        account->SetValue(QStringLiteral("Numer"), QStringLiteral("600100200"));
        TFakeSenderProfile::Write(profile.ProgramDir() + QStringLiteral("plik.txt"),
                                  Cp1250::Encode(QStringLiteral("zawartość")));
        TFakeSenderProfile::Write(profile.ProgramDir() + QStringLiteral("obrazek.bmp"),
                                  Bitmap(10, 2, 1, CornerDots));
        TFakeReply page = FakePage(QByteArray(kPage));
        // A final URL that differs from the requested one, so Host and Location must read the
        // answer's URL.
        page.Response.FinalUrl = QStringLiteral("http://www.bramka.test/koniec");
        profile.Http->Answer(page);
        // The message text, "Ala ma kota" by default, has 11 characters with "ma" at position 5,
        // which the Pos, Length and PozostaloZnakow cases count.
        message = profile.AddMessage(QStringLiteral("Funkcje"), text);
    }

    // The log line of the result, or the message's status when the script stopped before it.
    QString Run() {
        // Send must succeed and leave no active message even when the script fails, because a
        // script error shows only in the status.
        EXPECT_TRUE(profile.Send(message));
        EXPECT_FALSE(profile.Sender().MessageActive());
        for (const QString& line : profile.LogTexts()) {
            // Only the first line starting with "wynik=" counts, and its six-character prefix is
            // removed.
            if (line.startsWith(QLatin1String("wynik=")))
                return line.mid(6);
        }
        return QStringLiteral("status: ") + message->GetValue(QStringLiteral("Status"));
    }
};

// The instance name, the command placed in the gateway, and the expected log text or status.
struct ValueCase {
    const char* name;
    const char* command;
    const char* result;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class PobierzDane : public ::testing::TestWithParam<ValueCase> {};

// Each case builds its own profile, so no value carries over between cases. In ZTabeli the first
// matching row wins. JezeliRowne compares exactly against the list entries as written, without
// substituting [[...]] in them.
TEST_P(PobierzDane, ComputesAndStoresTheVariable) {
    ScriptRun run(S(GetParam().command));
    EXPECT_EQ(run.Run(), S(GetParam().result));
}

// One PobierzDane command that stores into Wynik. The attributes are joined by literal
// concatenation, and two PD uses in a row give two commands.
#define PD(attributes) "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" " attributes "/>"

// "Ala ma kota" has 11 characters, so PozostaloZnakow gives 160 − 11 = 149 and 5 − 11 = −6. Copy
// adds Przesuniecie to Pozycja and PrzesuniecieKonca to Ile: 2 + 1 = 3 for 2 + 0 characters gives
// "cd", and 1 − 2 = −1 characters gives empty text. The date cases expect now to be 2024-05-15
// 12:00:00. An unknown or wrongly cased Funkcja stores empty text, hiding an earlier value. An
// empty Nazwa stores nothing, and Rozdziel writes only NaCo1 and NaCo2. Values that don't convert
// stop the script.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, PobierzDane,
    ::testing::Values(
        ValueCase{"Stala", PD("Funkcja=\"Stala\" Wartosc=\"[[Numer]]x\""), "601234567x"},
        ValueCase{"Odbior", PD("Funkcja=\"Odbior\""), kPage},
        ValueCase{"Prefiks", PD("Funkcja=\"Prefiks\" Kraj=\"[[Kraj]]\" Numer=\"[[Numer]]\""),
                  "601"},
        ValueCase{"Sufiks", PD("Funkcja=\"Sufiks\" Kraj=\"[[Kraj]]\" Numer=\"[[Numer]]\""),
                  "234567"},
        ValueCase{"PrefiksOfAnUnknownNumber", PD("Funkcja=\"Prefiks\" Kraj=\"48\" Numer=\"123\""),
                  ""},
        ValueCase{"SufiksOfAnUnknownNumber", PD("Funkcja=\"Sufiks\" Kraj=\"49\" Numer=\"601\""),
                  ""},
        ValueCase{"Uzytkownik", PD("Funkcja=\"Uzytkownik\" Zrodlo=\"Login\""), "jan"},
        ValueCase{"UzytkownikAbsentValue", PD("Funkcja=\"Uzytkownik\" Zrodlo=\"Brak\""), ""},
        ValueCase{"TwojPelnyNumer",
                  PD("Funkcja=\"TwojPelnyNumer\" PoleKraj=\"Kraj\" PoleNumer=\"Numer\""),
                  "48600100200"},
        ValueCase{"Pos", PD("Funkcja=\"Pos\" Co=\"ma\" Gdzie=\"[[Tresc]]\""), "5"},
        ValueCase{"PosOfEmpty", PD("Funkcja=\"Pos\" Co=\"\" Gdzie=\"[[Tresc]]\""), "0"},
        ValueCase{"Length", PD("Funkcja=\"Length\" Dane=\"[[Tresc]]\""), "11"},
        ValueCase{"PozostaloZnakow",
                  PD("Funkcja=\"PozostaloZnakow\" Limit=\"160\" Tekst=\"[[Tresc]]\""), "149"},
        ValueCase{"PozostaloZnakowBelowZero",
                  PD("Funkcja=\"PozostaloZnakow\" Limit=\"5\" Tekst=\"[[Tresc]]\""), "-6"},
        ValueCase{"Copy",
                  PD("Funkcja=\"Copy\" Dane=\"abcdef\" Pozycja=\"2\" Przesuniecie=\"1\" Ile=\"2\" "
                     "PrzesuniecieKonca=\"0\""),
                  "cd"},
        ValueCase{"CopyFromZero",
                  PD("Funkcja=\"Copy\" Dane=\"abcdef\" Pozycja=\"0\" Przesuniecie=\"0\" Ile=\"2\""),
                  "ab"},
        ValueCase{
            "CopyBelowZero",
            PD("Funkcja=\"Copy\" Dane=\"abcdef\" Pozycja=\"1\" Ile=\"1\" PrzesuniecieKonca=\"-2\""),
            ""},
        ValueCase{"CopyOfTheText",
                  PD("Funkcja=\"Copy\" Dane=\"[[Tresc]]\" Pozycja=\"[[Dlugosc]]\" Ile=\"3\""),
                  "Ala"},
        ValueCase{"Wytnij",
                  PD("Funkcja=\"Wytnij\" Zrodlo=\"Twoje id=42[[EOL]]dalej\" StrPoczatek=\"id=\" "
                     "StrKoniec=\"[]CRLF[]\""),
                  "42"},
        ValueCase{"WytnijToTheEnd",
                  PD("Funkcja=\"Wytnij\" Zrodlo=\"[[Strona]]\" StrPoczatek=\"value=\" "
                     "StrKoniec=\"[]END[]\""),
                  "\"1\"><input type=\"text\" name=\"t\" value=\"\"><input type=\"hidden\" "
                  "name=\"b\" value=\"2\">"},
        ValueCase{"WytnijWithoutTheMarker",
                  PD("Funkcja=\"Wytnij\" Zrodlo=\"[[Strona]]\" StrPoczatek=\"brak\" "
                     "StrKoniec=\"[]END[]\""),
                  ""},
        ValueCase{"Hex", PD("Funkcja=\"Hex\" Dane=\"Aą\""), "41B9"},
        ValueCase{"UrlEncode", PD("Funkcja=\"UrlEncode\" Wartosc=\"a b/ł\""), "a%20b%2F%B3"},
        ValueCase{"ZPliku", PD("Funkcja=\"ZPliku\" Plik=\"plik.txt\""), "zawartość"},
        ValueCase{"ZPlikuMissing", PD("Funkcja=\"ZPliku\" Plik=\"brak.txt\""), ""},
        ValueCase{"ZTabeli",
                  "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"ZTabeli\" "
                  "Co=\"Orange\"><Tabela Domyslna=\"inna\">"
                  "<W Nazwa=\"Plus\" Wartosc=\"P\"/><W Nazwa=\"Orange\" Wartosc=\"O\"/><W "
                  "Nazwa=\"Orange\" Wartosc=\"X\"/>"
                  "</Tabela></T>",
                  "O"},
        ValueCase{
            "ZTabeliDefault",
            "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"ZTabeli\" Co=\"Play\"><Tabela>"
            "<W Nazwa=\"Plus\" Wartosc=\"P\"/><Domyslna>inna</Domyslna></Tabela></T>",
            "inna"},
        ValueCase{"ZTabeliWithoutTable", PD("Funkcja=\"ZTabeli\" Co=\"Plus\""), ""},
        ValueCase{"JezeliPrawdziwe",
                  PD("Funkcja=\"JezeliPrawdziwe\" Co=\"[[Wyslany]]\" Tak=\"t\" Nie=\"n\""), "n"},
        ValueCase{"JezeliPrawdziweTrue",
                  PD("Funkcja=\"JezeliPrawdziwe\" Co=\"1\" Tak=\"t\" Nie=\"n\""), "t"},
        ValueCase{"JezeliIstnieje",
                  PD("Funkcja=\"JezeliIstnieje\" Co=\"[[Nadawca]]\" Tak=\"t\" Nie=\"n\""), "t"},
        ValueCase{"JezeliIstniejeEmpty",
                  PD("Funkcja=\"JezeliIstnieje\" Co=\"[[Dodatkowe]]\" Tak=\"t\" Nie=\"n\""), "n"},
        ValueCase{"JezeliRowne",
                  "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"JezeliRowne\" Co=\"Plus\" "
                  "Tak=\"t\" Nie=\"n\">"
                  "<Czemu><A>Orange</A><B>Plus</B></Czemu></T>",
                  "t"},
        ValueCase{"JezeliRowneIsExact",
                  "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"JezeliRowne\" Co=\"plus\" "
                  "Tak=\"t\" Nie=\"n\">"
                  "<Czemu><A>Orange</A><B>Plus</B></Czemu></T>",
                  "n"},
        ValueCase{"JezeliRowneTakesListValuesAsWritten",
                  "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"JezeliRowne\" "
                  "Co=\"[[Numer]]\" Tak=\"t\" Nie=\"n\">"
                  "<Czemu><A>[[Numer]]</A></Czemu></T>",
                  "n"},
        ValueCase{"JezeliRowneWithoutList",
                  PD("Funkcja=\"JezeliRowne\" Co=\"\" Tak=\"t\" Nie=\"n\""), "n"},
        ValueCase{"FormatDateTimeNow",
                  PD("Funkcja=\"FormatDateTimeNow\" Format=\"yyyy/mm/dd hh:nn:ss\""),
                  "2024-05-15 12:00:00"},
        ValueCase{"FormatDateTimeNowMinutes",
                  PD("Funkcja=\"FormatDateTimeNow\" Format=\"d.m.yy h:m\""), "15.5.24 12:0"},
        ValueCase{"FormatDateTime",
                  PD("Funkcja=\"FormatDateTime\" Data=\"2024-02-03\" Godzina=\"04:05:06\" "
                     "Format=\"d.m.yy h:n:s zzz\""),
                  "3.2.24 4:5:6 000"},
        ValueCase{"FormatDateTimeOfNothing",
                  PD("Funkcja=\"FormatDateTime\" Format=\"yyyy-mm-dd hh:nn\""), "1899-12-30 00:00"},
        ValueCase{"DniOdTerazTomorrow", PD("Funkcja=\"DniOdTeraz\" Data=\"2024-05-16\""), "1"},
        ValueCase{"DniOdTerazYesterday", PD("Funkcja=\"DniOdTeraz\" Data=\"2024-05-14\""), "-1"},
        ValueCase{"DniOdTerazToday", PD("Funkcja=\"DniOdTeraz\" Data=\"2024-05-15\""), "0"},
        ValueCase{"CzyProxy", PD("Funkcja=\"CzyProxy\""), "0"},
        ValueCase{"Ciastko", PD("Funkcja=\"Ciastko\" Ciastko=\"sid\""), "abc"},
        ValueCase{"CiastkoAbsent", PD("Funkcja=\"Ciastko\" Ciastko=\"brak\""), ""},
        ValueCase{"Sesja", PD("Funkcja=\"Sesja\" Dana=\"Klucz\""), "wartość sesji"},
        ValueCase{"Host", PD("Funkcja=\"Host\""), "www.bramka.test"},
        ValueCase{"Location", PD("Funkcja=\"Location\""), "http://www.bramka.test/koniec"},
        ValueCase{"Hidden", PD("Funkcja=\"Hidden\" Zrodlo=\"[[Strona]]\""), "2"},
        ValueCase{
            "HiddenFieldsAreReadable",
            PD("Funkcja=\"Hidden\" Zrodlo=\"[[Strona]]\"") "<U Akcja=\"PobierzDane\" "
                                                           "Nazwa=\"Wynik\" Funkcja=\"Stala\" "
                                                           "Wartosc=\"[[Hidden/a]][[Hidden/b]]\"/>",
            "12"},
        ValueCase{"BMP2OTA", PD("Funkcja=\"BMP2OTA\" Dane=\"[[Obrazek]]\""), "000a020180400000"},
        ValueCase{"PictMsgTextHeader", PD("Funkcja=\"PictMsgTextHeader\" Tekst=\"Hi\""),
                  "300000024869020100"},
        ValueCase{"UnknownFunction", PD("Funkcja=\"Nieznana\" Wartosc=\"x\""), ""},
        ValueCase{"UnknownFunctionHidesAnEarlierValue",
                  PD("Funkcja=\"Stala\" Wartosc=\"x\"") PD("Funkcja=\"stala\" Wartosc=\"y\""), ""},
        ValueCase{"EmptyNameStoresNothing",
                  PD("Funkcja=\"Stala\" Wartosc=\"x\"") "<U Akcja=\"PobierzDane\" Nazwa=\"\" "
                                                        "Funkcja=\"Stala\" Wartosc=\"y\"/>",
                  "x"},
        ValueCase{"RozdzielIgnoresNazwa",
                  "<R Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"Rozdziel\" Co=\"ab;cd\" "
                  "Czym=\";\" NaCo1=\"A\" NaCo2=\"B\"/>"
                  "<U Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"Stala\" "
                  "Wartosc=\"[[A]]|[[B]]|[[Wynik]]|[[NicWaznego]]\"/>",
                  "ab|cd||"},
        ValueCase{"RozdzielWithoutTheSeparator",
                  "<R Akcja=\"PobierzDane\" Funkcja=\"Rozdziel\" Co=\"abcd\" Czym=\"#\" "
                  "NaCo1=\"A\" NaCo2=\"Wynik\"/>",
                  "abcd"},
        ValueCase{"NumberThatDoesNotConvert",
                  PD("Funkcja=\"Copy\" Dane=\"abc\" Pozycja=\"1\" Ile=\"dwa\""),
                  "status: Wiadomość NIE została wysłana - błąd w skrypcie bramki: wartość „dwa” "
                  "parametru Ile nie jest liczbą"},
        ValueCase{"LimitThatDoesNotConvert", PD("Funkcja=\"PozostaloZnakow\" Limit=\"1.5\""),
                  "status: Wiadomość NIE została wysłana - błąd w skrypcie bramki: wartość „1.5” "
                  "parametru Limit nie jest liczbą"},
        ValueCase{"DateThatDoesNotConvert", PD("Funkcja=\"DniOdTeraz\" Data=\"jutro\""),
                  "status: Wiadomość NIE została wysłana - błąd w skrypcie bramki: „jutro” nie "
                  "jest datą"},
        ValueCase{"TimeThatDoesNotConvert", PD("Funkcja=\"FormatDateTime\" Godzina=\"25:99\""),
                  "status: Wiadomość NIE została wysłana - błąd w skrypcie bramki: „25:99” nie "
                  "jest godziną"},
        ValueCase{
            "NotABitmap", PD("Funkcja=\"BMP2OTA\" Dane=\"[[Strona]]\""),
            "status: Wiadomość NIE została wysłana - błąd w skrypcie bramki: BMP2OTA: dane nie są "
            "obrazkiem BMP"},
        ValueCase{
            "BadSplitName",
            "<R Akcja=\"PobierzDane\" Funkcja=\"Rozdziel\" Co=\"a;b\" Czym=\";\" NaCo1=\"x/y\"/>",
            "status: Wiadomość NIE została wysłana - błąd w skrypcie bramki: „x/y” nie może być "
            "nazwą zmiennej"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef PD

// Both messages go to the same gateway and account in one batch, after the run state is reset. A
// second page answers the second message's GET. The first send sees "0" and the second sees "1".
// After two sends, the counter keyed "Funkcje/jan/Numer" reads 2.
TEST(PobierzDaneAction, TheLastMessageOfAGatewayAndAccountInTheBatchIsKnown) {
    ScriptRun run(QStringLiteral(
        "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"CzyOstatniDlaBramki\"/>"));
    TFakeSenderProfile& profile = run.profile;
    TxdataNode* second = profile.AddMessage(QStringLiteral("Funkcje"), QStringLiteral("Drugi"));
    profile.Sender().ResetRunState();
    profile.Sender().AddToBatch(run.message);
    profile.Sender().AddToBatch(second);
    profile.Http->Answer(FakePage(QByteArray(kPage)));

    EXPECT_EQ(run.Run(), QStringLiteral("0"));
    // Clearing the log keeps the first message's "wynik=0" from answering the check on the second
    // message.
    profile.ClearLog();
    ASSERT_TRUE(profile.Send(second));
    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("wynik=1")));
    EXPECT_EQ(profile.Sender().BatchCounters()->GetValue(QStringLiteral("Funkcje/jan/Numer")),
              QStringLiteral("2"));
}

// Turning on the Proxy setting flips the result to "1"; the catalogue case shows "0" with the
// default setting.
TEST(PobierzDaneAction, CzyProxyFollowsTheSetting) {
    ScriptRun run(
        QStringLiteral("<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"CzyProxy\"/>"));
    run.profile.Context().Configuration().SetConfigBool(QStringLiteral("Proxy"), true);
    EXPECT_EQ(run.Run(), QStringLiteral("1"));
}

// The stored value leaves the message untouched: [[Punkty]] reads empty and no Punkty child
// exists, while the account gets Opis, Wartosc and Format under Info/Punkty. An empty Wartosc
// removes the whole Info/Stare node set up beforehand.
TEST(PobierzDaneAction, AccountInformationIsStoredAndRemoved) {
    ScriptRun run(QStringLiteral(
        "<I Akcja=\"PobierzDane\" Nazwa=\"Punkty\" Funkcja=\"ZapiszInfoUzytkownika\" "
        "OpisInfo=\"Punkty na koncie\" Format=\"Liczba\" Wartosc=\"[[Numer]]\"/>"
        "<J Akcja=\"PobierzDane\" Nazwa=\"Stare\" Funkcja=\"ZapiszInfoUzytkownika\" Wartosc=\"\"/>"
        "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"Stala\" Wartosc=\"[[Punkty]]\"/>"));
    run.account->SetValue(QStringLiteral("Info/Stare/Wartosc"), QStringLiteral("x"));

    EXPECT_EQ(run.Run(), QString());

    EXPECT_EQ(run.account->GetValue(QStringLiteral("Info/Punkty/Opis")),
              QStringLiteral("Punkty na koncie"));
    EXPECT_EQ(run.account->GetValue(QStringLiteral("Info/Punkty/Wartosc")),
              QStringLiteral("601234567"));
    EXPECT_EQ(run.account->GetValue(QStringLiteral("Info/Punkty/Format")),
              QStringLiteral("Liczba"));
    EXPECT_EQ(run.account->FindNode(QStringLiteral("Info/Stare")), nullptr);
    EXPECT_EQ(run.message->FindChild(QStringLiteral("Punkty")), nullptr);
}

// An empty Nazwa still prompts once, with no picture and the type bmp. The answer "abc" is stored
// nowhere the script reads, so Wynik is empty.
TEST(PobierzDaneAction, APicturePasswordWithAnEmptyNameIsAskedButNotStored) {
    ScriptRun run(QStringLiteral(
        "<K Akcja=\"PobierzDane\" Nazwa=\"\" Funkcja=\"HasloZRysunku\" Protokol=\"brak\"/>"
        "<T Akcja=\"PobierzDane\" Nazwa=\"Wynik\" Funkcja=\"Stala\" Wartosc=\"[[Kod]]\"/>"));
    run.profile.Prompts().AnswerInput(QStringLiteral("abc"));

    EXPECT_EQ(run.Run(), QString());

    ASSERT_EQ(run.profile.Prompts().Calls().size(), 1u);
    EXPECT_FALSE(run.profile.Prompts().Calls()[0].HasPicture);
    EXPECT_EQ(run.profile.Prompts().Calls()[0].PictureType, QStringLiteral("bmp"));
}

}  // namespace

/*
 * Checks the Windows-1250 codec and the RC4 stream cipher against fixed expectations. Polish
 * letters and typographic marks must map to single bytes and back. All 256 byte values must
 * survive a decode followed by an encode. Decoding must give the same letters wherever a high byte
 * falls in texts up to 24 bytes long, and a character with no byte form must become one question
 * mark. For RC4, enciphered text is compared in hex with given strings, and one Rc4 object used on
 * two pieces must continue a single keystream.
 */
#include "xml/Cp1250.h"
#include "xml/Rc4.h"

#include <gtest/gtest.h>

TEST(Cp1250, PolishLettersAndEuroMapToTheirBytes) {
    const QString text = QString::fromUtf8("ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ €„”–");
    const QByteArray bytes = Cp1250::Encode(text);
    // The expected bytes sit in the same order as the letters of the text, a blank between the
    // groups.
    EXPECT_EQ(bytes, QByteArray("\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf "
                                "\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf \x80\x84\x94\x96"));
    EXPECT_EQ(Cp1250::Decode(bytes), text);
}

TEST(Cp1250, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(Cp1250::Encode(Cp1250::Decode(all)), all);
}

// Every length from 1 to 24 and every position crosses the eight-byte steps, so a high byte lands
// at the start, middle and end of a step and in the short tail.
TEST(Cp1250, HighBytesDecodeWhereverTheyStandInALongText) {
    // Long texts are read eight bytes at a time: a letter at any place of a word, in the tail
    // or in several words must come out as the same letter alone does.
    const QString letter = QString::fromUtf8("ą");
    for (int size = 1; size <= 24; ++size) {
        for (int at = 0; at < size; ++at) {
            QByteArray bytes(size, 'x');
            bytes[at] = '\xb9';
            // The last byte becomes a second high byte unless the text is one byte or the first
            // one was placed last. For size 3 and at 0 this gives the first high byte, 'x', then
            // the second.
            bytes[size - 1] = size > 1 && at != size - 1 ? '\x9c' : bytes[size - 1];
            QString expected;
            for (const char byte : bytes)
                expected += byte == '\xb9'   ? letter
                            : byte == '\x9c' ? QString::fromUtf8("ś")
                                             : QString(QLatin1Char(byte));
            EXPECT_EQ(Cp1250::Decode(bytes), expected) << size << " " << at;
        }
    }
}

TEST(Cp1250, CharactersWithoutAFormBecomeOneQuestionMark) {
    // The check mark and the emoji both lack a Windows-1250 form, and the two UTF-16 units of the
    // emoji still yield a single '?'.
    const QString text = QString::fromUtf8("a✓b😀c");  // the emoji is a surrogate pair
    EXPECT_EQ(Cp1250::Encode(text), QByteArray("a?b?c"));
    EXPECT_FALSE(Cp1250::CanEncode(text));
    EXPECT_TRUE(Cp1250::CanEncode(QString::fromUtf8("Zażółć")));
}

TEST(Rc4, PublishedTestVectorsAndOneKeystreamAcrossCalls) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipherHex;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case& c : cases) {
        QByteArray data(c.plain);
        // A new Rc4 for each case, so every keystream starts afresh from its key.
        Rc4(QByteArray(c.key)).Apply(data);
        EXPECT_EQ(data.toHex(), QByteArray(c.cipherHex)) << c.key;
    }
    QByteArray first("Attack"), second(" at dawn");
    // Splitting one plaintext over two Apply calls on one object must give the same bytes as the
    // whole-text case, so the keystream position carries over between calls.
    Rc4 split(QByteArray("Secret"));
    split.Apply(first);
    split.Apply(second);
    EXPECT_EQ((first + second).toHex(), QByteArray("4543cb48deea40ac797757fb1333"));
}

/*
 * Runs CharacterHint over a table of texts against one gateway setup. Each case expects either the
 * message naming the first character that would be replaced, lost or would force Unicode, or an
 * empty string when nothing is lost.
 */
#include "rules/CharacterHint.h"

#include <ostream>

#include <gtest/gtest.h>

// Lets GoogleTest print QString values as quoted UTF-8 in failure messages.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct THintCase {
    const char* name;
    const char* text;
    bool polishGateway;  // "PoleUnicode" and "PolskieZnaki"
    bool unicode;
    const char* hint;
};

// The last two rows show that position in the text decides: the first problem character wins,
// whichever kind it is.
const THintCase kCases[] = {
    {"PlainText", "Ala ma kota", false, false, ""},
    {"PolishLetterReplaced", "Zażółć", false, false, "Znak „ż” zostanie zastąpiony przez „z”."},
    {"PolishLetterKeptInUnicode", "Zażółć", true, true, ""},
    {"PolishLetterUnicodeOffered", "Łódź", true, false,
     "Znak „Ł” zostanie zastąpiony przez „L” (zaznacz Unicode, aby go zachować)."},
    {"NoWindows1250Form", "Cena ™ i ☺ albo ą", true, true,
     "Znak „☺” nie istnieje w kodowaniu bramki i zostanie wysłany jako „?”."},
    {"SurrogatePairNamedWhole", "ok 😀", true, true,
     "Znak „😀” nie istnieje w kodowaniu bramki i zostanie wysłany jako „?”."},
    {"FirstProblemWins", "ą ☺", false, false, "Znak „ą” zostanie zastąpiony przez „a”."},
    {"LimitCharacterForcesUnicode", "Cena 5€ ł", false, false,
     "Znak „€” wymusza Unicode: SMS mieści najwyżej 70 znaków."},
    {"LetterBeforeLimitCharacter", "ł i €", false, false,
     "Znak „ł” zostanie zastąpiony przez „l”."},
};

class CharacterHintTest : public ::testing::TestWithParam<THintCase> {};

TEST_P(CharacterHintTest, NamesTheFirstCharacterThatIsLost) {
    const THintCase& c = GetParam();
    TGatewayLimits gateway;
    gateway.Limit = QStringLiteral("160");
    // Lowers the 160 limit to 70 when the text holds €, which the LimitCharacterForcesUnicode row
    // expects to be reported.
    gateway.ZnakiLimitu.push_back({QStringLiteral("€"), QStringLiteral("70")});
    // An entry that does not lower the limit forces nothing.
    gateway.ZnakiLimitu.push_back({QStringLiteral("a"), QStringLiteral("500")});
    gateway.PoleUnicode = c.polishGateway;
    gateway.PolskieZnaki = c.polishGateway;
    TMessageOptions message;
    message.Text = QString::fromUtf8(c.text);
    message.Unicode = c.unicode;
    EXPECT_EQ(CharacterHint(gateway, message), QString::fromUtf8(c.hint));
}

// The generator names each instance after its row, so a failure shows which case broke.
INSTANTIATE_TEST_SUITE_P(Texts, CharacterHintTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The hot key's names and key mapping, and its refusal where the session has no global keys
// (the offscreen test platform). Grabbing under a real X server is tested in x11/.
#include <ostream>

#include <gtest/gtest.h>

#include <QString>

#include "ui/GlobalHotKey.h"

// GoogleTest looks for a PrintTo overload next to the printed type, and QString sits in the global
// namespace, so this one is found. Failing EXPECT_EQ checks on QString then show the text in
// quotes instead of a byte dump.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Short aliases for the modifier flags. A hot-key code ORs them over a virtual-key code held in
// the low byte; the mask `& 0xFF` further down relies on that layout.
constexpr int kShift = TGlobalHotKey::kShift;
constexpr int kCtrl = TGlobalHotKey::kCtrl;
constexpr int kAlt = TGlobalHotKey::kAlt;
constexpr int kSuper = TGlobalHotKey::kSuper;

// The cases cover letters, digits, function keys, numpad, named keys, punctuation, a key with no
// name (shown in hex), modifiers with no key, and 0, which reads as "(brak)". 24645 is the same
// code that CodeOfKey gives for Ctrl+Shift+E below.
TEST(GlobalHotKey, DescribesTheCombination) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {24645, "Ctrl+Shift+E"},  // the stored default
        {kCtrl | kAlt | 'S', "Ctrl+Alt+S"},
        {kSuper | 0x7B, "Super+F12"},
        {kCtrl | kAlt | kShift | kSuper | '7', "Ctrl+Alt+Shift+Super+7"},
        {kShift | 0x65, "Shift+Num+5"},
        {kCtrl | kAlt | 0x2E, "Ctrl+Alt+Del"},
        {kAlt | 0x20, "Alt+Space"},
        {kCtrl | 0xBD, "Ctrl+-"},
        {kCtrl | 0xDC, "Ctrl+\\"},
        {0x87, "F24"},
        {kCtrl | 0x07, "Ctrl+0x07"},
        {kCtrl | kAlt, "Ctrl+Alt"},
        {0, "(brak)"},
    };
    // Streaming the code into the failure message shows which row of the table failed.
    for (const auto& c : cases)
        EXPECT_EQ(TGlobalHotKey::Describe(c.code), QString::fromUtf8(c.text)) << c.code;
}

// Letters map to the lowercase keysym ('A' gives 0x61). Any virtual key without a mapping returns
// 0, as in the last row.
TEST(GlobalHotKey, MapsVirtualKeysToKeysyms) {
    const struct {
        int virtualKey;
        quint32 keysym;
    } cases[] = {
        {'A', 0x61},    {'S', 0x73},    {'Z', 0x7A},  {'0', 0x30},    {'9', 0x39},
        {0x70, 0xFFBE},  // F1
        {0x7B, 0xFFC9},  // F12
        {0x87, 0xFFD5},  // F24
        {0x60, 0xFFB0},  // Num 0
        {0x69, 0xFFB9},  // Num 9
        {0x6B, 0xFFAB},  // Num +
        {0x0D, 0xFF0D}, {0x1B, 0xFF1B}, {0x20, 0x20}, {0x2E, 0xFFFF}, {0x25, 0xFF51},
        {0x21, 0xFF55}, {0xBA, 0x3B},   {0xBD, 0x2D}, {0xC0, 0x60},   {0xDE, 0x27},
        {0x00, 0},      {0x07, 0},      {0x5B, 0},    {0xFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGlobalHotKey::KeysymOfVirtualKey(c.virtualKey), c.keysym) << c.virtualKey;
}

// Turns a Qt key event into a hot-key code. It keys on the physical key rather than the produced
// character, which is why Ctrl+Shift+"!" yields '1' and keypad keys take the numpad codes.
TEST(GlobalHotKey, CodesOfPressedKeys) {
    const struct {
        QKeyCombination key;
        int code;
    } cases[] = {
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_E, 24645},
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_S, kCtrl | kAlt | 'S'},
        {Qt::MetaModifier | Qt::Key_F12, kSuper | 0x7B},
        {QKeyCombination(Qt::Key_F24), 0x87},
        {Qt::KeypadModifier | Qt::ShiftModifier | Qt::Key_5, kShift | 0x65},
        {Qt::KeypadModifier | Qt::Key_Plus, 0x6B},
        {Qt::ControlModifier | Qt::Key_Plus, kCtrl | 0xBB},
        // Shift+1 arrives as "!" on a US layout: still the key 1.
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Exclam, kCtrl | kShift | '1'},
        {Qt::ShiftModifier | Qt::Key_Backtab, kShift | 0x09},
        {Qt::AltModifier | Qt::Key_Space, kAlt | 0x20},
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_Delete, kCtrl | kAlt | 0x2E},
        {Qt::ControlModifier | Qt::Key_Backslash, kCtrl | 0xDC},
        // A modifier alone or a key without a virtual-key code gives nothing.
        {Qt::ControlModifier | Qt::Key_Control, 0},
        {Qt::ControlModifier | Qt::Key_Aacute, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TGlobalHotKey::CodeOfKey(c.key), c.code) << c.code;
        if (c.code != 0) {
            // Every code CodeOfKey can produce must also be grabbable: its low byte, the virtual
            // key, has to map to a nonzero keysym.
            EXPECT_NE(TGlobalHotKey::KeysymOfVirtualKey(c.code & 0xFF), 0u) << c.code;
        }
    }
}

// On the offscreen platform the session offers no global keys. Register returns false and writes a
// reason that names the combination in Describe's form.
TEST(GlobalHotKey, RegisterFailsWithTheReasonWhereTheSessionHasNoGlobalKeys) {
    TGlobalHotKey hotKey;
    QString error;
    EXPECT_FALSE(hotKey.Register(kCtrl | kAlt | 'S', &error));
    EXPECT_FALSE(hotKey.IsRegistered());
    EXPECT_EQ(error, QStringLiteral("Skrót klawiszowy Ctrl+Alt+S nie działa: ta sesja nie "
                                    "pozwala programom na globalne skróty klawiszowe."));
    // Unregister with nothing registered is called to check that it leaves the object unregistered
    // and does not fail.
    hotKey.Unregister();
    EXPECT_FALSE(hotKey.IsRegistered());
}

// A code with modifiers but a zero low byte is refused with its own reason, and Describe still
// names the modifiers.
TEST(GlobalHotKey, RegisterWithoutAKeyFails) {
    TGlobalHotKey hotKey;
    QString error;
    EXPECT_FALSE(hotKey.Register(kCtrl | kShift, &error));
    EXPECT_EQ(error, QStringLiteral("Skrót klawiszowy Ctrl+Shift nie działa: nie wybrano "
                                    "klawisza, który można przechwycić."));
}

}  // namespace

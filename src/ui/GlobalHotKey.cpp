/*
 * Turns key presses into the stored hot key code and back into names and X keysyms, and grabs that
 * code on the X server so that Pressed fires while another window has the focus. A shortcut field
 * calls CodeOfKey, and Describe names a code for the user. Register maps the code's virtual key to
 * a keysym, the keysym to a keycode and the flags to X masks, grabs the key in each lock
 * combination and installs the object as a native event filter. Unregister must see the keycode,
 * root and masks of the last Register, so Register calls it before overwriting them.
 */
#include "ui/GlobalHotKey.h"

#include <cstdlib>
#include <memory>

#include <QGuiApplication>

#ifdef KURINOS_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

struct TVirtualKey {
    int VirtualKey;
    quint32 Keysym;
    const char* Name;
};

// The Windows virtual-key codes a shortcut field can produce, with their X keysyms and names.
// Letters and digits follow from their ASCII codes and are not listed.
constexpr TVirtualKey kVirtualKeys[] = {
    {0x08, 0xFF08, "Backspace"},  {0x09, 0xFF09, "Tab"},      {0x0D, 0xFF0D, "Enter"},
    {0x13, 0xFF13, "Pause"},      {0x14, 0xFFE5, "CapsLock"}, {0x1B, 0xFF1B, "Esc"},
    {0x20, 0x0020, "Space"},      {0x21, 0xFF55, "PgUp"},     {0x22, 0xFF56, "PgDown"},
    {0x23, 0xFF57, "End"},        {0x24, 0xFF50, "Home"},     {0x25, 0xFF51, "Left"},
    {0x26, 0xFF52, "Up"},         {0x27, 0xFF53, "Right"},    {0x28, 0xFF54, "Down"},
    {0x2C, 0xFF61, "Print"},      {0x2D, 0xFF63, "Ins"},      {0x2E, 0xFFFF, "Del"},
    {0x6A, 0xFFAA, "Num+*"},      {0x6B, 0xFFAB, "Num++"},    {0x6D, 0xFFAD, "Num+-"},
    {0x6E, 0xFFAE, "Num+."},      {0x6F, 0xFFAF, "Num+/"},    {0x90, 0xFF7F, "NumLock"},
    {0x91, 0xFF14, "ScrollLock"}, {0xBA, 0x003B, ";"},        {0xBB, 0x003D, "="},
    {0xBC, 0x002C, ","},          {0xBD, 0x002D, "-"},        {0xBE, 0x002E, "."},
    {0xBF, 0x002F, "/"},          {0xC0, 0x0060, "`"},        {0xDB, 0x005B, "["},
    {0xDC, 0x005C, "\\"},         {0xDD, 0x005D, "]"},        {0xDE, 0x0027, "'"},
};

// The low byte of a code holds the virtual key; the modifier flags sit above it, from bit 13.
constexpr int kKeyMask = 0xFF;

struct TQtKey {
    int QtKey;
    int VirtualKey;
};

// Qt's keys that are not letters, digits or function keys, by virtual-key code. The shifted
// symbols of the US layout name the key that produces them.
constexpr TQtKey kQtKeys[] = {
    {Qt::Key_Backspace, 0x08},   {Qt::Key_Tab, 0x09},          {Qt::Key_Backtab, 0x09},
    {Qt::Key_Return, 0x0D},      {Qt::Key_Enter, 0x0D},        {Qt::Key_Pause, 0x13},
    {Qt::Key_CapsLock, 0x14},    {Qt::Key_Escape, 0x1B},       {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},      {Qt::Key_PageDown, 0x22},     {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},        {Qt::Key_Left, 0x25},         {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},       {Qt::Key_Down, 0x28},         {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},      {Qt::Key_Delete, 0x2E},       {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},  {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB},       {Qt::Key_Plus, 0xBB},         {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC},        {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},      {Qt::Key_Greater, 0xBE},      {Qt::Key_Slash, 0xBF},
    {Qt::Key_Question, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},    {Qt::Key_Backslash, 0xDC},
    {Qt::Key_Bar, 0xDC},         {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_QuoteDbl, 0xDE},     {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},           {Qt::Key_NumberSign, '3'},    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},      {Qt::Key_AsciiCircum, '6'},   {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},     {Qt::Key_ParenLeft, '9'},     {Qt::Key_ParenRight, '0'},
};

// The keypad's keys, told apart from the main keyboard's by the keypad modifier.
constexpr TQtKey kKeypadKeys[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},  {Qt::Key_Minus, 0x6D}, {Qt::Key_Period, 0x6E},
    {Qt::Key_Comma, 0x6E},    {Qt::Key_Slash, 0x6F}, {Qt::Key_Enter, 0x0D},
};

// Keypad keys are looked up first, so keypad * gives 0x6A while the main keyboard's * gives '8',
// and keypad digits become 0x60..0x69. Keypad keys missing from kKeypadKeys fall through to the
// main keyboard's codes.
int VirtualKeyOf(int qtKey, bool keypad) {
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return 0x60 + (qtKey - Qt::Key_0);
        for (const TQtKey& key : kKeypadKeys) {
            if (key.QtKey == qtKey)
                return key.VirtualKey;
        }
    }
    // Qt's codes for 0-9 and A-Z equal their ASCII codes, which are also their virtual-key codes,
    // so they pass through unchanged.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    for (const TQtKey& key : kQtKeys) {
        if (key.QtKey == qtKey)
            return key.VirtualKey;
    }
    // 0 marks a key without a code; CodeOfKey then rejects the whole combination.
    return 0;
}

// Uses ranges for letters, digits, keypad digits and function keys and the table for the rest. It
// returns an empty string for a code it does not know, which Describe then prints in hex.
QString KeyName(int virtualKey) {
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return QString(QChar(virtualKey));
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
        return QStringLiteral("Num+") + QString::number(virtualKey - 0x60);
    if (virtualKey >= 0x70 && virtualKey <= 0x87)
        return QStringLiteral("F") + QString::number(virtualKey - 0x70 + 1);
    for (const TVirtualKey& key : kVirtualKeys) {
        if (key.VirtualKey == virtualKey)
            return QString::fromLatin1(key.Name);
    }
    return {};
}

QString Failure(int code, const QString& reason) {
    return QStringLiteral("Skrót klawiszowy ") + TGlobalHotKey::Describe(code) +
           QStringLiteral(" nie działa: ") + reason;
}

#ifdef KURINOS_HAVE_XCB

// X modifier bits.
constexpr unsigned kXShift = XCB_MOD_MASK_SHIFT;
constexpr unsigned kXLock = XCB_MOD_MASK_LOCK;
constexpr unsigned kXControl = XCB_MOD_MASK_CONTROL;
constexpr unsigned kXAlt = XCB_MOD_MASK_1;
constexpr unsigned kXSuper = XCB_MOD_MASK_4;
constexpr quint32 kNumLockKeysym = 0xFF7F;

// xcb allocates replies and errors with malloc and leaves freeing them to the caller, so TReply
// releases them with free.
struct TFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

// Null on any platform plugin but xcb and when no application object exists, so every X path below
// stops there.
xcb_connection_t* X11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Every keycode that produces one of the keysyms, in keycode order.
QList<xcb_keycode_t> KeycodesOf(xcb_connection_t* connection, QList<quint32> keysyms) {
    QList<xcb_keycode_t> keycodes;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The mapping is requested for the server's whole keycode range in one round trip; the reply
    // holds count rows of keysyms_per_keycode keysyms each.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    TReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    // A failed request yields no keycodes, which Register reports as a missing key.
    if (!mapping)
        return keycodes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    for (int i = 0; i < count; ++i) {
        for (int column = 0; column < perKeycode; ++column) {
            if (keysyms.contains(syms[i * perKeycode + column])) {
                keycodes.append(static_cast<xcb_keycode_t>(setup->min_keycode + i));
                break;
            }
        }
    }
    return keycodes;
}

// The modifier bit that Num Lock sets on this server (usually Mod2).
unsigned NumLockMask(xcb_connection_t* connection) {
    // The modifier map has eight rows (Shift, Lock, Control, Mod1-Mod5), each
    // keycodes_per_modifier wide, and a row's index is its bit, so a Num Lock keycode in row 4
    // gives 1 << 4, Mod2. With no reply or no Num Lock key, Mod2 is assumed.
    const QList<xcb_keycode_t> numLock = KeycodesOf(connection, {kNumLockKeysym});
    TReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping || numLock.isEmpty())
        return XCB_MOD_MASK_2;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (codes[modifier * perModifier + i] != 0 &&
                numLock.contains(codes[modifier * perModifier + i]))
                return 1u << modifier;
        }
    }
    return XCB_MOD_MASK_2;
}

#endif

}  // namespace

TGlobalHotKey::TGlobalHotKey(QObject* parent) : QObject(parent) {}

TGlobalHotKey::~TGlobalHotKey() {
    Unregister();
}

// Prefixes always come in the order Ctrl, Alt, Shift, Super. E.g. 49235 = 83 ('S') + 16384 + 32768
// gives "Ctrl+Alt+S".
QString TGlobalHotKey::Describe(int code) {
    QString text;
    if (code & kCtrl)
        text += QStringLiteral("Ctrl+");
    if (code & kAlt)
        text += QStringLiteral("Alt+");
    if (code & kShift)
        text += QStringLiteral("Shift+");
    if (code & kSuper)
        text += QStringLiteral("Super+");
    const int virtualKey = code & kKeyMask;
    const QString name = KeyName(virtualKey);
    if (!name.isEmpty())
        return text + name;
    // Without a key the trailing '+' is dropped, so 8192 gives "Shift" and 0 gives "(brak)"; an
    // unnamed key prints in hex, e.g. 0x5B as "0x5B".
    if (virtualKey == 0)
        return text.isEmpty() ? QStringLiteral("(brak)") : text.chopped(1);
    return text + QStringLiteral("0x") +
           QStringLiteral("%1").arg(virtualKey, 2, 16, QLatin1Char('0')).toUpper();
}

// Keypad digits map onto consecutive keysyms from 0xFFB0, and F1..F24 onto those from 0xFFBE,
// mirroring the virtual-key ranges; the table covers the rest.
quint32 TGlobalHotKey::KeysymOfVirtualKey(int virtualKey) {
    if (virtualKey >= '0' && virtualKey <= '9')
        return static_cast<quint32>(virtualKey);
    // Letters by their lower-case keysym, as the keyboard's first column has them.
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return static_cast<quint32>(virtualKey - 'A' + 'a');
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
        return 0xFFB0u + static_cast<quint32>(virtualKey - 0x60);
    if (virtualKey >= 0x70 && virtualKey <= 0x87)
        return 0xFFBEu + static_cast<quint32>(virtualKey - 0x70);
    for (const TVirtualKey& key : kVirtualKeys) {
        if (key.VirtualKey == virtualKey)
            return key.Keysym;
    }
    return 0;
}

// Shift, Ctrl, Alt and Meta become the code's flags; the keypad modifier only steers the key
// lookup and leaves no bit. E.g. Ctrl+Shift+F5 gives 0x74 + 8192 + 16384 = 24692.
int TGlobalHotKey::CodeOfKey(QKeyCombination key) {
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    const int virtualKey = VirtualKeyOf(key.key(), modifiers & Qt::KeypadModifier);
    if (virtualKey == 0)
        return 0;
    int code = virtualKey;
    if (modifiers & Qt::ShiftModifier)
        code |= kShift;
    if (modifiers & Qt::ControlModifier)
        code |= kCtrl;
    if (modifiers & Qt::AltModifier)
        code |= kAlt;
    if (modifiers & Qt::MetaModifier)
        code |= kSuper;
    return code;
}

// Any earlier grab is released first, while the members still describe it; IsRegistered stays
// false unless every grab succeeds.
bool TGlobalHotKey::Register(int code, QString* error) {
    Unregister();
    auto fail = [&](const QString& reason) {
        if (error)
            *error = Failure(code, reason);
        return false;
    };
    const int virtualKey = code & kKeyMask;
    const quint32 keysym = KeysymOfVirtualKey(virtualKey);
    if (keysym == 0)
        return fail(QStringLiteral("nie wybrano klawisza, który można przechwycić."));
#ifdef KURINOS_HAVE_XCB
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return fail(
            QStringLiteral("ta sesja nie pozwala programom na globalne skróty klawiszowe."));
    // A letter is searched by its lower-case keysym and by its upper-case one, which equals its
    // virtual-key code, so a keyboard listing either is found.
    QList<quint32> keysyms{keysym};
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        keysyms.append(static_cast<quint32>(virtualKey));
    const QList<xcb_keycode_t> keycodes = KeycodesOf(connection, keysyms);
    if (keycodes.isEmpty())
        return fail(QStringLiteral("klawiatura nie ma tego klawisza."));
    // Only the lowest matching keycode is grabbed; other keys producing the same symbol are not.
    m_keycode = keycodes.first();
    // Alt is taken as Mod1 and Super as Mod4.
    m_modifiers = ((code & kShift) ? kXShift : 0) | ((code & kCtrl) ? kXControl : 0) |
                  ((code & kAlt) ? kXAlt : 0) | ((code & kSuper) ? kXSuper : 0);
    m_numLockMask = NumLockMask(connection);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    // Every grab is checked: the X server refuses (BadAccess) a combination that another
    // program has grabbed already.
    QList<unsigned> grabbed;
    bool taken = false;
    for (const unsigned modifiers : lockVariants()) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection, 1, m_root, static_cast<uint16_t>(modifiers), m_keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // request_check waits for the server's answer to this one request, so a refusal is known
        // before the next variant is tried.
        TReply<xcb_generic_error_t> grabError(xcb_request_check(connection, cookie));
        if (grabError) {
            taken = true;
            break;
        }
        grabbed.append(modifiers);
    }
    if (taken) {
        // Releases only the variants grabbed before the refusal; Unregister would do nothing here,
        // since m_registered is still false.
        ungrab(grabbed);
        return fail(QStringLiteral("tę kombinację klawiszy zajął już inny program."));
    }
    // The filter goes in only after every grab holds, so a failed Register never leaves it
    // installed.
    qGuiApp->installNativeEventFilter(this);
    m_registered = true;
    return true;
#else
    return fail(QStringLiteral("ta sesja nie pozwala programom na globalne skróty klawiszowe."));
#endif
}

// The flag is cleared first, so a second call, such as the destructor's after an explicit
// Unregister, returns at once.
void TGlobalHotKey::Unregister() {
    if (!m_registered)
        return;
    m_registered = false;
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
    // lockVariants rebuilds the masks Register grabbed, since m_modifiers and m_numLockMask have
    // not changed since then.
    ungrab(lockVariants());
}

// E.g. Ctrl with Num Lock on Mod2 gives 4, 6, 20 and 22: the modifiers alone, with Lock (2), with
// Mod2 (16) and with both. When Num Lock's bit is 0 or equals Lock, only the first two are
// grabbed.
QList<unsigned> TGlobalHotKey::lockVariants() const {
#ifdef KURINOS_HAVE_XCB
    QList<unsigned> variants{m_modifiers, m_modifiers | kXLock};
    if (m_numLockMask != 0 && m_numLockMask != kXLock) {
        variants.append(m_modifiers | m_numLockMask);
        variants.append(m_modifiers | m_numLockMask | kXLock);
    }
    return variants;
#else
    return {};
#endif
}

void TGlobalHotKey::ungrab(const QList<unsigned>& modifierSets) {
#ifdef KURINOS_HAVE_XCB
    xcb_connection_t* connection = X11Connection();
    if (!connection || modifierSets.isEmpty())
        return;
    for (const unsigned modifiers : modifierSets)
        xcb_ungrab_key(connection, m_keycode, m_root, static_cast<uint16_t>(modifiers));
    xcb_flush(connection);
#else
    Q_UNUSED(modifierSets);
#endif
}

bool TGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef KURINOS_HAVE_XCB
    if (!m_registered || eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks an event sent by another client; masking it lets such
    // presses count too.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Lock bits are masked out of the state, so the key fires whether Caps Lock or Num Lock is on,
    // matching the lock variants grabbed.
    const unsigned held = press->state & (kXShift | kXControl | kXAlt | kXSuper);
    if (press->detail != m_keycode || held != m_modifiers || press->event != m_root)
        return false;
    Q_EMIT Pressed();
    // Returning true consumes the press, so Qt does not deliver it to a window.
    return true;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
#endif
}

// The global hot key under a real X server (Xvfb): the key is grabbed on the root window,
// pressing it (with and without Num Lock) fires Pressed, and a combination another program
// holds is refused with the reason.
#include <cstdlib>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>

#include <xcb/xcb.h>

#include "ui/GlobalHotKey.h"

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr int kShift = TGlobalHotKey::kShift;
constexpr int kCtrl = TGlobalHotKey::kCtrl;
constexpr int kAlt = TGlobalHotKey::kAlt;

// Presses keys as a user would, through the X test extension.
void Press(const char* keys) {
    ASSERT_EQ(QProcess::execute(QStringLiteral(KURINOS_XDOTOOL),
                                {QStringLiteral("key"), QString::fromLatin1(keys)}),
              0)
        << keys;
}

xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Waits until the server has handled everything sent on the connection.
void Sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Another program on the same display.
class TOtherClient {
public:
    TOtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~TOtherClient() { xcb_disconnect(m_connection); }

    bool Connected() const { return !xcb_connection_has_error(m_connection); }

    // Grabs every key under these modifiers; false when the server refuses.
    bool GrabAnyKey(uint16_t modifiers) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, 1, m_root, modifiers, XCB_GRAB_ANY,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    void UngrabAll() {
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        Sync(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

class GlobalHotKeyX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run through ctest, under xvfb-run)";
    }
};

TEST_F(GlobalHotKeyX11, PressingTheKeyFiresPressedAlsoWithNumLockOn) {
    TGlobalHotKey hotKey;
    QString error;
    ASSERT_TRUE(hotKey.Register(kCtrl | kAlt | 'S', &error)) << error.toStdString();
    EXPECT_TRUE(hotKey.IsRegistered());
    QSignalSpy pressed(&hotKey, &TGlobalHotKey::Pressed);

    Press("ctrl+alt+s");
    ASSERT_TRUE(pressed.wait(5000));
    EXPECT_EQ(pressed.count(), 1);

    // Another combination of the same letter, pressed first, does not count.
    Press("ctrl+shift+s");
    Press("Num_Lock");
    Press("ctrl+alt+s");
    ASSERT_TRUE(pressed.wait(5000)) << "not seen with Num Lock on";
    Press("Num_Lock");
    Press("Caps_Lock");
    Press("ctrl+alt+s");
    ASSERT_TRUE(pressed.wait(5000)) << "not seen with Caps Lock on";
    Press("Caps_Lock");
    EXPECT_EQ(pressed.count(), 3);
}

TEST_F(GlobalHotKeyX11, KeyHeldByAnotherProgramIsRefusedWithTheReason) {
    TOtherClient other;
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(other.GrabAnyKey(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

    TGlobalHotKey hotKey;
    QString error;
    EXPECT_FALSE(hotKey.Register(kCtrl | kAlt | 'D', &error));
    EXPECT_FALSE(hotKey.IsRegistered());
    EXPECT_EQ(error, QStringLiteral("Skrót klawiszowy Ctrl+Alt+D nie działa: tę kombinację "
                                    "klawiszy zajął już inny program."));

    // Nothing of the refused grab stays behind: once the other program lets go, it works.
    other.UngrabAll();
    EXPECT_TRUE(hotKey.Register(kCtrl | kAlt | 'D', &error)) << error.toStdString();
}

TEST_F(GlobalHotKeyX11, RegisteredKeyIsHeldUntilUnregistered) {
    TGlobalHotKey hotKey;
    QString error;
    ASSERT_TRUE(hotKey.Register(kCtrl | kShift | 'E', &error)) << error.toStdString();
    Sync(QtConnection());

    TOtherClient other;
    ASSERT_TRUE(other.Connected());
    // Held with every lock state.
    EXPECT_FALSE(other.GrabAnyKey(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    EXPECT_FALSE(other.GrabAnyKey(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
    EXPECT_FALSE(other.GrabAnyKey(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2));

    // Registering another key lets the first one go.
    ASSERT_TRUE(hotKey.Register(kCtrl | kAlt | 'Q', &error)) << error.toStdString();
    Sync(QtConnection());
    EXPECT_TRUE(other.GrabAnyKey(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    other.UngrabAll();

    hotKey.Unregister();
    EXPECT_FALSE(hotKey.IsRegistered());
    Sync(QtConnection());
    EXPECT_TRUE(other.GrabAnyKey(XCB_MOD_MASK_ANY));
    other.UngrabAll();
}

}  // namespace

// The tray icon in a real X session (Xvfb) with a real tray host (trayer): the icon is docked,
// minimising hides the window into it, and a click on it brings the window back, as a user
// does it with the mouse (xdotool).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include "ui/GlobalHotKey.h"
#include "ui/support/DesktopSandbox.h"

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

// Clicks with the real pointer at a point of the screen.
bool ClickAt(const QPoint& point) {
    QProcess xdotool;
    xdotool.start(QStringLiteral(KURINOS_XDOTOOL),
                  {QStringLiteral("mousemove"), QString::number(point.x()),
                   QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), u"xcb")
            << "run under Xvfb with the xcb platform";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty());
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        // A panel at the top of the screen that docks tray icons.
        m_trayer.start(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
             QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
             QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
        ASSERT_TRUE(m_trayer.waitForStarted(10000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        QString error;
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
    }

    void TearDown() override {
        m_desk.CloseWindow();
        m_trayer.terminate();
        m_trayer.waitForFinished(5000);
    }

    QProcess m_trayer;
    TDesktopSandbox m_desk;
};

TEST_F(TrayTest, MinimisingHidesIntoTheTrayAndAClickBringsTheWindowBack) {
    QString error;
    ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
    TMainForm& form = *m_desk.Window();
    QSystemTrayIcon* tray = form.Tray();
    ASSERT_TRUE(tray->isVisible());
    // The tray host has taken the icon in. Until the panel has placed it, and for a moment
    // while it places it again, the icon reports the corner of the screen.
    const auto placed = [tray] {
        const QRect geometry = tray->geometry();
        return !geometry.isEmpty() && geometry.topLeft() != QPoint(0, 0);
    };
    ASSERT_TRUE(QTest::qWaitFor(placed, 10000));
    EXPECT_LE(tray->geometry().width(), 64);

    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isVisible(); }, 5000));
    form.showMinimized();
    // Off the task bar, into the tray.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));

    ASSERT_TRUE(QTest::qWaitFor(placed, 10000));
    const QRect icon = tray->geometry();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QDir().mkpath(QStringLiteral(KURINOS_SCREENSHOT_DIR));
    screen.copy(QRect(screen.width() - 240, 0, 240, 48))
        .save(QStringLiteral(KURINOS_SCREENSHOT_DIR "/tray_icon.png"));

    ASSERT_TRUE(ClickAt(icon.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isVisible() && !form.isMinimized(); }, 10000));
    EXPECT_EQ(form.TrayPictureShown(), TTrayPicture::Normal);

    // A click while the window is shown puts it away again (a click, not the second half of a
    // double click).
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    ASSERT_TRUE(ClickAt(icon.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible() || form.isMinimized(); }, 10000));
}

TEST_F(TrayTest, TheHotKeyHidesAndShowsTheWindow) {
    // Ctrl+Alt+K.
    m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("HotKey"),
                    QStringLiteral("1")});
    m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Skrot"),
                    QString::number(16384 + 32768 + 'K')});
    QString error;
    ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
    TMainForm& form = *m_desk.Window();
    ASSERT_TRUE(form.HotKey()->IsRegistered()) << S(m_desk.LogLines().join(u'\n'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isVisible(); }, 5000));

    const auto press = [] {
        return QProcess::execute(QStringLiteral(KURINOS_XDOTOOL),
                                 {QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}) == 0;
    };
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isVisible(); }, 10000));

    // Closing lets go of the key for other programs.
    m_desk.CloseWindow();
    TGlobalHotKey other;
    EXPECT_TRUE(other.Register(16384 + 32768 + 'K', &error)) << S(error);
}

}  // namespace

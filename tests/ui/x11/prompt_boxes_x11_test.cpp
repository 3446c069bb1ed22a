// A prompt box under a real X server: it takes the keyboard when it opens, so a user can type
// into it at once, and it sits in the middle of the screen.
#include <ostream>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "store/Prompts.h"
#include "ui/prompts/PromptBoxWindows.h"
#include "ui/support/ModalWindows.h"

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

void Xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute(QStringLiteral(KURINOS_XDOTOOL), arguments), 0)
        << arguments.join(u' ').toStdString();
}

TEST(PromptBoxesX11, InputBoxTakesTheKeyboardAndSitsInTheMiddle) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run through ctest, under xvfb-run)";
    TPromptBoxWindows windows;
    const TScopedPromptBoxes installed(&windows);
    AnswerNextModal([](QDialog* window) {
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 4);
        // Letters outside the keyboard's map would go through xdotool's scratch key, whose
        // remapping races with the application reading the key: Polish letters are typed in
        // the offscreen tests.
        Xdotool({QStringLiteral("type"), QStringLiteral("Kalmir 42")});
        Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // The keys arrive through the X server; the window closes when Enter is handled.
        EXPECT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 5000));
    });
    const TMyInputResult result =
        MyInputBox(QStringLiteral("Nowy kontakt"), QStringLiteral("Podaj nazwę kontaktu:"), {});
    EXPECT_EQ(result.ModalResult, mrOk);
    EXPECT_EQ(result.Text, QStringLiteral("Kalmir 42"));
}

}  // namespace

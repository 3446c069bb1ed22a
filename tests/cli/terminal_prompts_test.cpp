/*
 * Tests the text prompts for questions, text entry and choices, both without a terminal, with a
 * memory stream as input, and on a pseudo terminal opened with openpty. Output gathers what the
 * prompts write; Terminal types into the master side so the prompts read it from the slave side.
 * Some tests call the prompts object directly, others install it with TScopedPromptBoxes and go
 * through MyQuestion, MyInputBox, MyMessage and MyWarning. The prompts read on the test's own
 * thread, so every answer is typed before the call that reads it.
 */
#include "cli/TerminalPrompts.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "cli/CapturedStream.h"

// Lets gtest print QString values in failure messages as quoted UTF-8 text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Collects what the prompts write.
class Output {
public:
    FILE* File() const { return m_stream.File(); }
    // Returns everything written since the Output was made, so counts in the tests cover every
    // prompt so far.
    QString Text() { return QString::fromUtf8(m_stream.Bytes()); }

private:
    TCapturedStream m_stream;
};

// A pseudo terminal: what a test types into the master side the prompts read from `In()`.
class Terminal {
public:
    // If openpty fails, m_in stays null and IsOpen reports false, which each terminal test asserts
    // before use.
    Terminal() {
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0) {
            m_in = fdopen(m_slave, "r");
        }
    }
    ~Terminal() {
        // Closing the stream also closes the slave descriptor it was opened on.
        if (m_in) {
            fclose(m_in);
        }
        if (m_master >= 0) {
            close(m_master);
        }
    }
    // A copy would close the same descriptors twice.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool IsOpen() const { return m_in != nullptr; }
    FILE* In() const { return m_in; }
    void Type(const char* keys) {
        const ssize_t length = static_cast<ssize_t>(strlen(keys));
        // An ASSERT here only leaves Type, not the calling test.
        ASSERT_EQ(write(m_master, keys, static_cast<size_t>(length)), length);
    }
    // Reads the slave's ECHO flag, used after a password entry to check that echo was turned back
    // on.
    bool Echoes() const {
        termios attributes{};
        return tcgetattr(m_slave, &attributes) == 0 && (attributes.c_lflag & ECHO) != 0;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    FILE* m_in = nullptr;
};

// Ctrl-D at the start of a line makes the terminal's read return no data, which the prompts take
// as end of input.
const char kCtrlD[] = "\x04";

struct NoTerminalCase {
    TAnswerMode mode;
    bool questionAnswer;
    const char* shownAnswer;
};

class WithoutTerminal : public ::testing::TestWithParam<NoTerminalCase> {};

TEST_P(WithoutTerminal, QuestionsFollowTheModeAndEntriesAreCancelled) {
    const NoTerminalCase& c = GetParam();
    // Holds an answer for each prompt; sizeof - 1 leaves out the terminating NUL, so the stream
    // holds exactly the 11 typed bytes.
    char typed[] = "t\nsekret\n1\n";
    FILE* in = fmemopen(typed, sizeof typed - 1, "r");
    ASSERT_NE(in, nullptr);
    Output out;
    TTerminalPrompts prompts(c.mode, in, out.File());
    // Without a terminal the prompts are never interactive, whatever the mode.
    EXPECT_FALSE(prompts.Interactive());

    EXPECT_EQ(prompts.Question(QStringLiteral("Usunąć wiadomość?"), QStringLiteral("Pytanie")),
              c.questionAnswer);
    const TMyInputResult input =
        prompts.InputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło"),
                         QStringLiteral("x"), {}, {}, false, true);
    EXPECT_EQ(input.ModalResult, mrCancel);
    EXPECT_TRUE(input.Text.isEmpty());
    const TChoiceAnswer choice =
        prompts.ChoiceBox(QStringLiteral("Bramka"), QStringLiteral("Wybierz:"), QString(),
                          {QStringLiteral("a"), QStringLiteral("b")}, 0, false);
    EXPECT_FALSE(choice.Ok);

    // Nothing was read: a script's input stays for whatever it was meant for.
    EXPECT_EQ(fgetc(in), 't');
    fclose(in);
    const QString text = out.Text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Kurinos R2 - Pytanie\nUsunąć wiadomość?\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Odpowiedź: ") + QString::fromUtf8(c.shownAnswer)));
    EXPECT_TRUE(text.contains(QStringLiteral("Kurinos R2 - Hasło\nPodaj hasło\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Kurinos R2 - Bramka\nWybierz:\n")));
}

INSTANTIATE_TEST_SUITE_P(Modes, WithoutTerminal,
                         ::testing::Values(NoTerminalCase{TAnswerMode::Ask, false, "Nie"},
                                           NoTerminalCase{TAnswerMode::AlwaysYes, true, "Tak"},
                                           NoTerminalCase{TAnswerMode::AlwaysNo, false, "Nie"}));

TEST(TTerminalPrompts, MessagesPrintCaptionAndTextWithUnixLineEnds) {
    Output out;
    // Messages only write, so no input stream is needed.
    TTerminalPrompts prompts(TAnswerMode::Ask, nullptr, out.File());
    TScopedPromptBoxes installed(&prompts);
    MyMessage(QStringLiteral("Nowa wersja programu wymaga pewnych zmian:\r\n\r\nPrzenieś pliki"),
              QStringLiteral("Kompatybilność"));
    MyWarning(QStringLiteral("Plik nie istnieje!\r"));
    // Each "\r\n" becomes "\n", the trailing lone "\r" is dropped, and MyWarning uses the caption
    // "Uwaga!".
    EXPECT_EQ(out.Text(), QStringLiteral("Kurinos R2 - Kompatybilność\n"
                                         "Nowa wersja programu wymaga pewnych zmian:\n\n"
                                         "Przenieś pliki\n"
                                         "Kurinos R2 - Uwaga!\n"
                                         "Plik nie istnieje!\n"));
}

TEST(TTerminalPrompts, FlagsAnswerQuestionsEvenOnATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    Output out;
    TTerminalPrompts yes(TAnswerMode::AlwaysYes, terminal.In(), out.File());
    // A fixed-answer mode is not interactive even on a terminal, and AlwaysNo cancels text entry
    // without reading.
    EXPECT_FALSE(yes.Interactive());
    EXPECT_TRUE(yes.Question(QStringLiteral("?"), QStringLiteral("t")));
    TTerminalPrompts no(TAnswerMode::AlwaysNo, terminal.In(), out.File());
    EXPECT_FALSE(no.Question(QStringLiteral("?"), QStringLiteral("t")));
    EXPECT_EQ(no.InputBox(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("x"), {}, {},
                          false, false)
                  .ModalResult,
              mrCancel);
}

TEST(TTerminalPrompts, QuestionsOnATerminalWaitForAnAnswer) {
    Terminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    Output out;
    TTerminalPrompts prompts(TAnswerMode::Ask, terminal.In(), out.File());
    ASSERT_TRUE(prompts.Interactive());
    TScopedPromptBoxes installed(&prompts);

    // An empty line and an unknown word make the question be asked again, so the prompt shows
    // three times before the uppercase "T" answers yes.
    terminal.Type("\nmoże\nT\n");
    EXPECT_TRUE(MyQuestion(QStringLiteral("Kontynuować?"), QStringLiteral("Pytanie")));
    EXPECT_EQ(out.Text().count(QStringLiteral("Tak/Nie [t/n]: ")), 3);
    // Spaces around the answer are ignored.
    terminal.Type(" nie \n");
    EXPECT_FALSE(MyQuestion(QStringLiteral("Kontynuować?"), QStringLiteral("Pytanie")));
    // End of input answers no.
    terminal.Type(kCtrlD);
    EXPECT_FALSE(MyQuestion(QStringLiteral("Kontynuować?"), QStringLiteral("Pytanie")));
    // The end of one answer is not the end of the terminal.
    terminal.Type("tak\n");
    EXPECT_TRUE(MyQuestion(QStringLiteral("Kontynuować?"), QStringLiteral("Pytanie")));
}

TEST(TTerminalPrompts, TextEntryOnATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    Output out;
    TTerminalPrompts prompts(TAnswerMode::Ask, terminal.In(), out.File());
    TScopedPromptBoxes installed(&prompts);
    const auto ask = [](const QString& initial, bool password) {
        return MyInputBox(QStringLiteral("Nazwa"), QStringLiteral("Podaj nazwę:"), initial, {}, {},
                          false, password);
    };

    // Typed UTF-8 comes back intact, and the initial value is shown in brackets.
    terminal.Type("Zażółć gęślą\n");
    TMyInputResult result = ask(QStringLiteral("stara"), false);
    EXPECT_EQ(result.ModalResult, mrOk);
    EXPECT_EQ(result.Text, QStringLiteral("Zażółć gęślą"));
    EXPECT_TRUE(out.Text().contains(QStringLiteral("Tekst [stara]")));

    // An empty line keeps the initial value.
    terminal.Type("\n");
    EXPECT_EQ(ask(QStringLiteral("stara"), false).Text, QStringLiteral("stara"));

    // End of input cancels and gives empty text, not the initial value.
    terminal.Type(kCtrlD);
    result = ask(QStringLiteral("stara"), false);
    EXPECT_EQ(result.ModalResult, mrCancel);
    EXPECT_TRUE(result.Text.isEmpty());

    terminal.Type("sekret\n");
    // The password is not repeated into the output, and echo is on again afterwards.
    result = ask(QString(), true);
    EXPECT_EQ(result.Text, QStringLiteral("sekret"));
    EXPECT_FALSE(out.Text().contains(QStringLiteral("sekret")));
    EXPECT_TRUE(terminal.Echoes());
}

TEST(TTerminalPrompts, PicturesAreOfferedAsTemporaryFiles) {
    Terminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    Output out;
    TTerminalPrompts prompts(TAnswerMode::Ask, terminal.In(), out.File());

    terminal.Type("k7x\n");
    const TMyInputResult result =
        prompts.InputBox(QStringLiteral("Kod"), QStringLiteral("Przepisz kod z obrazka:"), {},
                         QByteArray("\x89PNG\r\n"), QStringLiteral("png"), true, false);
    EXPECT_EQ(result.Text, QStringLiteral("k7x"));
    // The prompt names the temporary file it wrote the picture to; the expression takes that name,
    // which must end in ".png".
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Obrazek: (\\S+\\.png)\n")).match(out.Text());
    ASSERT_TRUE(match.hasMatch()) << out.Text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(match.captured(1)));  // gone once answered

    // Only the picture types the program knows become files; and only when asked to show them.
    terminal.Type("a\nb\n");
    prompts.InputBox(QStringLiteral("Kod"), QStringLiteral("p"), {}, QByteArray("MZ"),
                     QStringLiteral("exe"), true, false);
    prompts.InputBox(QStringLiteral("Kod"), QStringLiteral("p"), {}, QByteArray("GIF8"),
                     QStringLiteral("gif"), false, false);
    EXPECT_EQ(out.Text().count(QStringLiteral("Obrazek: ")), 1);
}

TEST(TTerminalPrompts, ChoicesOnATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    Output out;
    TTerminalPrompts prompts(TAnswerMode::Ask, terminal.In(), out.File());
    const QStringList entries = {QStringLiteral("Orange SMS"), QStringLiteral("Plus")};
    const auto choose = [&](int preselected, bool freeText) {
        return prompts.ChoiceBox(QStringLiteral("Bramka"), QStringLiteral("Wybierz bramkę:"),
                                 QStringLiteral("start"), entries, preselected, freeText);
    };
    // Cases run in order on one terminal. Entries are numbered from 1: in "zz\n0\n1\n", "zz" names
    // no entry and 0 is out of range, so both are asked again and "1" gives index 0. With free
    // text, an unmatched answer such as "48" comes back with index -1, and an empty line with no
    // preselection gives the initial text "start".
    const struct {
        const char* typed;
        int preselected;
        bool freeText;
        bool ok;
        int index;
        const char* text;
    } cases[] = {
        {"2\n", -1, false, true, 1, "Plus"},
        {"Plus\n", -1, false, true, 1, "Plus"},
        {"zz\n0\n1\n", -1, false, true, 0, "Orange SMS"},
        {"\n", 1, false, true, 1, "Plus"},
        {"\n", -1, true, true, -1, "start"},
        {"48\n", -1, true, true, -1, "48"},
        {"Inna bramka\n", 0, true, true, -1, "Inna bramka"},
        {kCtrlD, 0, true, false, -1, ""},
    };
    for (const auto& c : cases) {
        terminal.Type(c.typed);
        const TChoiceAnswer answer = choose(c.preselected, c.freeText);
        EXPECT_EQ(answer.Ok, c.ok) << c.typed;
        EXPECT_EQ(answer.Index, c.index) << c.typed;
        EXPECT_EQ(answer.Text, QString::fromUtf8(c.text)) << c.typed;
    }
    // The preselected entry is marked with '*'; this list is the one printed for the case that
    // preselects index 1.
    EXPECT_TRUE(out.Text().contains(QStringLiteral("  1. Orange SMS\n* 2. Plus\n")));
}

}  // namespace

#pragma once

#include <cstdio>
#include <optional>

#include "store/Prompts.h"

// How the command-line program answers questions: on the terminal, or always as its flags say.
enum class TAnswerMode { Ask, AlwaysYes, AlwaysNo };

// The prompt boxes of the command-line program. Everything is written as UTF-8 text to `out`
// (standard error). Questions and entries are put to the user only in Ask mode with a terminal on
// `in`; otherwise a question is answered by the mode ("Nie" in Ask mode) and every input and
// choice is cancelled. Unanswered prompts are still printed, so a script's log shows what was
// asked and what the program answered.
class TTerminalPrompts : public IPromptBoxes {
public:
    explicit TTerminalPrompts(TAnswerMode mode, FILE* in = stdin, FILE* out = stderr);

    // Whether prompts are put to the user.
    bool Interactive() const { return m_interactive; }

    TMyInputResult InputBox(const QString& title, const QString& prompt, const QString& initialText,
                            const QByteArray& pictureData, const QString& pictureType,
                            bool showPicture, bool password) override;
    bool Question(const QString& prompt, const QString& title) override;
    void Message(const QString& text, const QString& title) override;
    TChoiceAnswer ChoiceBox(const QString& title, const QString& prompt, const QString& initialText,
                            const QStringList& entries, int preselected, bool freeText) override;

private:
    void write(const QString& text);
    void writeHeader(const QString& title, const QString& text);
    // One line without its line end; nothing at the end of input.
    std::optional<QString> readLine(bool hideInput);

    TAnswerMode m_mode;
    FILE* m_in;
    FILE* m_out;
    bool m_interactive;
};

// Text for the terminal: CR LF and lone CR become LF.
QString TerminalText(const QString& text);

#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "store/Prompts.h"

enum class TPromptKind { Input, Question, Message, Choice };

// One prompt as the user would have seen it.
struct TPromptCall {
    TPromptKind Kind = TPromptKind::Message;
    QString Title;
    // PromptCaption(Title), as the window shows it.
    QString Caption;
    // The prompt, or a message's text.
    QString Prompt;
    QString InitialText;
    bool Password = false;
    bool ShowPicture = false;
    // Picture bytes were passed.
    bool HasPicture = false;
    QString PictureType;
    // Choice boxes: display texts, preselected index, whether typed text counts.
    QStringList Entries;
    int Preselected = -1;
    bool FreeText = false;
    // No scripted answer of this kind was next in line; answered Cancel or "Nie".
    bool Unexpected = false;
};

// Scripted user for tests: answers prompts from a queue, in order, and records every prompt.
// Messages need no answer. A prompt whose kind differs from the next scripted answer is recorded as
// unexpected, answered Cancel or "Nie", and leaves the answer in the queue.
class TScriptedPrompts : public IPromptBoxes {
public:
    // Input boxes: OK with this text; OK with the initial text; Cancel.
    TScriptedPrompts& AnswerInput(const QString& text);
    TScriptedPrompts& AcceptInput();
    TScriptedPrompts& CancelInput();
    // Questions: "Tak" or "Nie".
    TScriptedPrompts& AnswerQuestion(bool yes);
    TScriptedPrompts& AnswerYes() { return AnswerQuestion(true); }
    TScriptedPrompts& AnswerNo() { return AnswerQuestion(false); }
    // Choice boxes: OK with the entry at this index (-1: none); OK with a typed text (which chooses
    // the entry of exactly that display text, if any); OK keeping the preselection; Cancel.
    TScriptedPrompts& ChooseIndex(int index);
    TScriptedPrompts& ChooseText(const QString& text);
    TScriptedPrompts& AcceptChoice();
    TScriptedPrompts& CancelChoice();

    const std::vector<TPromptCall>& Calls() const { return m_calls; }
    std::vector<TPromptCall> Unexpected() const;
    // The texts of all messages shown, in order.
    QStringList Messages() const;
    int PendingAnswers() const { return static_cast<int>(m_answers.size()); }
    // Every call on one line each, for failure output.
    QString Describe() const;
    void Reset();

    TMyInputResult InputBox(const QString& title, const QString& prompt, const QString& initialText,
                            const QByteArray& pictureData, const QString& pictureType,
                            bool showPicture, bool password) override;
    bool Question(const QString& prompt, const QString& title) override;
    void Message(const QString& text, const QString& title) override;
    TChoiceAnswer ChoiceBox(const QString& title, const QString& prompt, const QString& initialText,
                            const QStringList& entries, int preselected, bool freeText) override;

private:
    struct TAnswer {
        TPromptKind Kind;
        bool Ok = false;
        std::optional<QString> Text;
        std::optional<int> Index;
    };

    TScriptedPrompts& push(TAnswer answer);
    // Records the call and takes the next answer when it is of the call's kind.
    std::optional<TAnswer> take(TPromptCall call);

    std::deque<TAnswer> m_answers;
    std::vector<TPromptCall> m_calls;
};

QString PromptKindName(TPromptKind kind);

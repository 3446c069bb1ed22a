/*
 * Implements the scripted user for tests. The builder methods queue answers, and each prompt
 * method records a TPromptCall and, through take, uses the front answer only when its kind matches
 * the prompt. Input and choice prompts turn that answer into a result, and Question gives "Tak"
 * only for a matching yes. Message records its call without touching the queue. Calls(),
 * Unexpected(), Messages() and Describe() read the record afterwards, and Reset empties both the
 * queue and the record.
 */
#include "store/ScriptedPrompts.h"

// Returns *this so that answers chain in the order they will be used, e.g.
// AnswerYes().AnswerInput("x") answers a question and then an input box.
TScriptedPrompts& TScriptedPrompts::push(TAnswer answer) {
    m_answers.push_back(std::move(answer));
    return *this;
}

TScriptedPrompts& TScriptedPrompts::AnswerInput(const QString& text) {
    return push({TPromptKind::Input, true, text, std::nullopt});
}

TScriptedPrompts& TScriptedPrompts::AcceptInput() {
    // Text stays empty here, so InputBox falls back to the box's initial text.
    return push({TPromptKind::Input, true, std::nullopt, std::nullopt});
}

TScriptedPrompts& TScriptedPrompts::CancelInput() {
    return push({TPromptKind::Input, false, std::nullopt, std::nullopt});
}

TScriptedPrompts& TScriptedPrompts::AnswerQuestion(bool yes) {
    return push({TPromptKind::Question, yes, std::nullopt, std::nullopt});
}

TScriptedPrompts& TScriptedPrompts::ChooseIndex(int index) {
    return push({TPromptKind::Choice, true, std::nullopt, index});
}

TScriptedPrompts& TScriptedPrompts::ChooseText(const QString& text) {
    return push({TPromptKind::Choice, true, text, std::nullopt});
}

TScriptedPrompts& TScriptedPrompts::AcceptChoice() {
    // Neither Index nor Text is set; ChoiceBox then takes the branch that keeps the box as it
    // opened.
    return push({TPromptKind::Choice, true, std::nullopt, std::nullopt});
}

TScriptedPrompts& TScriptedPrompts::CancelChoice() {
    return push({TPromptKind::Choice, false, std::nullopt, std::nullopt});
}

std::vector<TPromptCall> TScriptedPrompts::Unexpected() const {
    std::vector<TPromptCall> out;
    for (const TPromptCall& call : m_calls) {
        if (call.Unexpected) {
            out.push_back(call);
        }
    }
    return out;
}

QStringList TScriptedPrompts::Messages() const {
    QStringList out;
    for (const TPromptCall& call : m_calls) {
        if (call.Kind == TPromptKind::Message) {
            out.append(call.Prompt);
        }
    }
    return out;
}

QString TScriptedPrompts::Describe() const {
    QString out;
    for (const TPromptCall& call : m_calls) {
        // One line per call, e.g. "question <caption>: Usunąć?" with " [unexpected]" added when no
        // matching answer was queued.
        out += PromptKindName(call.Kind) + u' ' + call.Caption + QStringLiteral(": ") + call.Prompt;
        if (call.Unexpected) {
            out += QStringLiteral(" [unexpected]");
        }
        out += u'\n';
    }
    // Leftover answers are reported, since a test that scripted too many answers is also off its
    // expected path.
    if (!m_answers.empty()) {
        out += QString::number(m_answers.size()) + QStringLiteral(" scripted answers left\n");
    }
    return out;
}

void TScriptedPrompts::Reset() {
    m_answers.clear();
    m_calls.clear();
}

std::optional<TScriptedPrompts::TAnswer> TScriptedPrompts::take(TPromptCall call) {
    // The caption is filled in here, so every recorded input, question and choice shows the text
    // the window would have shown.
    call.Caption = PromptCaption(call.Title);
    std::optional<TAnswer> answer;
    // Only the front answer is looked at: with the queue [Question, Input], an input prompt is
    // marked unexpected, gets no answer, and both answers stay queued.
    if (!m_answers.empty() && m_answers.front().Kind == call.Kind) {
        answer = std::move(m_answers.front());
        m_answers.pop_front();
    } else {
        call.Unexpected = true;
    }
    m_calls.push_back(std::move(call));
    return answer;
}

TMyInputResult TScriptedPrompts::InputBox(const QString& title, const QString& prompt,
                                          const QString& initialText, const QByteArray& pictureData,
                                          const QString& pictureType, bool showPicture,
                                          bool password) {
    TPromptCall call;
    call.Kind = TPromptKind::Input;
    call.Title = title;
    call.Prompt = prompt;
    call.InitialText = initialText;
    call.Password = password;
    call.ShowPicture = showPicture;
    call.HasPicture = !pictureData.isEmpty();
    call.PictureType = pictureType;
    const std::optional<TAnswer> answer = take(std::move(call));
    if (!answer || !answer->Ok) {
        return {mrCancel, QString()};
    }
    // An answer from AcceptInput carries no text, so the initial text is returned as if the user
    // pressed OK without typing.
    return {mrOk, answer->Text.value_or(initialText)};
}

bool TScriptedPrompts::Question(const QString& prompt, const QString& title) {
    TPromptCall call;
    call.Kind = TPromptKind::Question;
    call.Title = title;
    call.Prompt = prompt;
    const std::optional<TAnswer> answer = take(std::move(call));
    // No answer or a mismatched one gives false, the "Nie" of a real user who closes the box.
    return answer && answer->Ok;
}

// Messages bypass take, so they never use a queued answer and are never marked unexpected; the
// caption is therefore set here.
void TScriptedPrompts::Message(const QString& text, const QString& title) {
    TPromptCall call;
    call.Kind = TPromptKind::Message;
    call.Title = title;
    call.Caption = PromptCaption(title);
    call.Prompt = text;
    m_calls.push_back(std::move(call));
}

TChoiceAnswer TScriptedPrompts::ChoiceBox(const QString& title, const QString& prompt,
                                          const QString& initialText, const QStringList& entries,
                                          int preselected, bool freeText) {
    TPromptCall call;
    call.Kind = TPromptKind::Choice;
    call.Title = title;
    call.Prompt = prompt;
    call.InitialText = initialText;
    call.Entries = entries;
    call.Preselected = preselected;
    call.FreeText = freeText;
    const std::optional<TAnswer> answer = take(std::move(call));
    if (!answer || !answer->Ok) {
        return {};
    }
    TChoiceAnswer result;
    result.Ok = true;
    if (answer->Index) {
        result.Index = *answer->Index;
        // QStringList::value gives an empty text for an index out of range, including -1, instead
        // of failing.
        result.Text = entries.value(result.Index);
    } else if (answer->Text) {
        result.Text = *answer->Text;
        // indexOf is an exact, case-sensitive match; a typed text matching no entry keeps the text
        // with index -1.
        result.Index = static_cast<int>(entries.indexOf(result.Text));
    } else {
        // The box as it opened: the preselected entry, else the initial text.
        result.Index = preselected;
        result.Text = preselected >= 0 ? entries.value(preselected) : initialText;
    }
    return result;
}

QString PromptKindName(TPromptKind kind) {
    switch (kind) {
        case TPromptKind::Input:
            return QStringLiteral("input");
        case TPromptKind::Question:
            return QStringLiteral("question");
        case TPromptKind::Message:
            return QStringLiteral("message");
        case TPromptKind::Choice:
            return QStringLiteral("choice");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

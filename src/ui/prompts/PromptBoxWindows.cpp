/*
 * Maps each prompt call onto a TMyInputBoxForm built on the stack. Each call constructs the form
 * with its title and prompt, makes one Make call, runs it and reads the answer. The window is
 * destroyed when the call returns.
 */
#include "ui/prompts/PromptBoxWindows.h"

#include <QComboBox>
#include <QLineEdit>

#include "ui/prompts/MyInputBoxForm.h"

TMyInputResult TPromptBoxWindows::InputBox(const QString& title, const QString& prompt,
                                           const QString& initialText,
                                           const QByteArray& pictureData,
                                           const QString& pictureType, bool showPicture,
                                           bool password) {
    TMyInputBoxForm form(title, prompt);
    // With showPicture false, no picture is decoded and the window shows none.
    form.MakeInput(
        initialText, password,
        showPicture ? TMyInputBoxForm::DecodePicture(pictureData, pictureType) : QImage());
    // Any rejection gives mrCancel and an empty text, whatever was typed.
    if (form.Run() != QDialog::Accepted)
        return {mrCancel, QString()};
    return {mrOk, form.Edit()->text()};
}

bool TPromptBoxWindows::Question(const QString& prompt, const QString& title) {
    TMyInputBoxForm form(title, prompt);
    form.MakeQuestion();
    // Only Tak accepts; Nie, Escape and the close box give false.
    return form.Run() == QDialog::Accepted;
}

void TPromptBoxWindows::Message(const QString& text, const QString& title) {
    TMyInputBoxForm form(title, text);
    form.MakeMessage();
    // The result is not read, since a message has only one answer.
    form.Run();
}

TChoiceAnswer TPromptBoxWindows::ChoiceBox(const QString& title, const QString& prompt,
                                           const QString& initialText, const QStringList& entries,
                                           int preselected, bool freeText) {
    Q_UNUSED(freeText);  // the list is editable either way; the caller decides what counts
    TMyInputBoxForm form(title, prompt);
    form.MakeChoice(initialText, entries, preselected);
    // A rejected choice returns a default-constructed answer.
    if (form.Run() != QDialog::Accepted)
        return {};
    // The index is -1 when the typed text matches no entry exactly; the text is returned either
    // way.
    return {true, form.ChosenIndex(), form.Combo()->currentText()};
}

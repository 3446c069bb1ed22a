#pragma once

#include "store/Prompts.h"

// The prompt boxes of the desktop program: small modal windows (TMyInputBoxForm) built for each
// use, captioned PromptCaption(title), staying on top and centred on the screen.
class TPromptBoxWindows : public IPromptBoxes {
public:
    TMyInputResult InputBox(const QString& title, const QString& prompt, const QString& initialText,
                            const QByteArray& pictureData, const QString& pictureType,
                            bool showPicture, bool password) override;
    bool Question(const QString& prompt, const QString& title) override;
    void Message(const QString& text, const QString& title) override;
    TChoiceAnswer ChoiceBox(const QString& title, const QString& prompt, const QString& initialText,
                            const QStringList& entries, int preselected, bool freeText) override;
};

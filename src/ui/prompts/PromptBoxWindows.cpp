#include "ui/prompts/PromptBoxWindows.h"

TMyInputResult TPromptBoxWindows::InputBox(const QString&, const QString&, const QString&,
                                           const QByteArray&, const QString&, bool, bool) {
    return {};
}
bool TPromptBoxWindows::Question(const QString&, const QString&) {
    return false;
}
void TPromptBoxWindows::Message(const QString&, const QString&) {}
TChoiceAnswer TPromptBoxWindows::ChoiceBox(const QString&, const QString&, const QString&,
                                           const QStringList&, int, bool) {
    return {};
}

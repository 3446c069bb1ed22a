#pragma once

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/ScopedInstall.h"

class TxdataNode;

inline constexpr int mrOk = 1;
// Also what closing a prompt by its close box gives.
inline constexpr int mrCancel = 2;

// What an input or choice prompt gives back. The text is empty unless the user pressed OK.
struct TMyInputResult {
    int ModalResult = mrCancel;
    QString Text;

    bool IsOk() const { return ModalResult == mrOk; }
};

// What the user did in a choice box: the entry chosen from the list (or -1) and the list's text,
// which is the chosen entry's display text or what the user typed.
struct TChoiceAnswer {
    bool Ok = false;
    int Index = -1;
    QString Text;
};

// How a front end asks and tells the user. The windows of the desktop program, the terminal of the
// command-line program and the scripted answers of the tests each implement it. Titles are passed
// bare; the caption shown is PromptCaption(title).
class IPromptBoxes {
public:
    virtual ~IPromptBoxes();

    // pictureType is "jpg", "gif", "png" or "bmp"; the picture is shown only with showPicture
    // set and data that decodes. password masks the typed text.
    virtual TMyInputResult InputBox(const QString& title, const QString& prompt,
                                    const QString& initialText, const QByteArray& pictureData,
                                    const QString& pictureType, bool showPicture,
                                    bool password) = 0;
    // True for "Tak", false for "Nie".
    virtual bool Question(const QString& prompt, const QString& title) = 0;
    virtual void Message(const QString& text, const QString& title) = 0;
    // entries are the display texts in list order; preselected is an index into them or -1.
    // With freeText the typed text is what counts, otherwise only the chosen entry does.
    virtual TChoiceAnswer ChoiceBox(const QString& title, const QString& prompt,
                                    const QString& initialText, const QStringList& entries,
                                    int preselected, bool freeText) = 0;
};

// nullptr removes the implementation: then questions answer "Nie", inputs are cancelled and
// messages go nowhere. The implementation is not owned.
void InstallPromptBoxes(IPromptBoxes* boxes);
IPromptBoxes* InstalledPromptBoxes();

using TScopedPromptBoxes = TScopedInstall<IPromptBoxes, InstalledPromptBoxes, InstallPromptBoxes>;

// "Kurinos R2 - " + title: the caption of every prompt box.
QString PromptCaption(const QString& title);

TMyInputResult MyInputBox(const QString& title, const QString& prompt, const QString& initialText,
                          const QByteArray& pictureData = {}, const QString& pictureType = {},
                          bool showPicture = false, bool password = false);
bool MyQuestion(const QString& prompt, const QString& title);
void MyMessage(const QString& text, const QString& title);
// MyMessage with the title "Uwaga!".
void MyWarning(const QString& text);

// One entry of a choice box: its display text and, in modes 0 and 1, the lookup element it
// stands for.
struct TChoiceEntry {
    QString Text;
    const TxdataNode* Node = nullptr;
};

// The entries of a choice box, one per child c of listTree in order:
//   mode 0: the lookupTree child named like c, shown by its value valueName;
//   mode 1: the lookupTree child named by c's text, shown the same way;
//   mode 2: no element; shown by the value valueName of c.
// In modes 0 and 1 a child of listTree without a lookup element gives no entry.
std::vector<TChoiceEntry> ChoiceBoxEntries(int mode, const QString& valueName,
                                           const TxdataNode* lookupTree,
                                           const TxdataNode* listTree);

// A drop-down choice over XML elements. The entry holding preselected is selected at the start.
// After OK the text is, in modes 0 and 1, the element name of the chosen entry's lookup element
// (empty when none is chosen) and, in mode 2, the list's text. After Cancel it is empty.
TMyInputResult MyChoiceBox(const QString& title, const QString& prompt, const QString& initialText,
                           const TxdataNode* preselected, int mode, const QString& valueName,
                           const TxdataNode* lookupTree, const TxdataNode* listTree);

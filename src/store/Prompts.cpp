/*
 * Sends the program's message, question, input and choice prompts to the IPromptBoxes
 * implementation installed in one global pointer. With none installed, every prompt answers as if
 * cancelled: input and choice boxes give an empty result, questions give false and messages are
 * dropped. MyChoiceBox builds its list through ChoiceBoxEntries and maps the user's pick back to a
 * node name.
 */
#include "store/Prompts.h"

#include "xml/XmlNode.h"

namespace {

IPromptBoxes* g_boxes = nullptr;

// The child named by a name taken from data, blanks around it ignored; taken literally, so that
// ":n" never means a child's index as it does for FindChild.
const TxdataNode* TrimmedNameChild(const TxdataNode* tree, const QString& name) {
    const QString trimmed = name.trimmed();
    // A null tree or a blank name gives null rather than a lookup.
    return tree && !trimmed.isEmpty() ? tree->ChildNamed(trimmed) : nullptr;
}

}  // namespace

IPromptBoxes::~IPromptBoxes() = default;

void InstallPromptBoxes(IPromptBoxes* boxes) {
    // The pointer is only stored and never deleted here, so the caller keeps the object alive
    // while it is installed. Passing null uninstalls it.
    g_boxes = boxes;
}

IPromptBoxes* InstalledPromptBoxes() {
    return g_boxes;
}

QString PromptCaption(const QString& title) {
    return QStringLiteral("Kurinos R2 - ") + title;
}

TMyInputResult MyInputBox(const QString& title, const QString& prompt, const QString& initialText,
                          const QByteArray& pictureData, const QString& pictureType,
                          bool showPicture, bool password) {
    if (!g_boxes) {
        return {};
    }
    TMyInputResult result = g_boxes->InputBox(title, prompt, initialText, pictureData, pictureType,
                                              showPicture, password);
    // Any result other than mrOk collapses to the empty default, so callers only need to check
    // IsOk().
    if (result.ModalResult != mrOk) {
        return {};
    }
    return result;
}

bool MyQuestion(const QString& prompt, const QString& title) {
    return g_boxes && g_boxes->Question(prompt, title);
}

void MyMessage(const QString& text, const QString& title) {
    if (g_boxes) {
        g_boxes->Message(text, title);
    }
}

void MyWarning(const QString& text) {
    MyMessage(text, QStringLiteral("Uwaga!"));
}

std::vector<TChoiceEntry> ChoiceBoxEntries(int mode, const QString& valueName,
                                           const TxdataNode* lookupTree,
                                           const TxdataNode* listTree) {
    std::vector<TChoiceEntry> entries;
    if (!listTree) {
        return entries;
    }
    for (const auto& child : listTree->Children()) {
        // Modes 0 and 1 look up each list child's name or value in lookupTree. They show the found
        // node's valueName value and keep that node, and children with no match are skipped. Mode
        // 2 shows the list child's own value with no node. Any other mode gives an empty list.
        switch (mode) {
            case 0:
            case 1: {
                const TxdataNode* node =
                    TrimmedNameChild(lookupTree, mode == 0 ? child->Name() : child->Value());
                if (node) {
                    entries.push_back({node->GetValue(valueName), node});
                }
                break;
            }
            case 2:
                entries.push_back({child->GetValue(valueName), nullptr});
                break;
            default:
                break;
        }
    }
    return entries;
}

TMyInputResult MyChoiceBox(const QString& title, const QString& prompt, const QString& initialText,
                           const TxdataNode* preselected, int mode, const QString& valueName,
                           const TxdataNode* lookupTree, const TxdataNode* listTree) {
    if (!g_boxes) {
        return {};
    }
    const std::vector<TChoiceEntry> entries =
        ChoiceBoxEntries(mode, valueName, lookupTree, listTree);
    QStringList texts;
    int selected = -1;
    for (const TChoiceEntry& entry : entries) {
        // The first entry whose node is the preselected one is highlighted. In mode 2 no entry has
        // a node, so nothing is highlighted.
        if (selected < 0 && preselected && entry.Node == preselected) {
            selected = static_cast<int>(texts.size());
        }
        texts.append(entry.Text);
    }
    const bool byNode = mode == 0 || mode == 1;
    const TChoiceAnswer answer =
        g_boxes->ChoiceBox(title, prompt, initialText, texts, selected, !byNode);
    if (!answer.Ok) {
        return {};
    }
    if (!byNode) {
        // Free-text modes return whatever was typed or picked, as it is.
        return {mrOk, answer.Text};
    }
    // An index outside the list is ignored. Example: texts ["A","B"] with Index -1 and Text "B"
    // give index 1, and the answer is that entry's node name, not its display text.
    int index = answer.Index >= 0 && answer.Index < texts.size() ? answer.Index : -1;
    // A typed text that is exactly an entry's display text chooses that entry, as the
    // drop-down's completion would.
    if (index < 0 && !answer.Text.isEmpty()) {
        index = static_cast<int>(texts.indexOf(answer.Text));
    }
    // When nothing matches, the answer is still mrOk but with empty text. With duplicate display
    // texts, indexOf takes the first.
    return {mrOk, index >= 0 ? entries[static_cast<size_t>(index)].Node->Name() : QString()};
}

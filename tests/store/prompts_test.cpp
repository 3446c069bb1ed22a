/*
 * Checks the prompt layer that the rest of the program reaches through free functions such as
 * MyChoiceBox, MyInputBox and MyQuestion. Each function builds a caption, forwards the call to
 * whichever IPromptBoxes implementation is installed, and turns the answer into a result. That
 * installation is process-wide state: every test puts its own implementation in place with a
 * TScopedPromptBoxes object before prompting, and destroying that object restores the previous
 * one. TScriptedPrompts serves as the implementation, answering from a queue filled beforehand and
 * recording each call so the test can inspect what the user would have seen. The choice box tests
 * check how a mode number combines a lookup tree and a list tree into the shown entries, and how
 * the answer maps back to a result text.
 */
#include "store/Prompts.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"

#include <memory>
#include <ostream>

#include <gtest/gtest.h>

// Lets GoogleTest print QString values in failed expectations as quoted UTF-8 text, so Polish
// letters stay readable instead of showing as the object's raw bytes.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Parses the XML text into a new tree owned by the caller; tests keep this owner alive for as long
// as they use raw node pointers taken from it with FindNode or FindChild.
std::unique_ptr<TxdataNode> Tree(const char* xml) {
    auto node = TxdataNode::Create();
    node->LoadFromText(QByteArray(xml));
    return node;
}

// Gateways as the catalogue holds them: the description as an element, as an attribute, and
// with an entity that the display text decodes.
const char* const kLookup =
    "<Bramki><Orange><Opis>Orange SMS</Opis></Orange><Era Opis=\"Era Omnix\"/>"
    "<Plus><Opis>Plus &quot;free&quot;</Opis></Plus></Bramki>";

// Selects the scripted answer the fake choice box gives: a position in the entries, typed text,
// acceptance of the box as shown (with its preselection or initial text), or cancellation.
enum class Reply { Index, Text, Accept, Cancel };

// One row of the mode table: the inputs handed to MyChoiceBox and the script, followed by what the
// recorded call and the result must hold; name becomes the test's suffix through the
// instantiation's name generator.
struct ChoiceCase {
    const char* name;
    // Mode 0 looks list children up by element name, 1 by their text, and 2 shows the list's own
    // texts; the table also uses 3, a value the other rows do not cover.
    int mode;
    const char* list;
    // Element or attribute read for each entry's display text: Opis in the lookup tree for modes 0
    // and 1, Nazwa in the list for mode 2.
    const char* valueName;
    // Path of the preselected node: in the lookup tree for modes 0 and 1, in the list for mode 2.
    const char* preselect;
    const char* initialText;
    Reply reply;
    // Read only for Reply::Index, as replyText is read only for Reply::Text. An index outside the
    // entries, such as 7 with two entries, still yields mrOk but an empty text.
    int replyIndex;
    const char* replyText;
    QStringList entries;
    // Expected position of the preselected node among the entries, or -1 when there is none or the
    // entries carry no nodes.
    int preselected;
    // Whether the box lets the user type any text; the table expects this only for mode 2 and the
    // unknown mode.
    bool freeText;
    int modalResult;
    const char* text;
};

// Three children but only two entries: Brak has no element in the lookup tree, so it is dropped,
// and the remaining two keep the list's order.
const char* const kByName = "<Lista><Era/><Brak/><Plus/></Lista>";
// Texts match lookup element names regardless of letter case, so the lowercase first text still
// finds its element; the last two texts match nothing and give no entry.
const char* const kByText = "<Lista><B>plus</B><B>Orange</B><B>:1</B><B></B></Lista>";
// Nazwa appears once as a child element and once as an attribute; both forms must be read.
const char* const kOwnTexts = "<Lista><P><Nazwa>Pierwszy</Nazwa></P><P Nazwa=\"Drugi\"/></Lista>";

// Display texts as the lookup tree's Opis values give them, with the entity decoded to a plain
// double quote.
const QStringList kByNameEntries = {QStringLiteral("Era Omnix"), QStringLiteral("Plus \"free\"")};
const QStringList kByTextEntries = {QStringLiteral("Plus \"free\""), QStringLiteral("Orange SMS")};
const QStringList kOwnEntries = {QStringLiteral("Pierwszy"), QStringLiteral("Drugi")};

class ChoiceBoxModes : public ::testing::TestWithParam<ChoiceCase> {};

// Builds both trees, scripts one reply, calls MyChoiceBox once, then checks the single recorded
// call and the result.
TEST_P(ChoiceBoxModes, FillsTheListAndComputesTheResult) {
    const ChoiceCase& c = GetParam();
    const auto lookup = Tree(kLookup);
    const auto list = Tree(c.list);
    const TxdataNode* preselected = nullptr;
    // The preselected path is resolved in the tree the mode reads nodes from; asserting that it
    // was found keeps a mistyped row from silently running without a preselection.
    if (c.preselect) {
        preselected = (c.mode == 2 ? list : lookup)->FindNode(QString::fromUtf8(c.preselect));
        ASSERT_NE(preselected, nullptr);
    }

    // The answer is scripted before the implementation is installed, and exactly one prompt is
    // expected, so any extra prompt shows up in the call count.
    TScriptedPrompts prompts;
    switch (c.reply) {
        case Reply::Index:
            prompts.ChooseIndex(c.replyIndex);
            break;
        case Reply::Text:
            prompts.ChooseText(QString::fromUtf8(c.replyText));
            break;
        case Reply::Accept:
            prompts.AcceptChoice();
            break;
        case Reply::Cancel:
            prompts.CancelChoice();
            break;
    }
    // Stays installed until the end of the test body; MyChoiceBox reaches the scripted prompts
    // only through this installation.
    TScopedPromptBoxes installed(&prompts);
    const TMyInputResult result =
        MyChoiceBox(QStringLiteral("Bramka"), QStringLiteral("Wybierz bramkę:"),
                    QString::fromUtf8(c.initialText), preselected, c.mode,
                    QString::fromUtf8(c.valueName), lookup.get(), list.get());

    ASSERT_EQ(prompts.Calls().size(), 1u);
    const TPromptCall& call = prompts.Calls().front();
    EXPECT_EQ(call.Kind, TPromptKind::Choice);
    // The title gets the same program-name prefix that PromptCaption adds.
    EXPECT_EQ(call.Caption, QStringLiteral("Kurinos R2 - Bramka"));
    EXPECT_EQ(call.Entries, c.entries);
    // Preselection is reported as an index into the entries. In mode 0 the list yields two entries
    // and the preselected node is the second, so 1. In mode 2 the entries carry no nodes, so
    // preselecting the list child P gives -1.
    EXPECT_EQ(call.Preselected, c.preselected);
    EXPECT_EQ(call.FreeText, c.freeText);
    EXPECT_EQ(call.InitialText, QString::fromUtf8(c.initialText));
    EXPECT_EQ(result.ModalResult, c.modalResult);
    // In modes 0 and 1 the result is the chosen lookup node's element name, not its display text.
    // Typed text counts only when it equals a display text exactly, so its lowercased form gives
    // an empty text, and initial text alone selects nothing. In mode 2 and the unknown mode, the
    // shown or typed text itself is returned.
    EXPECT_EQ(result.Text, QString::fromUtf8(c.text));
}

// Each row runs as its own test named after ChoiceCase::name. Across the modes, the rows cover a
// chosen index, no choice (-1), an index past the end, a kept preselection, typed text and
// cancellation; both cancelled rows expect an empty text even where an initial text was shown.
INSTANTIATE_TEST_SUITE_P(
    Modes, ChoiceBoxModes,
    ::testing::Values(
        // Mode 0: list children name lookup elements; a name without one gives no entry.
        ChoiceCase{"ByNameChosen", 0, kByName, "Opis", nullptr, "", Reply::Index, 1, nullptr,
                   kByNameEntries, -1, false, mrOk, "Plus"},
        ChoiceCase{"ByNameNothingChosen", 0, kByName, "Opis", nullptr, "", Reply::Index, -1,
                   nullptr, kByNameEntries, -1, false, mrOk, ""},
        ChoiceCase{"ByNameIndexOutOfRange", 0, kByName, "Opis", nullptr, "", Reply::Index, 7,
                   nullptr, kByNameEntries, -1, false, mrOk, ""},
        ChoiceCase{"ByNamePreselectedKept", 0, kByName, "Opis", "Plus", "", Reply::Accept, 0,
                   nullptr, kByNameEntries, 1, false, mrOk, "Plus"},
        ChoiceCase{"ByNameCancelled", 0, kByName, "Opis", "Plus", "", Reply::Cancel, 0, nullptr,
                   kByNameEntries, 1, false, mrCancel, ""},
        // Mode 1: list children's texts name lookup elements, in any letter case.
        ChoiceCase{"ByTextChosen", 1, kByText, "Opis", nullptr, "", Reply::Index, 0, nullptr,
                   kByTextEntries, -1, false, mrOk, "Plus"},
        ChoiceCase{"ByTextPreselected", 1, kByText, "Opis", "Orange", "", Reply::Accept, 0, nullptr,
                   kByTextEntries, 1, false, mrOk, "Orange"},
        ChoiceCase{"ByTextTypedExactDisplayText", 1, kByText, "Opis", nullptr, "", Reply::Text, 0,
                   "Orange SMS", kByTextEntries, -1, false, mrOk, "Orange"},
        ChoiceCase{"ByTextTypedOtherText", 1, kByText, "Opis", nullptr, "", Reply::Text, 0,
                   "orange sms", kByTextEntries, -1, false, mrOk, ""},
        ChoiceCase{"ByTextInitialTextOnly", 1, kByText, "Opis", nullptr, "Plus", Reply::Accept, 0,
                   nullptr, kByTextEntries, -1, false, mrOk, ""},
        // Mode 2: the list's own texts; the result is whatever the list shows.
        ChoiceCase{"OwnTextsChosen", 2, kOwnTexts, "Nazwa", nullptr, "", Reply::Index, 1, nullptr,
                   kOwnEntries, -1, true, mrOk, "Drugi"},
        ChoiceCase{"OwnTextsTyped", 2, kOwnTexts, "Nazwa", nullptr, "", Reply::Text, 0, "Trzeci",
                   kOwnEntries, -1, true, mrOk, "Trzeci"},
        ChoiceCase{"OwnTextsInitialText", 2, kOwnTexts, "Nazwa", nullptr, "Start", Reply::Accept, 0,
                   nullptr, kOwnEntries, -1, true, mrOk, "Start"},
        ChoiceCase{"OwnTextsHaveNoEntryNodes", 2, kOwnTexts, "Nazwa", "P", "", Reply::Accept, 0,
                   nullptr, kOwnEntries, -1, true, mrOk, ""},
        ChoiceCase{"OwnTextsCancelled", 2, kOwnTexts, "Nazwa", nullptr, "Start", Reply::Cancel, 0,
                   nullptr, kOwnEntries, -1, true, mrCancel, ""},
        ChoiceCase{"UnknownModeHasNoEntries",
                   3,
                   kOwnTexts,
                   "Nazwa",
                   nullptr,
                   "x",
                   Reply::Accept,
                   0,
                   nullptr,
                   {},
                   -1,
                   true,
                   mrOk,
                   "x"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// A missing list or lookup tree yields no entries instead of failing; mode 0 is checked without a
// list and mode 1 without a lookup tree.
TEST(ChoiceBox, MissingTreesGiveAnEmptyList) {
    const auto lookup = Tree(kLookup);
    EXPECT_TRUE(ChoiceBoxEntries(0, QStringLiteral("Opis"), lookup.get(), nullptr).empty());
    const auto list = Tree(kByName);
    EXPECT_TRUE(ChoiceBoxEntries(1, QStringLiteral("Opis"), nullptr, list.get()).empty());
}

// In mode 0, entries point at the lookup tree's own nodes in list order, and the child without a
// lookup element is skipped.
TEST(ChoiceBox, EntriesKeepTheirLookupNodes) {
    const auto lookup = Tree(kLookup);
    const auto list = Tree(kByName);
    const std::vector<TChoiceEntry> entries =
        ChoiceBoxEntries(0, QStringLiteral("Opis"), lookup.get(), list.get());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Node, lookup->FindChild(QStringLiteral("Era")));
    EXPECT_EQ(entries[1].Node, lookup->FindChild(QStringLiteral("Plus")));
}

// The separator is appended even for an empty title, so the caption then ends in a dash and a
// space.
TEST(Prompts, CaptionPrefixesTheProgramName) {
    EXPECT_EQ(PromptCaption(QStringLiteral("Hasło")), QStringLiteral("Kurinos R2 - Hasło"));
    EXPECT_EQ(PromptCaption(QString()), QStringLiteral("Kurinos R2 - "));
}

// With a null implementation installed, nothing can ask the user: questions read as no, inputs and
// choices return mrCancel with an empty text despite their default text, and messages and warnings
// simply return.
TEST(Prompts, WithoutAnImplementationQuestionsSayNieAndInputsAreCancelled) {
    TScopedPromptBoxes none(nullptr);
    EXPECT_FALSE(MyQuestion(QStringLiteral("Usunąć?"), QStringLiteral("Uwaga")));
    const TMyInputResult input =
        MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło"), QStringLiteral("abc"));
    EXPECT_EQ(input.ModalResult, mrCancel);
    EXPECT_TRUE(input.Text.isEmpty());
    const auto lookup = Tree(kLookup);
    const auto list = Tree(kByName);
    const TMyInputResult choice =
        MyChoiceBox(QStringLiteral("Bramka"), QString(), QStringLiteral("x"),
                    lookup->FindChild(QStringLiteral("Era")), 0, QStringLiteral("Opis"),
                    lookup.get(), list.get());
    EXPECT_EQ(choice.ModalResult, mrCancel);
    EXPECT_TRUE(choice.Text.isEmpty());
    // Checked only for returning; there is no implementation to record them.
    MyMessage(QStringLiteral("tekst"), QStringLiteral("tytuł"));
    MyWarning(QStringLiteral("tekst"));
}

// A front end that leaves text behind on Cancel must not leak it to the caller.
class CancelWithText : public IPromptBoxes {
public:
    // Returns mrCancel together with leftover text, which MyInputBox must discard.
    TMyInputResult InputBox(const QString&, const QString&, const QString&, const QByteArray&,
                            const QString&, bool, bool) override {
        return {mrCancel, QStringLiteral("typed")};
    }
    bool Question(const QString&, const QString&) override { return false; }
    void Message(const QString&, const QString&) override {}
    // The false first field makes MyChoiceBox report mrCancel, as the test below expects; the
    // leftover text must be discarded there too.
    TChoiceAnswer ChoiceBox(const QString&, const QString&, const QString&, const QStringList&, int,
                            bool) override {
        return {false, 0, QStringLiteral("typed")};
    }
};

// The choice uses mode 2, where typed text would otherwise become the result, so any leaked text
// would be visible.
TEST(Prompts, CancelAlwaysGivesAnEmptyText) {
    CancelWithText boxes;
    TScopedPromptBoxes installed(&boxes);
    EXPECT_TRUE(MyInputBox(QStringLiteral("t"), QStringLiteral("p"), QString()).Text.isEmpty());
    const auto list = Tree(kOwnTexts);
    const TMyInputResult choice =
        MyChoiceBox(QStringLiteral("t"), QStringLiteral("p"), QString(), nullptr, 2,
                    QStringLiteral("Nazwa"), nullptr, list.get());
    EXPECT_EQ(choice.ModalResult, mrCancel);
    EXPECT_TRUE(choice.Text.isEmpty());
}

TEST(TScriptedPrompts, RecordsWhatTheUserWasAskedAndTold) {
    TScriptedPrompts prompts;
    // Answers are consumed by prompts of the matching kind, in the order given. The warning needs
    // no answer, so four answers serve five calls. AcceptInput returns the default text and
    // CancelInput gives mrCancel.
    prompts.AnswerInput(QStringLiteral("sekret")).AnswerYes().AcceptInput().CancelInput();
    TScopedPromptBoxes installed(&prompts);

    // The seven-argument form passes picture bytes with their type plus two flags; non-empty bytes
    // make HasPicture true.
    const TMyInputResult password =
        MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło do profilu Ogólny"),
                   QString(), QByteArray("\x89PNG"), QStringLiteral("png"), true, true);
    EXPECT_EQ(password.ModalResult, mrOk);
    EXPECT_EQ(password.Text, QStringLiteral("sekret"));
    MyWarning(QStringLiteral("Plik nie istnieje!"));
    EXPECT_TRUE(MyQuestion(QStringLiteral("Na pewno?"), QStringLiteral("Pytanie")));
    EXPECT_EQ(MyInputBox(QStringLiteral("Nazwa"), QStringLiteral("Podaj nazwę"),
                         QStringLiteral("domyślna"))
                  .Text,
              QStringLiteral("domyślna"));
    EXPECT_EQ(MyInputBox(QStringLiteral("Nazwa"), QStringLiteral("Podaj nazwę"),
                         QStringLiteral("domyślna"))
                  .ModalResult,
              mrCancel);

    const std::vector<TPromptCall>& calls = prompts.Calls();
    // Describe lists every recorded call and is shown when the count is wrong.
    ASSERT_EQ(calls.size(), 5u) << prompts.Describe().toStdString();
    EXPECT_EQ(calls[0].Kind, TPromptKind::Input);
    EXPECT_EQ(calls[0].Caption, QStringLiteral("Kurinos R2 - Hasło"));
    EXPECT_EQ(calls[0].Prompt, QStringLiteral("Podaj hasło do profilu Ogólny"));
    EXPECT_TRUE(calls[0].Password);
    EXPECT_TRUE(calls[0].ShowPicture);
    EXPECT_TRUE(calls[0].HasPicture);
    EXPECT_EQ(calls[0].PictureType, QStringLiteral("png"));
    EXPECT_EQ(calls[1].Kind, TPromptKind::Message);
    // MyWarning is recorded as a message titled Uwaga!, whose caption is prefixed like any other.
    EXPECT_EQ(calls[1].Title, QStringLiteral("Uwaga!"));
    EXPECT_EQ(calls[1].Caption, QStringLiteral("Kurinos R2 - Uwaga!"));
    EXPECT_EQ(calls[2].Kind, TPromptKind::Question);
    // The three-argument MyInputBox asks for no password and shows no picture.
    EXPECT_FALSE(calls[3].Password);
    EXPECT_FALSE(calls[3].HasPicture);
    EXPECT_EQ(prompts.Messages(), QStringList{QStringLiteral("Plik nie istnieje!")});
    EXPECT_TRUE(prompts.Unexpected().empty());
    // Every scripted answer has been used.
    EXPECT_EQ(prompts.PendingAnswers(), 0);
}

// A scripted answer waits for a prompt of its own kind. The question before the input finds no
// question answer, so it is refused and recorded as unexpected, while the input answer still
// serves the input that follows.
TEST(TScriptedPrompts, PromptsWithoutAScriptedAnswerAreUnexpectedAndRefused) {
    TScriptedPrompts prompts;
    prompts.AnswerInput(QStringLiteral("x"));
    TScopedPromptBoxes installed(&prompts);

    // Out of order: the input answer waits for the input that comes next.
    EXPECT_FALSE(MyQuestion(QStringLiteral("Kontynuować?"), QStringLiteral("Pytanie")));
    EXPECT_EQ(MyInputBox(QStringLiteral("t"), QStringLiteral("p"), QString()).Text,
              QStringLiteral("x"));
    // Nothing left at all.
    EXPECT_EQ(MyInputBox(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("y")).ModalResult,
              mrCancel);

    // The second input, with nothing left, is refused as mrCancel and becomes the second
    // unexpected call.
    const std::vector<TPromptCall> unexpected = prompts.Unexpected();
    ASSERT_EQ(unexpected.size(), 2u);
    EXPECT_EQ(unexpected[0].Kind, TPromptKind::Question);
    EXPECT_EQ(unexpected[0].Prompt, QStringLiteral("Kontynuować?"));
    EXPECT_EQ(unexpected[1].Kind, TPromptKind::Input);
    // Describe marks unexpected calls, so a failing test shows which prompt had no answer.
    EXPECT_TRUE(prompts.Describe().contains(QStringLiteral("[unexpected]")));
}

// Scopes nest: leaving the inner one reinstalls the outer implementation rather than clearing it.
TEST(TScriptedPrompts, ScopesRestoreThePreviousImplementation) {
    TScriptedPrompts outer;
    TScriptedPrompts inner;
    TScopedPromptBoxes first(&outer);
    {
        TScopedPromptBoxes second(&inner);
        EXPECT_EQ(InstalledPromptBoxes(), &inner);
    }
    EXPECT_EQ(InstalledPromptBoxes(), &outer);
}

}  // namespace

/*
 * Exercises the TxdataNode element tree from end to end: parsing Windows-1250 bytes into nodes
 * with text runs, child slots and raw attribute entries, the parse errors and their codes, path
 * reads and writes, editing and sorting children, plain and encrypted files, and revision numbers.
 * Most tests build a tree with Parse, act through paths or child positions, and compare AsText or
 * AsBytes with an exact string. Children are counted from 1 by Child and TakeChild, while
 * attribute entries are counted from 0. Content marks each child's place among the text runs with
 * a zero character, and the writer fills those slots with the children in order.
 */
#include "xml/XmlNode.h"

#include <set>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "xml/Cp1250.h"
#include "xml/DateCompare.h"

namespace {

// Creates a node under a throwaway name and loads the text into it. The root's name then comes
// from the text, and a parse error is not caught here, so it fails the calling test.
std::unique_ptr<TxdataNode> Parse(const char* text) {
    auto node = TxdataNode::Create(QStringLiteral("placeholder"));
    node->LoadFromText(QByteArray(text));
    return node;
}

// The source literals hold UTF-8, so Polish letters go through fromUtf8 rather than Latin-1.
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

// ----- Parsing ------------------------------------------------------------------------------

TEST(TxdataParse, TextOfAtMostOneByteLeavesNodeUnchanged) {
    // Each text is at most one byte long. The loader must leave the name and values untouched and
    // must not throw, not even for '<', which raises 1004 when it ends a longer text.
    for (const char* text : {"", "x", "<"}) {
        auto node = TxdataNode::Create(QStringLiteral("Keep"));
        node->SetValue(QStringLiteral("A"), QStringLiteral("1"));
        node->LoadFromText(QByteArray(text));
        EXPECT_EQ(node->Name(), QStringLiteral("Keep")) << text;
        EXPECT_EQ(node->GetValue(QStringLiteral("A")), QStringLiteral("1")) << text;
    }
}

TEST(TxdataParse, BlanksInsideTextAreKeptAndBlanksBeforeTagsDropped) {
    // Text between tags keeps its CR LF and indentation exactly as read; nothing is trimmed inside
    // a text run.
    auto node = Parse("<a>\r\n  word\r\n</a>");
    EXPECT_EQ(node->Value(), QStringLiteral("\r\n  word\r\n"));

    // Blanks that only separate tags are dropped, so Value is empty, yet Content still holds one
    // zero character for the child's slot.
    node = Parse("<a>  <b/>  </a>");
    EXPECT_EQ(node->Value(), QString());
    EXPECT_EQ(node->ChildCount(), 1);
    EXPECT_EQ(node->Content(), QString(QChar(0)));
}

TEST(TxdataParse, ValueJoinsRunsAroundChildrenAndContentKeepsSlots) {
    // Value joins the text runs on both sides of children, while Content keeps a zero at each
    // child's place: 'one', zero, 'two', zero. AsText rebuilds the input by writing each child
    // into its slot.
    auto node = Parse("<a>one<b>inner</b>two<c/></a>");
    EXPECT_EQ(node->Value(), QStringLiteral("onetwo"));
    EXPECT_EQ(node->Content(), QStringLiteral("one") + QChar(0) + QStringLiteral("two") + QChar(0));
    EXPECT_EQ(node->Child(1)->Value(), QStringLiteral("inner"));
    EXPECT_EQ(node->AsText(), QStringLiteral("<a>one<b>inner</b>two<c/></a>"));
}

TEST(TxdataParse, UnclosedRootKeepsWhatWasRead) {
    // No closing tag for the root: the parse ends without an exception and keeps the child already
    // read.
    auto node = Parse("<root><child>x</child>");
    EXPECT_EQ(node->Name(), QStringLiteral("root"));
    ASSERT_EQ(node->ChildCount(), 1);
    EXPECT_EQ(node->Child(1)->Value(), QStringLiteral("x"));
}

TEST(TxdataParse, ClosingTagIsMatchedWithoutRegardToCase) {
    // '</aBC>' closes '<Abc>' because tag names are compared without regard to case.
    auto node = Parse("<Abc><x/></aBC>");
    EXPECT_EQ(node->ChildCount(), 1);
}

TEST(TxdataParse, CommentsAndDeclarationsAreSkipped) {
    // The declaration, DOCTYPE, comments and the processing instruction are passed over both
    // before the root and inside it, which leaves 't' as the only text and no children.
    auto node =
        Parse("<?xml version=\"1.0\"?>\r\n<!DOCTYPE x><!-- note --><a><!-- in --><?pi?>t</a>");
    EXPECT_EQ(node->Name(), QStringLiteral("a"));
    EXPECT_EQ(node->Value(), QStringLiteral("t"));
    EXPECT_EQ(node->ChildCount(), 0);
}

TEST(TxdataParse, PreContentIsRaw) {
    // Inside 'pre', closed here by '</PrE>' in another case, everything up to the close is one raw
    // text run: '<b>' makes no child and '&' stays as written.
    auto node = Parse("<r><pre>a <b> & </c></PrE><d/></r>");
    ASSERT_EQ(node->ChildCount(), 2);
    EXPECT_EQ(node->Child(1)->Value(), QStringLiteral("a <b> & </c>"));
    EXPECT_EQ(node->Child(1)->ChildCount(), 0);
    EXPECT_EQ(node->Child(2)->Name(), QStringLiteral("d"));
}

TEST(TxdataParse, StartTagAttributesAreKeptVerbatim) {
    // Entries are split at blanks outside double quotes only. The double-quoted value keeps its
    // blank and '/>', but single quotes do not group, so y='p q' becomes two entries. The bare 'w'
    // is kept as an entry with no '='.
    auto node = Parse("<a x=\"one two/>\" y='p q' z=\"&amp;\"\r\n w>t</a>");
    EXPECT_EQ(
        node->Attributes(),
        (QStringList{QStringLiteral("x=\"one two/>\""), QStringLiteral("y='p"),
                     QStringLiteral("q'"), QStringLiteral("z=\"&amp;\""), QStringLiteral("w")}));
    // Attribute matches the name without regard to case and strips double quotes. The
    // single-quoted y keeps its leading quote, because its entry ends at the blank.
    EXPECT_EQ(node->Attribute(QStringLiteral("X")), QStringLiteral("one two/>"));
    EXPECT_EQ(node->Attribute(QStringLiteral("y")), QStringLiteral("'p"));
    EXPECT_EQ(node->Value(), QStringLiteral("t"));
}

TEST(TxdataParse, LoadingAppendsAttributesToExistingOnes) {
    // The node is created with no name. Loading takes the name from the text and appends the
    // parsed attribute after the one already set, giving two.
    auto node = TxdataNode::Create();
    node->SetAttribute(QStringLiteral("old"), QStringLiteral("1"));
    node->LoadFromText("<a new=\"2\"/>");
    EXPECT_EQ(node->AttributeCount(), 2);
    EXPECT_EQ(node->Name(), QStringLiteral("a"));
}

// One malformed text together with the exception code and message it must raise.
struct ParseErrorCase {
    const char* text;
    int code;
    QString message;
};

class TxdataParseErrors : public ::testing::TestWithParam<ParseErrorCase> {};

// Position must lie between 1 and the length plus one, so it may point just past the last byte
// when the text ends too early.
TEST_P(TxdataParseErrors, RaiseCodeAndMessage) {
    const ParseErrorCase& c = GetParam();
    auto node = TxdataNode::Create();
    try {
        node->LoadFromText(QByteArray(c.text));
        FAIL() << "no exception for " << c.text;
    } catch (const ExmlParseException& e) {
        EXPECT_EQ(e.Code(), c.code) << c.text;
        EXPECT_EQ(e.Message(), c.message) << c.text;
        EXPECT_GE(e.Position(), 1);
        EXPECT_LE(e.Position(), qsizetype(strlen(c.text)) + 1);
    }
}

// Codes by case: 1001 for a close that does not match the open element, 1002 for a close with
// nothing open, 1003 where an element was expected but text or nothing came, and 1004 for text
// ending inside a construct.
INSTANTIATE_TEST_SUITE_P(
    Cases, TxdataParseErrors,
    ::testing::Values(
        ParseErrorCase{"<a><b></a></b>", 1001, QStringLiteral("Znacznik nie został zamknięty")},
        ParseErrorCase{"</a><a/>", 1002, QStringLiteral("Znacznik nie został otwarty")},
        ParseErrorCase{"x<a/>", 1003, QStringLiteral("Oczekiwano znacznika")},
        // A comment ends at its first ">", so the rest of it is stray text.
        ParseErrorCase{"<!-- a > b --><a/>", 1003, QStringLiteral("Oczekiwano znacznika")},
        // Only blanks, comments or declarations: no element at all.
        ParseErrorCase{"  <!-- nothing -->  ", 1003, QStringLiteral("Oczekiwano znacznika")},
        // Constructs still open at the end of the text.
        ParseErrorCase{"<a><!-- open", 1004, QStringLiteral("Błąd parsera XML #1004")},
        ParseErrorCase{"<?xml version", 1004, QStringLiteral("Błąd parsera XML #1004")},
        ParseErrorCase{"<a x=\"1", 1004, QStringLiteral("Błąd parsera XML #1004")},
        ParseErrorCase{"<a><b", 1004, QStringLiteral("Błąd parsera XML #1004")},
        ParseErrorCase{"<a>text<", 1004, QStringLiteral("Błąd parsera XML #1004")}));

TEST(TxdataParse, ErrorKeepsWhatWasReadBeforeIt) {
    auto node = TxdataNode::Create();
    // The mismatched '</c>' raises, yet a and b, parsed before the error, stay in the node.
    EXPECT_THROW(node->LoadFromText("<r><a>1</a><b>2</c></r>"), ExmlParseException);
    ASSERT_EQ(node->ChildCount(), 2);
    EXPECT_EQ(node->Child(1)->Value(), QStringLiteral("1"));
}

TEST(TxdataParse, NestingDeeperThanTheLimitFailsInsteadOfOverflowingTheStack) {
    // kMaxDepth plus ten opening tags and no closes. The expected code is 1005 and not the 1004 of
    // text ending early, so the depth limit must be hit before the end of the text.
    QByteArray deep;
    for (int i = 0; i < TxdataNode::kMaxDepth + 10; ++i)
        deep += "<a>";
    auto node = TxdataNode::Create();
    try {
        node->LoadFromText(deep);
        FAIL();
    } catch (const ExmlParseException& e) {
        EXPECT_EQ(e.Code(), 1005);
    }
}

TEST(TxdataParse, Windows1250BytesBecomeUnicode) {
    auto node = TxdataNode::Create();
    // The whole text is first encoded to Windows-1250 bytes. The loader must decode element names,
    // attribute names, attribute values and text back to the same Unicode.
    node->LoadFromText(Cp1250::Encode(Q("<Zażółć gęśl=\"jaźń\">ĄĘŚ</Zażółć>")));
    EXPECT_EQ(node->Name(), Q("Zażółć"));
    EXPECT_EQ(node->Attribute(Q("gęśl")), Q("jaźń"));
    EXPECT_EQ(node->Value(), Q("ĄĘŚ"));
}

// ----- Paths ----------------------------------------------------------------------------------

TEST(TxdataPath, ChildElementWinsOverAttributeOfTheSameName) {
    // Nazwa is both an attribute and a child element, and GetValue takes the element. Lookups
    // ignore case, so 'kraj' finds Kraj, and a name that is not there reads as an empty string.
    auto node = Parse("<SMS Nazwa=\"attr\" Kraj=\"48\"><Nazwa>elem</Nazwa></SMS>");
    EXPECT_EQ(node->GetValue(QStringLiteral("Nazwa")), QStringLiteral("elem"));
    EXPECT_EQ(node->GetValue(QStringLiteral("kraj")), QStringLiteral("48"));
    EXPECT_EQ(node->GetValue(QStringLiteral("Brak")), QString());
}

TEST(TxdataPath, SegmentForms) {
    // Three g children: the first two carry id as an attribute, the third as a child element. h is
    // the fourth child and has no text.
    auto root = Parse(
        "<r><g id=\"a\"><v>1</v></g><g id=\"b\"><v>2</v><k>z</k></g><g><id>c</id><v>3</v></g>"
        "<h/></r>");
    // Each path goes through GetValue on the root. The cases cover a leading '/', ':n' for the
    // n-th child counted from 1, names in another case, [name=value] filters with or without '@',
    // quotes or blanks, '..' to the parent, and '.' for the starting node. A path above the root
    // or a filter with no match reads as empty.
    struct Case {
        const char* path;
        const char* value;
    } cases[] = {
        {"g/v", "1"},       {"/g/v", "1"},      {":2/v", "2"},           {":4", ""},
        {"G/V", "1"},       {"g[id=b]/v", "2"}, {"g[@id=\"b\"]/v", "2"}, {"g[ @id = b ]/v", "2"},
        {"g[id=c]/v", "3"},  // child element used when no attribute matches
        {"g[k=z]/v", "2"},  {"g[id=x]/v", ""},  {"g/../h", ""},          {"g/../g/v", "1"},
        {"..", ""},         {":2/id", "b"},  // attribute of the element reached by the path
        {"g/.", ""},                         // "." is the node the path was applied to
    };
    for (const Case& c : cases) {
        EXPECT_EQ(root->GetValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.value)) << c.path;
    }
    // '.' after a segment goes back to the node the path was applied to, not to g, so FindNode
    // returns the root itself. An empty path does the same, and '..' from the root finds nothing.
    EXPECT_EQ(root->FindNode(QStringLiteral("g/.")), root.get());
    EXPECT_EQ(root->FindNode(QString()), root.get());
    EXPECT_EQ(root->FindNode(QStringLiteral("..")), nullptr);
    // FindChild trims its argument and accepts ':n'. Out of range it returns null, whereas Child
    // throws std::out_of_range.
    EXPECT_EQ(root->FindChild(QStringLiteral(":2")), root->Child(2));
    EXPECT_EQ(root->FindChild(QStringLiteral(" h ")), root->Child(4));
    EXPECT_EQ(root->FindChild(QStringLiteral(":9")), nullptr);
    EXPECT_THROW(root->Child(9), std::out_of_range);
}

TEST(TxdataPath, FilterPrefersAnAttributeMatchOverAnEarlierChildElementMatch) {
    // The first g matches id=x only through a child element, the second through an attribute. The
    // attribute match wins although it comes later, so the value read is 2.
    auto root = Parse("<r><g><id>x</id><v>1</v></g><g id=\"x\"><v>2</v></g></r>");
    EXPECT_EQ(root->GetValue(QStringLiteral("g[id=x]/v")), QStringLiteral("2"));
}

TEST(TxdataPath, EntitiesAreDecodedOnlyByGetValue) {
    // Value and Attribute return text as stored. GetValue decodes &lt;, &gt;, &apos; and &quot;
    // but leaves &amp; and the numeric reference untouched.
    auto node = Parse("<a t=\"&quot;x&quot;\">&lt;b&gt; &amp;amp; &apos;&#65;</a>");
    EXPECT_EQ(node->Value(), QStringLiteral("&lt;b&gt; &amp;amp; &apos;&#65;"));
    EXPECT_EQ(node->GetValue(QString()), QStringLiteral("<b> &amp;amp; '&#65;"));
    EXPECT_EQ(node->GetValue(QStringLiteral("t")), QStringLiteral("\"x\""));
    EXPECT_EQ(node->Attribute(QStringLiteral("t")), QStringLiteral("&quot;x&quot;"));
}

TEST(TxdataPath, SetValueCreatesMissingElements) {
    auto root = TxdataNode::Create(QStringLiteral("r"));
    // Each missing element on the path is made in turn, and the leading '/' adds no empty segment.
    root->SetValue(QStringLiteral("/a/b/c"), QStringLiteral("v"));
    EXPECT_EQ(root->AsText(), QStringLiteral("<r><a><b><c>v</c></b></a></r>"));
    // The same path again finds the existing elements and overwrites c instead of adding a second
    // one, so b still has one child.
    root->SetValue(QStringLiteral("a/b/c"), QStringLiteral("w"));
    EXPECT_EQ(root->GetValue(QStringLiteral("a/b/c")), QStringLiteral("w"));
    EXPECT_EQ(root->FindNode(QStringLiteral("a/b"))->ChildCount(), 1);
    // Found as far as the path goes, made from there on.
    root->SetValue(QStringLiteral("a/x/c"), QStringLiteral("u"));
    // The path is followed through a as far as it exists, and x and its c are then made under a,
    // after b.
    EXPECT_EQ(root->AsText(), QStringLiteral("<r><a><b><c>w</c></b><x><c>u</c></x></a></r>"));
}

TEST(TxdataPath, SetValueAsAttributeReplacesAChildOfTheSameName) {
    auto root = Parse("<r><x><Status>old</Status></x></r>");
    // With the last argument true, the value goes into an attribute of x, and the child element of
    // the same name is removed so the two cannot disagree. An empty value then removes the
    // attribute.
    root->SetValue(QStringLiteral("x/Status"), QStringLiteral("new"), true);
    TxdataNode* x = root->FindChild(QStringLiteral("x"));
    EXPECT_EQ(x->ChildCount(), 0);
    EXPECT_EQ(x->AttributeEntry(0), QStringLiteral("Status=\"new\""));
    EXPECT_EQ(root->GetValue(QStringLiteral("x/Status")), QStringLiteral("new"));

    root->SetValue(QStringLiteral("x/Status"), QString(), true);
    EXPECT_EQ(x->AttributeCount(), 0);
}

TEST(TxdataPath, SetValueAsAttributeNeverDiscardsTheStartingNode) {
    auto root = Parse("<r><x/></r>");
    TxdataNode* x = root->FindChild(QStringLiteral("x"));
    // An empty path, or one that comes back with '..', ends at x itself. The attribute is then set
    // on x's parent under x's name, and removing a child of that name must not take x away.
    x->SetValue(QString(), QStringLiteral("1"), true);
    x->SetValue(QStringLiteral("y/.."), QStringLiteral("1"), true);
    EXPECT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(root->Attribute(QStringLiteral("x")), QStringLiteral("1"));
}

TEST(TxdataPath, SpecialCharactersRoundTripThroughSaveAndLoad) {
    // Holds each character the writer turns into an entity, plus '&' and an apostrophe, which it
    // leaves.
    const QString tricky = QStringLiteral("a\"b<c>d&e'f");
    auto root = TxdataNode::Create(QStringLiteral("r"));
    root->SetValue(QStringLiteral("el"), tricky);
    root->SetValue(QStringLiteral("at"), tricky, true);
    // The writer escapes the double quote, '<' and '>' in text and in attribute values alike, but
    // writes '&' and the apostrophe as they are.
    const QByteArray bytes = root->AsBytes();
    EXPECT_EQ(bytes,
              QByteArray("<r at=\"a&quot;b&lt;c&gt;d&e'f\"><el>a&quot;b&lt;c&gt;d&e'f</el></r>"));

    auto back = TxdataNode::Create();
    back->LoadFromText(bytes);
    // Loaded back, GetValue decodes the entities to the original text, while Value still shows
    // them as written.
    EXPECT_EQ(back->GetValue(QStringLiteral("el")), tricky);
    EXPECT_EQ(back->GetValue(QStringLiteral("at")), tricky);
    EXPECT_EQ(back->FindChild(QStringLiteral("el"))->Value(),
              QStringLiteral("a&quot;b&lt;c&gt;d&e'f"));
}

// ----- Editing ----------------------------------------------------------------------------------

TEST(TxdataEdit, DetachKeepsTheSlotSoLaterChildrenMoveUp) {
    auto root = Parse("<r>a<x/>b<y/>c<z/></r>");
    // The slots in Content stay as they were while the children shift forward: y now fills x's
    // slot, z fills y's, and the third slot writes nothing. The text runs a, b and c therefore
    // stay in place.
    std::unique_ptr<TxdataNode> x = root->FindChild(QStringLiteral("x"))->Detach();
    ASSERT_TRUE(x);
    EXPECT_EQ(x->Parent(), nullptr);
    EXPECT_EQ(root->AsText(), QStringLiteral("<r>a<y/>b<z/>c</r>"));

    // Taken out by position, the same as Detach; a position outside the list takes nothing.
    const quint64 before = root->Revision();
    // TakeChild counts from 1, so 2 is z here. Afterwards only y is left, and the second and third
    // slots write nothing.
    std::unique_ptr<TxdataNode> z = root->TakeChild(2);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->Name(), QStringLiteral("z"));
    EXPECT_EQ(z->Parent(), nullptr);
    EXPECT_GT(root->Revision(), before);
    EXPECT_EQ(root->AsText(), QStringLiteral("<r>a<y/>bc</r>"));
    // Position 0 and positions past the end throw, and the list keeps its one child.
    EXPECT_THROW(root->TakeChild(0), std::out_of_range);
    EXPECT_THROW(root->TakeChild(2), std::out_of_range);
    EXPECT_EQ(root->ChildCount(), 1);
}

// Long lists of children are looked up through an index; every edit must leave lookups
// answering what a search from the front would.
TEST(TxdataEdit, LookupsInALongListFollowEveryEdit) {
    // Forty children c0 to c39, each holding its index as its value. The sixth and thirty-first,
    // c5 and c30, are then renamed to two cases of one name, so a lookup must return the earlier
    // duplicate.
    auto root = TxdataNode::Create(QStringLiteral("r"));
    for (int i = 0; i < 40; ++i)
        root->AddChild(QStringLiteral("c%1").arg(i))->SetNodeValue(QString::number(i));
    root->Child(6)->SetName(QStringLiteral("Dup"));
    root->Child(31)->SetName(QStringLiteral("dUP"));
    // The reference answer is a front-to-back scan without regard to case, so the first child
    // bearing a name wins.
    auto byScan = [&](const QString& name) -> TxdataNode* {
        for (const auto& child : root->Children()) {
            if (child->Name().compare(name, Qt::CaseInsensitive) == 0)
                return child.get();
        }
        return nullptr;
    };
    auto expectLikeAScan = [&](const char* step) {
        SCOPED_TRACE(step);
        // The names cover both duplicates, both ends of the list, old names that renames removed,
        // a name added later and a name a rename brings in.
        for (const char* name :
             {"dup", "DUP", "c0", "C39", "c5", "c30", "late", "Renamed", "c12"}) {
            EXPECT_EQ(root->FindChild(QString::fromLatin1(name)), byScan(QString::fromLatin1(name)))
                << name;
        }
    };
    expectLikeAScan("built");
    // The first 'dup' is the renamed c5, so the index must return the earlier duplicate: value 5.
    EXPECT_EQ(root->FindChild(QStringLiteral("dup"))->Value(), QStringLiteral("5"));

    // 'DUP' is added at the end as a third holder of the name, and the earlier one must still be
    // found first.
    root->AddChild(QStringLiteral("late"));
    root->AddChild(QStringLiteral("DUP"));
    expectLikeAScan("after adding");

    // Deleting c5 makes c30 the first 'dup'. The lookup must move to it, not to the one added
    // last.
    root->FindChild(QStringLiteral("Dup"))->Delete();
    expectLikeAScan("after deleting the first of a name");
    EXPECT_EQ(root->FindChild(QStringLiteral("dup"))->Value(), QStringLiteral("30"));

    root->FindChild(QStringLiteral("c12"))->SetName(QStringLiteral("Renamed"));
    expectLikeAScan("after renaming");

    // Taking child 1 removes c0 by position rather than through the child's own Delete.
    EXPECT_EQ(root->TakeChild(1)->Name(), QStringLiteral("c0"));
    expectLikeAScan("after taking the first child out by its position");

    // No child has a k value. Whatever order the sort leaves, lookups must still agree with the
    // scan.
    root->SortChildren(QStringLiteral("k"), true, CompareAsText);
    expectLikeAScan("after sorting");

    // Clear drops the children, and loading then brings in forty new ones plus a 'Dup', so the
    // index built by the parser is checked as well.
    root->Clear();
    QByteArray text = "<r>";
    for (int i = 0; i < 40; ++i)
        text += "<c" + QByteArray::number(i) + "/>";
    root->LoadFromText(text + "<Dup/></r>");
    expectLikeAScan("after loading again");

    // A path segment is trimmed and ":2" means the second child; a name given whole is not.
    EXPECT_EQ(root->FindChild(QStringLiteral(":2")), root->Child(2));
    EXPECT_EQ(root->ChildNamed(u":2"), nullptr);
    EXPECT_EQ(root->FindChild(QStringLiteral(" c3\t")), root->Child(4));
    EXPECT_EQ(root->ChildNamed(u" c3"), nullptr);
}

// The list of children grows and shrinks through every size class; order, parents and the text
// written must follow a plain model at each step.
TEST(TxdataEdit, ChildrenFollowAddsAndRemovalsAtEverySize) {
    // The model is the expected list of names in order. Each check compares the names, the parent
    // links and the whole written text with it.
    auto root = TxdataNode::Create(QStringLiteral("r"));
    std::vector<QString> model;
    auto expectLikeTheModel = [&](int step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(root->Children().size(), model.size());
        QString text = QStringLiteral("<r>");
        for (size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(root->Children()[i]->Name(), model[i]);
            EXPECT_EQ(root->Children()[i]->Parent(), root.get());
            text += u'<' + model[i] + QStringLiteral("/>");
        }
        EXPECT_EQ(root->AsText(),
                  model.empty() ? QStringLiteral("<r/>") : text + QStringLiteral("</r>"));
    };
    // next keeps names unique across rounds, so a child left over from an earlier round cannot
    // pass for a new one.
    int next = 0;
    int step = 0;
    // Up to 40 children one by one, then every third taken out from the front, the middle or the
    // back, then refilled, so that sizes cross 1, 2, 4, 8, 16 and 32 in both directions.
    for (int round = 0; round < 3; ++round) {
        while (model.size() < 40) {
            const QString name = QStringLiteral("c%1").arg(next++);
            root->AddChild(name);
            model.push_back(name);
            expectLikeTheModel(step++);
        }
        while (!model.empty()) {
            // Round 0 removes from the front, round 1 from the middle and round 2 from the back.
            // With 40 children the first middle index is 20.
            const size_t at = round == 0 ? 0 : round == 1 ? model.size() / 2 : model.size() - 1;
            root->Children()[at]->Delete();
            model.erase(model.begin() + qsizetype(at));
            expectLikeTheModel(step++);
        }
    }
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("t%1").arg(i);
        root->AddChild(name);
        model.push_back(name);
    }
    // TakeChildren empties the list in one step and returns the five children in order, each
    // without a parent.
    std::vector<std::unique_ptr<TxdataNode>> taken = root->TakeChildren();
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(taken[4]->Name(), QStringLiteral("t4"));
    EXPECT_EQ(taken[4]->Parent(), nullptr);
    model.clear();
    expectLikeTheModel(step++);
    // A taken child can be handed back by ownership, and the model check confirms that root
    // becomes its parent again.
    root->AddChild(std::move(taken[2]));
    model.push_back(QStringLiteral("t2"));
    expectLikeTheModel(step++);
}

// Short texts are shared between the elements that hold them; changing one leaves the others.
TEST(TxdataEdit, RepeatedShortTextsStayIndependent) {
    // Pairs of equal short values, the last pair a single high byte, test texts that several
    // elements share.
    auto root = Parse("<r><a>1</a><b>1</b><c>Tak</c><d>Tak</d><e>\xb9</e><f>\xb9</f></r>");
    // a is changed through SetNodeValue and c through a path. b and d, which held the same texts,
    // must keep their own.
    root->FindChild(QStringLiteral("a"))->SetNodeValue(QStringLiteral("2"));
    root->SetValue(QStringLiteral("c"), QStringLiteral("Nie"));
    EXPECT_EQ(root->GetValue(QStringLiteral("a")), QStringLiteral("2"));
    EXPECT_EQ(root->GetValue(QStringLiteral("b")), QStringLiteral("1"));
    EXPECT_EQ(root->GetValue(QStringLiteral("c")), QStringLiteral("Nie"));
    EXPECT_EQ(root->GetValue(QStringLiteral("d")), QStringLiteral("Tak"));
    // f is read before e, so whichever element first decodes the shared high byte, both must give
    // the same letter.
    EXPECT_EQ(root->GetValue(QStringLiteral("f")), Q("ą"));
    EXPECT_EQ(root->GetValue(QStringLiteral("e")), Q("ą"));
}

TEST(TxdataEdit, SetNodeValueHidesChildrenFromTheWriter) {
    // SetNodeValue replaces the text. The child stays in the list, but the writer no longer puts
    // it out, since the new text has no slot for it.
    auto root = Parse("<r><x/></r>");
    root->SetNodeValue(QStringLiteral("text"));
    EXPECT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(root->AsText(), QStringLiteral("<r>text</r>"));
}

TEST(TxdataEdit, ClearKeepsNameAndAttributes) {
    // Clear removes the text and the child but keeps the name and attribute a, so the node is
    // written as an empty element.
    auto root = Parse("<r a=\"1\">t<x/></r>");
    root->Clear();
    EXPECT_EQ(root->AsText(), QStringLiteral("<r a=\"1\"/>"));
}

TEST(TxdataEdit, AttributesAreReplacedInPlaceAndAppended) {
    // SetAttribute finds a name without regard to case and replaces the entry in place under the
    // spelling given: Two becomes two in its old position, four is appended, and an empty value
    // deletes one.
    auto node = Parse("<a one=\"1\" Two=\"2\" three=\"3\"/>");
    node->SetAttribute(QStringLiteral("two"), QStringLiteral("22 2"));
    node->SetAttribute(QStringLiteral("four"), QStringLiteral("4"));
    node->SetAttribute(QStringLiteral("ONE"), QString());
    EXPECT_EQ(node->AsText(), QStringLiteral("<a two=\"22 2\" three=\"3\" four=\"4\"/>"));
    // The same value under another case of the name is written under the new name.
    node->SetAttribute(QStringLiteral("THREE"), QStringLiteral("3"));
    node->SetAttribute(QStringLiteral("four"), QStringLiteral("4"));
    EXPECT_EQ(node->AsText(), QStringLiteral("<a two=\"22 2\" THREE=\"3\" four=\"4\"/>"));
    // A name is matched whole: neither a prefix of another nor one holding "=".
    EXPECT_FALSE(node->HasAttribute(QStringLiteral("thre")));
    EXPECT_FALSE(node->HasAttribute(QStringLiteral("two=\"22")));
    // GetValue by path also needs the whole name: 'fou' matches neither an attribute nor a child.
    EXPECT_EQ(node->GetValue(QStringLiteral("fou")), QString());

    // The last one deleted leaves none; those set afterwards stand alone, as do entries parsed
    // into the node again.
    for (const char* name : {"two", "THREE", "four"})
        node->SetAttribute(QString::fromLatin1(name), QString());
    EXPECT_EQ(node->AttributeCount(), 0);
    EXPECT_EQ(node->AsText(), QStringLiteral("<a/>"));
    node->SetAttribute(QStringLiteral("five"), QStringLiteral("5"));
    // LoadFromString appends to the attributes already on the node, as LoadFromText does with
    // bytes.
    node->LoadFromString(QStringLiteral("<a six=\"6\"/>"));
    EXPECT_EQ(node->AsText(), QStringLiteral("<a five=\"5\" six=\"6\"/>"));
    node->ClearAttributes();
    // AddAttributeEntry takes a whole raw entry, name and quoted value together, in the form the
    // parser stores.
    node->AddAttributeEntry(QStringLiteral("seven=\"7\""));
    EXPECT_EQ(node->AsText(), QStringLiteral("<a seven=\"7\"/>"));
}

// The in-place readings say what the copies say, for every entry and for what is not there.
TEST(TxdataEdit, AttributeViewsReadWhatTheCopiesRead) {
    // The entries cover a plain value, an escaped value, a bare name and an empty value.
    auto node = Parse("<a one=\"1\" Two=\"x &lt; y\" bare three=\"\"/>");
    // The indices run from -1 to AttributeCount, one past each end, so both readers are also
    // compared where there is no entry. Entries count from 0, so index 1 is Two.
    for (int i = -1; i <= node->AttributeCount(); ++i)
        EXPECT_EQ(node->AttributeEntryView(i).toString(), node->AttributeEntry(i)) << i;
    EXPECT_EQ(node->AttributeEntryView(1), QStringLiteral("Two=\"x &lt; y\""));
    EXPECT_TRUE(node->AttributeEntryView(node->AttributeCount()).isEmpty());
    // The names include another case, the prefix 'on' and a string holding '=', so the whole-name
    // rule is checked for the view too.
    for (const char* name : {"one", "TWO", "bare", "three", "four", "on", "one=\"1"}) {
        const QString wanted = QString::fromLatin1(name);
        EXPECT_EQ(node->AttributeView(wanted).toString(), node->Attribute(wanted)) << name;
    }
    // Like Attribute, the view strips the quotes but decodes no entities.
    EXPECT_EQ(node->AttributeView(QStringLiteral("two")), QStringLiteral("x &lt; y"));
}

TEST(TxdataEdit, CloneIsDeepAndKeepsCharactersOutsideWindows1250) {
    auto root = Parse("<r a=\"1\"><x>v</x></r>");
    // Windows-1250 has a byte for the euro sign but none for the check mark.
    root->SetValue(QStringLiteral("u"), Q("€ ✓"));
    auto copy = root->Clone();
    EXPECT_EQ(copy->AsText(), root->AsText());
    // The clone keeps the text as Unicode, so the check mark reads back whole. Only AsBytes turns
    // it into '?'.
    EXPECT_EQ(copy->GetValue(QStringLiteral("u")), Q("€ ✓"));
    EXPECT_TRUE(root->AsBytes().endsWith(QByteArray("<u>\x80 ?</u></r>")));
}

TEST(TxdataEdit, SortChildrenByKind) {
    // Four m children, the third without a k. Their n values read b, a, none, c in document order.
    auto root = Parse(
        "<r><m><k>10</k><n>b</n></m><m><k>9</k><n>a</n></m><m><n>none</n></m>"
        "<m><k>-3</k><n>c</n></m></r>");
    auto names = [&] {
        QStringList out;
        for (const auto& c : root->Children())
            out << c->GetValue(QStringLiteral("n"));
        return out;
    };
    auto onlyKeyed = Parse("<r><m><k>10</k></m><m><k>9</k></m><m><k>-3</k></m></r>");
    // As integers the order is -3, 9, 10. As text, '10' comes before '9' because '1' sorts before
    // '9'. Descending integers reverse the first order.
    onlyKeyed->SortChildren(QStringLiteral("k"), true, CompareAsInteger);
    EXPECT_EQ(onlyKeyed->AsText(),
              QStringLiteral("<r><m><k>-3</k></m><m><k>9</k></m><m><k>10</k></m></r>"));
    onlyKeyed->SortChildren(QStringLiteral("k"), true, CompareAsText);
    EXPECT_EQ(onlyKeyed->AsText(),
              QStringLiteral("<r><m><k>-3</k></m><m><k>10</k></m><m><k>9</k></m></r>"));
    onlyKeyed->SortChildren(QStringLiteral("k"), false, CompareAsInteger);
    EXPECT_EQ(onlyKeyed->AsText(),
              QStringLiteral("<r><m><k>10</k></m><m><k>9</k></m><m><k>-3</k></m></r>"));

    root->SortChildren(QStringLiteral("k"), true, TxdataComparer());  // no comparer: nothing
    // A default-constructed comparer leaves the order untouched, including the child with no key.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("b"), QStringLiteral("a"),
                                    QStringLiteral("none"), QStringLiteral("c")}));

    auto bad = Parse("<r><m><k>x</k></m><m><k>1</k></m></r>");
    // 'x' is no integer, so the integer comparer throws EConvertError, and both children are still
    // in the list afterwards.
    EXPECT_THROW(bad->SortChildren(QStringLiteral("k"), true, CompareAsInteger), EConvertError);
    EXPECT_EQ(bad->ChildCount(), 2);

    // 'nonsense' cannot be read as a date and sorts first, and the date with no time part sorts
    // before the later one that has a time.
    auto dates = Parse(
        "<r><m><d>2024-05-01 10:00:00</d></m><m><d>nonsense</d></m><m><d>2023-01-01</d></m></r>");
    dates->SortChildren(QStringLiteral("d"), true,
                        CompareAsDate(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(dates->AsText(),
              QStringLiteral("<r><m><d>nonsense</d></m><m><d>2023-01-01</d></m><m><d>2024-05-01 "
                             "10:00:00</d></m></r>"));
}

// The value a date sorts by, read quickly for plain numeric formats, must be what Qt's own
// reader gives, and a text the quick reader does not take must still convert the slow way.
TEST(TxdataSort, DateValuesMatchQtsReaderForEveryFormatAndText) {
    // The reference reader tries date and time together, then the date alone at midnight, and maps
    // anything unreadable to a fixed fallback day at midnight UTC. A successful reading is then
    // taken as UTC, so the result is a plain count of milliseconds.
    const auto qtValue = [](const QString& text, const QString& date, const QString& time) {
        QDateTime dt = QDateTime::fromString(text, date + u' ' + time);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, date), QTime(0, 0));
        if (!dt.isValid())
            return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        dt.setTimeSpec(Qt::UTC);
        return dt.toMSecsSinceEpoch();
    };
    // The texts include 29 February in a leap and a non-leap year, 31 April, hour 24, a one-digit
    // day against a two-digit field, a date alone, missing seconds, surrounding blanks, wrong
    // separators, an empty text and nonsense, plus formats with one-digit fields and a 12-hour
    // clock.
    const struct {
        const char* Date;
        const char* Time;
        std::vector<const char*> Texts;
    } cases[] = {
        {"dd.MM.yyyy",
         "HH:mm:ss",
         {"13.12.2026 18:24:01", "01.01.1900 00:00:00", "29.02.2024 23:59:59",
          "29.02.2023 10:00:00", "31.04.2026 10:00:00", "13.12.2026 24:00:00", "3.12.2026 18:24:01",
          "13.12.2026", "13.12.2026 18:24", " 13.12.2026 18:24:01 ", "13-12-2026 18:24:01", "",
          "nonsense"}},
        {"yyyy-MM-dd", "HH:mm:ss", {"2024-05-01 10:00:00", "2023-01-01", "2024-13-01 10:00:00"}},
        {"d.M.yyyy", "H:mm:ss", {"3.5.2024 7:05:09", "03.05.2024 07:05:09"}},
        {"dd/MM/yy", "hh:mm AP", {"05/03/24 07:05 PM", "05/03/24 07:05"}},
    };
    for (const auto& c : cases) {
        const QString date = QString::fromUtf8(c.Date);
        const QString time = QString::fromUtf8(c.Time);
        for (const char* raw : c.Texts) {
            const QString text = QString::fromUtf8(raw);
            SCOPED_TRACE(std::string(c.Date) + " " + c.Time + " | " + raw);
            // The reference reads the trimmed text, so DateCompareValue must also ignore blanks
            // around it.
            EXPECT_EQ(DateCompareValue(text, date, time), qtValue(text.trimmed(), date, time));
        }
    }
}

// ----- Free functions --------------------------------------------------------------------------

TEST(TxdataHelpers, Flags) {
    // Only the exact string '1' is true. Blanks, leading zeros, 'true' and 'Tak' all read as false
    // and map to 'Nie'.
    EXPECT_EQ(BoolToFlag(true), QStringLiteral("1"));
    EXPECT_EQ(BoolToFlag(false), QStringLiteral("0"));
    for (const char* text : {"0", "", "true", "Tak", " 1", "01"}) {
        EXPECT_FALSE(FlagToBool(QString::fromUtf8(text))) << text;
        EXPECT_EQ(FlagToTakNie(QString::fromUtf8(text)), QStringLiteral("Nie")) << text;
    }
    EXPECT_TRUE(FlagToBool(QStringLiteral("1")));
    EXPECT_EQ(FlagToTakNie(QStringLiteral("1")), QStringLiteral("Tak"));
}

TEST(TxdataHelpers, StrToIntOrZero) {
    // An empty string gives zero, and INT_MIN itself converts. A blank, a sign alone, a fraction,
    // trailing letters or one past the int range throw EConvertError.
    EXPECT_EQ(StrToIntOrZero(QString()), 0);
    EXPECT_EQ(StrToIntOrZero(QStringLiteral("42")), 42);
    EXPECT_EQ(StrToIntOrZero(QStringLiteral("-7")), -7);
    EXPECT_EQ(StrToIntOrZero(QStringLiteral("-2147483648")), INT_MIN);
    for (const char* bad : {"x", "1.5", " ", "-", "2147483648", "12a"}) {
        EXPECT_THROW(StrToIntOrZero(QString::fromUtf8(bad)), EConvertError) << bad;
    }
}

TEST(TxdataHelpers, DecodeEntitiesInItsOrder) {
    // The named entities for '<', '>', the apostrophe and the double quote are decoded. &amp; and
    // numeric references are left as they are.
    EXPECT_EQ(DecodeEntities(QStringLiteral("&lt;&gt;&apos;&quot;&amp;&#33;")),
              QStringLiteral("<>'\"&amp;&#33;"));
    // "&amp;lt;" is not decoded to "<": "&amp;" stays as it is.
    EXPECT_EQ(DecodeEntities(QStringLiteral("&amp;lt;")), QStringLiteral("&amp;lt;"));
}

// ----- Files ------------------------------------------------------------------------------------

class TxdataFiles : public ::testing::Test {
protected:
    // Every path lies in a fresh temporary directory, which is removed together with the fixture.
    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // A failed open is recorded as a failure but still returns empty data, because EXPECT does not
    // stop the helper.
    QByteArray Read(const QString& path) const {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // ASSERT in a void helper returns only from the helper, and the calling test carries on.
    void Write(const QString& path, const QByteArray& data) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QTemporaryDir m_dir;
};

TEST_F(TxdataFiles, PlainFileIsDeclarationLineAndOneDocumentLine) {
    // SaveToFile must write a declaration naming windows-1250, then CR LF, then the whole document
    // on one line with no indentation.
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    TxdataNode* sms = root->AddChild(QStringLiteral("SMS"));
    sms->SetValue(QStringLiteral("Kraj"), QStringLiteral("48"), true);
    sms->SetValue(QStringLiteral("Tresc"), Q("Cześć"));
    root->SaveToFile(Path("smsy.xml"));
    EXPECT_EQ(Read(Path("smsy.xml")),
              QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n"
                         "<SMSy><SMS Kraj=\"48\"><Tresc>Cze\x9c\xe6</Tresc></SMS></SMSy>"));

    auto back = TxdataNode::Create();
    // LoadFromFile returns true on success. A failure raises EFileError instead, as the
    // missing-file test shows.
    EXPECT_TRUE(back->LoadFromFile(Path("smsy.xml")));
    EXPECT_EQ(back->GetValue(QStringLiteral("SMS/Tresc")), Q("Cześć"));
    EXPECT_EQ(back->GetValue(QStringLiteral("SMS/Kraj")), QStringLiteral("48"));
}

TEST_F(TxdataFiles, BlankOnlyValueComesBackEmpty) {
    auto root = TxdataNode::Create(QStringLiteral("r"));
    // A value of only blanks is saved as it is but comes back empty, since blanks before a tag are
    // dropped on reading. The element itself survives.
    root->SetValue(QStringLiteral("b"), QStringLiteral("  "));
    root->SaveToFile(Path("b.xml"));
    auto back = TxdataNode::Create();
    back->LoadFromFile(Path("b.xml"));
    EXPECT_EQ(back->GetValue(QStringLiteral("b")), QString());
    EXPECT_EQ(back->ChildCount(), 1);
}

TEST_F(TxdataFiles, EncryptedFileIsBase64OfRc4UnderTheSha1OfThePassphrase) {
    auto root = TxdataNode::Create(QStringLiteral("Zaszyfrowane"));
    root->SetValue(QStringLiteral("Szyfruj"), QStringLiteral("1"), true);
    root->SaveToFileEncrypted(Path("z.xml"), QStringLiteral("Tm8Qz3Lw6Rx1Vb9Kp4Hd"));
    const QByteArray armoured = Read(Path("z.xml"));
    // The file must be one unbroken base64 line, padded to a multiple of four characters.
    EXPECT_FALSE(armoured.contains('\n'));
    EXPECT_EQ(armoured.size() % 4, 0);
    // RC4 keeps lengths, so the decoded bytes count exactly as many as the plain text: a
    // declaration without an encoding, CR LF and the one-line document.
    EXPECT_EQ(QByteArray::fromBase64(armoured).size(),
              qsizetype(strlen("<?xml version=\"1.0\" ?>\r\n<Zaszyfrowane Szyfruj=\"1\"/>")));

    auto back = TxdataNode::Create();
    back->LoadFromFileEncrypted(Path("z.xml"), QStringLiteral("Tm8Qz3Lw6Rx1Vb9Kp4Hd"));
    EXPECT_EQ(back->GetValue(QStringLiteral("Szyfruj")), QStringLiteral("1"));

    // No wrong passphrase loads: its noise might otherwise parse and be saved over the file.
    for (int i = 0; i < 3000; ++i) {
        // Each of three thousand other passphrases must raise ExmlParseException rather than load
        // whatever its key yields.
        auto wrong = TxdataNode::Create();
        EXPECT_THROW(wrong->LoadFromFileEncrypted(Path("z.xml"), QString::number(i)),
                     ExmlParseException)
            << i;
    }
}

TEST_F(TxdataFiles, EncryptedFormsThatAreNotBase64AreRefused) {
    auto node = TxdataNode::Create();
    Write(Path("empty.xml"), QByteArray());
    // An empty file is accepted and loads nothing. A length that is no multiple of four, a
    // misplaced '=', a newline or an inner blank is refused with EFileError.
    EXPECT_NO_THROW(node->LoadFromFileEncrypted(Path("empty.xml"), QStringLiteral("k")));
    for (const char* bad : {"abc", "ab=c", "YWJj\n", "Y W=="}) {
        Write(Path("bad.xml"), QByteArray(bad));
        EXPECT_THROW(node->LoadFromFileEncrypted(Path("bad.xml"), QStringLiteral("k")), EFileError)
            << bad;
    }
}

TEST_F(TxdataFiles, MissingFileAndFailedSaveRaiseAndLeaveTheOldContentWhole) {
    auto node = TxdataNode::Create(QStringLiteral("new"));
    // A missing file and a missing directory both raise EFileError.
    EXPECT_THROW(node->LoadFromFile(Path("missing.xml")), EFileError);
    EXPECT_THROW(node->SaveToFile(Path("no-such-dir/x.xml")), EFileError);

    // A save that cannot complete leaves what stood there before untouched.
    QDir(m_dir.path()).mkdir(QStringLiteral("taken.xml"));
    // A directory named taken.xml stands where the file would go, with a file inside it, so the
    // save cannot replace it.
    Write(Path("taken.xml/inside"), QByteArray("<old/>"));
    EXPECT_THROW(node->SaveToFile(Path("taken.xml")), EFileError);
    // The inner file's bytes must be unchanged after the failed save.
    EXPECT_EQ(Read(Path("taken.xml/inside")), QByteArray("<old/>"));
}

// ----- Revisions ----------------------------------------------------------------------------

// Every change below a node moves its revision and its ancestors', never a sibling's; reading
// moves nothing.
TEST(TxdataRevision, EveryChangeMovesTheNodeAndItsAncestors) {
    // Each change is applied to the same leaf in turn, so later steps see the earlier ones: A is
    // added, changed and then deleted, and C is added before it is deleted.
    struct Change {
        const char* what;
        std::function<void(TxdataNode& leaf)> apply;
    };
    const std::vector<Change> changes = {
        {"text", [](TxdataNode& leaf) { leaf.SetNodeValue(QStringLiteral("2")); }},
        {"a value by path",
         [](TxdataNode& leaf) { leaf.SetValue(QStringLiteral("X/Y"), QStringLiteral("3")); }},
        {"a new attribute",
         [](TxdataNode& leaf) { leaf.SetAttribute(QStringLiteral("A"), QStringLiteral("1")); }},
        {"an attribute changed",
         [](TxdataNode& leaf) { leaf.SetAttribute(QStringLiteral("A"), QStringLiteral("2")); }},
        {"an attribute deleted",
         [](TxdataNode& leaf) { leaf.SetAttribute(QStringLiteral("A"), QString()); }},
        {"a raw attribute entry",
         [](TxdataNode& leaf) { leaf.AddAttributeEntry(QStringLiteral("B=\"1\"")); }},
        {"attributes dropped", [](TxdataNode& leaf) { leaf.ClearAttributes(); }},
        {"renamed", [](TxdataNode& leaf) { leaf.SetName(QStringLiteral("Inny")); }},
        {"a child added", [](TxdataNode& leaf) { leaf.AddChild(QStringLiteral("C")); }},
        {"a child deleted",
         [](TxdataNode& leaf) { leaf.FindChild(QStringLiteral("C"))->Delete(); }},
        {"children sorted",
         [](TxdataNode& leaf) { leaf.SortChildren(QStringLiteral("K"), true, CompareAsText); }},
        {"children taken", [](TxdataNode& leaf) { leaf.TakeChildren(); }},
        {"read from text",
         [](TxdataNode& leaf) { leaf.LoadFromString(QStringLiteral("<L><M/></L>")); }},
        {"cleared", [](TxdataNode& leaf) { leaf.Clear(); }},
    };
    // Obok is a sibling of Lista, so it must keep its revision while changes reach Leaf, Lista and
    // R.
    auto root = Parse("<R><Lista><Leaf>1</Leaf></Lista><Obok/></R>");
    TxdataNode* list = root->FindChild(QStringLiteral("Lista"));
    TxdataNode* leaf = list->FindChild(QStringLiteral("Leaf"));
    const TxdataNode* sibling = root->FindChild(QStringLiteral("Obok"));
    for (const Change& change : changes) {
        const quint64 rootBefore = root->Revision();
        const quint64 listBefore = list->Revision();
        const quint64 leafBefore = leaf->Revision();
        const quint64 siblingBefore = sibling->Revision();
        change.apply(*leaf);
        // Only inequality is checked, so a revision may move by any amount.
        EXPECT_NE(leaf->Revision(), leafBefore) << change.what;
        EXPECT_NE(list->Revision(), listBefore) << change.what;
        EXPECT_NE(root->Revision(), rootBefore) << change.what;
        EXPECT_EQ(sibling->Revision(), siblingBefore) << change.what;
    }

    const quint64 before = root->Revision();
    // The last change cleared the leaf, so its value reads empty. Neither this read, the FindNode
    // nor AsBytes may move a revision.
    EXPECT_EQ(root->GetValue(QStringLiteral("Lista/Leaf")), QString());
    root->FindNode(QStringLiteral("Lista"));
    root->AsBytes();
    // The first write of Same adds the attribute and moves the revisions. The second writes the
    // value it already holds and must not move them.
    leaf->SetAttribute(QStringLiteral("Same"), QStringLiteral("1"));
    const quint64 written = root->Revision();
    leaf->SetAttribute(QStringLiteral("Same"), QStringLiteral("1"));
    EXPECT_NE(written, before);
    EXPECT_EQ(root->Revision(), written) << "writing the value an attribute has changes nothing";

    // A child taken out moves its old parent; added elsewhere, its new one.
    std::unique_ptr<TxdataNode> moved = list->Detach();
    // Detaching Lista moves the root's revision, and adding it under Obok then moves Obok's.
    EXPECT_NE(root->Revision(), written);
    const quint64 siblingBefore = sibling->Revision();
    root->FindChild(QStringLiteral("Obok"))->AddChild(std::move(moved));
    EXPECT_NE(sibling->Revision(), siblingBefore);
}

// Whoever keeps something worked out from a node by its address and revision must never take a
// node made later, where a freed one was, for the old one: a new node, whether made by the
// parser or one by one, has a revision no node had before.
TEST(TxdataRevision, ANewNodeHasARevisionNoNodeHadBefore) {
    // Holds the revisions seen in earlier rounds. Those trees are freed when each round ends, so
    // later nodes may reuse their addresses.
    std::set<quint64> before;
    // Recursive lambda: a generic lambda cannot name itself, so it receives itself as its last
    // argument.
    auto collect = [](const TxdataNode& root, std::set<quint64>& into, auto& self) -> void {
        into.insert(root.Revision());
        for (const auto& child : root.Children())
            self(*child, into, self);
    };
    for (int round = 0; round < 3; ++round) {
        std::set<quint64> now;
        auto parsed = Parse("<R><A><B>1</B><C/></A><A/></R>");
        collect(*parsed, now, collect);
        auto made = TxdataNode::Create(QStringLiteral("R"));
        made->AddChild(QStringLiteral("A"))->AddChild(QStringLiteral("B"));
        collect(*made, now, collect);
        // Checked only against earlier rounds, since the parsed and the made nodes of one round
        // are gathered into one set.
        for (const quint64 revision : now)
            EXPECT_EQ(before.count(revision), 0u) << "round " << round;
        before.insert(now.begin(), now.end());
        // The revisions the edit produces are added to the seen set too, so no node made in a
        // later round may be given them either.
        made->FindChild(QStringLiteral("A"))->SetValue(QStringLiteral("B"), QStringLiteral("2"));
        collect(*made, before, collect);
    }
}

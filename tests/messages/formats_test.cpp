/*
 * Tests the export and import of SMS queue files in the kCSV and tab formats. Export goes through
 * ExportSmsFile and SmsFileBytes; import goes through ImportSmsFile and ImportSmsBytes, all
 * working on TxdataNode trees built from XML strings. Expected file contents are written as UTF-8
 * literals and turned into windows-1250 bytes with Cp before they are compared. Import results are
 * checked through Dump, which flattens every message into one line and shows which fields became
 * attributes. The Commands fixture drives RunSmsExport and RunSmsImport with scripted prompt
 * answers and a configuration whose TabTxtWarn value decides whether the tab warning is shown.
 */
#include "messages/SmsExport.h"
#include "messages/SmsImport.h"

#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestPaths.h"
#include "store/Configuration.h"
#include "store/ScriptedPrompts.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

// gtest uses these PrintTo overloads when it reports a failed comparison, so QString and
// QByteArray values appear as quoted text instead of raw object bytes.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// The bytes go out unchanged, so windows-1250 content may look garbled in a UTF-8 terminal.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace {

// Test texts are written in UTF-8; files hold them in windows-1250.
QByteArray Cp(const char* utf8) {
    return Cp1250::Encode(QString::fromUtf8(utf8));
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Parses the XML into a new unnamed root, so the root that is returned is the document's top
// element, for example SMSy, with the messages as its children.
std::unique_ptr<TxdataNode> Tree(const char* utf8Xml) {
    auto root = TxdataNode::Create();
    root->LoadFromString(QString::fromUtf8(utf8Xml));
    return root;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a value.
    // When the open fails, the test still continues and readAll gives empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Every message as "@attr=value" and "child=value" entries, in stored order, one message per
// line: what an import made, and whether it made attributes or child elements.
QString Dump(const TxdataNode& root) {
    QString out;
    for (const auto& message : root.Children()) {
        out += message->Name() + u':';
        for (int i = 0; i < message->AttributeCount(); ++i) {
            // An attribute entry holds the name, then '=' and the value as stored. Only the part
            // before the first '=' is kept as the name, and the value is read back through
            // GetValue, so the entry's own quoting never reaches the dump.
            const QString entry = message->AttributeEntry(i);
            const QString name = entry.left(entry.indexOf(u'='));
            out += QStringLiteral(" @") + name + u'=' + message->GetValue(name);
        }
        // Children are listed after all attributes of the message, so within a line the dump order
        // is attributes first, then child elements, each group in stored order.
        for (const auto& child : message->Children())
            out += u' ' + child->Name() + u'=' + message->GetValue(child->Name());
        out += u'\n';
    }
    return out;
}

// A queue with a message sent once (the creation attribute and the engine's child element), a
// text full of the bytes the kCSV form must protect, and a second message with other fields.
const char* const kSmallQueue =
    "<SMSy><SMS Kraj=\"48\" Numer=\"601234567\" Wyslany=\"0\">"
    "<Tresc>Ala, ¦ma%&amp;+kota\r\nżółw</Tresc><Wyslany>1</Wyslany></SMS>"
    "<SMS Kraj=\"420\" Extra=\"\"><Status>OK</Status></SMS></SMSy>";

// name becomes the suffix of the generated test name, and expected is the whole file as UTF-8 text
// before Cp converts it.
struct ExactCase {
    const char* name;
    TSmsFileFormat format;
    const char* expected;
};

class ExactExport : public ::testing::TestWithParam<ExactCase> {};

// Both messages of kSmallQueue are written, so Messages is 2. The file on disk is compared byte
// for byte with the windows-1250 form of the expected text.
TEST_P(ExactExport, WritesTheFileByteForByte) {
    const ExactCase& c = GetParam();
    auto root = Tree(kSmallQueue);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kolejka"));
    const TSmsFileResult result = ExportSmsFile(*root, path, c.format);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_TRUE(result.Written);
    EXPECT_EQ(result.Messages, 2);
    EXPECT_EQ(ReadAll(path), Cp(c.expected));
}

// In kCSV the header gives each column as a kind letter followed by the name between broken bars,
// with entries separated by commas. Wyslany keeps the third place where it was first seen as an
// attribute, but becomes P because the child element comes later, and its value 1 is taken from
// the child. Commas, spaces, bars, '%', '&', ';', '+', CR LF and non-ASCII letters in values are
// percent-encoded. The tab form writes the same text raw, with CR LF turned into one space. Both
// forms leave missing fields empty.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExactExport,
    ::testing::Values(
        ExactCase{"kcsv", TSmsFileFormat::KCsv,
                  "A¦Kraj¦,A¦Numer¦,P¦Wyslany¦,P¦Tresc¦,A¦Extra¦,P¦Status¦\r\n"
                  "¦48¦,¦601234567¦,¦1¦,¦Ala%2C%20%A6ma%25%26amp%3B%2Bkota%0D%0A%BF%F3%B3w¦,¦¦,¦¦"
                  "\r\n"
                  "¦420¦,¦¦,¦¦,¦¦,¦¦,¦OK¦\r\n"},
        ExactCase{"tab", TSmsFileFormat::Tab,
                  "Kraj=A\tNumer=A\tWyslany=P\tTresc=P\tExtra=A\tStatus=P\r\n"
                  "48\t601234567\t1\tAla, ¦ma%&amp;+kota żółw\t\t\r\n"
                  "420\t\t\t\t\tOK\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are matched without regard to case. "B" and "C" join the columns "b" and "c", which keep
// their first spelling and place, while the kind comes from the last occurrence. For example c is
// first seen as a child and then as attribute C, so it ends as an attribute. That leaves 4
// columns.
TEST(SmsColumns, KeepFirstPlaceAndTakeTheLastKind) {
    auto root =
        Tree("<SMSy><SMS b=\"1\" a=\"2\"><c>x</c></SMS><SMS C=\"3\"><B>y</B><d>z</d></SMS></SMSy>");
    const std::vector<TSmsColumn> columns = SmsColumns(*root);
    ASSERT_EQ(columns.size(), 4u);
    const struct {
        const char* name;
        bool attribute;
    } expected[] = {{"b", false}, {"a", true}, {"c", true}, {"d", false}};
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].Name, QLatin1String(expected[i].name)) << i;
        EXPECT_EQ(columns[i].Attribute, expected[i].attribute) << i;
    }
}

struct LineBreakCase {
    const char* value;
    const char* written;
};

class TabLineBreaks : public ::testing::TestWithParam<LineBreakCase> {};

// The queue holds one message with a single Tresc child. SmsFileBytes builds the file in memory,
// so the expected output is just the header line Tresc=P, the value line and a final CR LF.
TEST_P(TabLineBreaks, BecomeOneSpaceOrDisappear) {
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    root->AddChild(QStringLiteral("SMS"))
        ->AddChild(QStringLiteral("Tresc"))
        ->SetNodeValue(QString::fromUtf8(GetParam().value));
    QByteArray bytes;
    ASSERT_TRUE(SmsFileBytes(*root, TSmsFileFormat::Tab, bytes).Ok);
    EXPECT_EQ(bytes, QByteArray("Tresc=P\r\n") + GetParam().written + "\r\n");
}

// A CR LF pair becomes one space, and a lone CR or LF is dropped. For example "a\r\r\nb" loses the
// first CR and turns the pair into a space, giving "a b". "\r\n\r\n" gives two spaces. A tab
// inside a value is written unchanged.
INSTANTIATE_TEST_SUITE_P(Values, TabLineBreaks,
                         ::testing::Values(LineBreakCase{"dwa\r\nwyrazy", "dwa wyrazy"},
                                           LineBreakCase{"dwa\nwyrazy", "dwawyrazy"},
                                           LineBreakCase{"dwa\rwyrazy", "dwawyrazy"},
                                           LineBreakCase{"a\r\r\nb", "a b"},
                                           LineBreakCase{"a\n\r\nb\n", "a b"},
                                           LineBreakCase{"\r\n\r\n", "  "},
                                           LineBreakCase{"tab\tzostaje", "tab\tzostaje"}));

// Values that must come back unchanged through kCSV, stored once as an attribute and once as a
// child element of the same message.
std::vector<QString> RoundTripValues() {
    std::vector<QString> values = {
        QString(),
        U(","),
        U("¦"),
        U("¦¦,¦"),
        U("%"),
        U("%41"),
        U("&"),
        U("a&b=c"),
        U("+"),
        U("1+1"),
        U("\r\n"),
        U("pierwsza\r\ndruga\r\n"),
        U("\n"),
        U("\r"),
        U("\t"),
        U(" "),
        U("  spacje z obu stron  "),
        U("\"<>'"),
        U("=;:/[]"),
        U("Zażółć gęślą jaźń. ZAŻÓŁĆ GĘŚLĄ JAŹŃ."),
        U("€ „cudzysłów” – ‰"),
        U("P¦x¦,A¦y¦"),
    };
    // Adds one more value holding every windows-1250 byte from 1 to 255, decoded to text, so each
    // character the encoding can store is sent through the kCSV encoding. Byte 0 is left out.
    QByteArray every;
    for (int b = 1; b < 256; ++b)
        every.append(char(b));
    values.push_back(Cp1250::Decode(every));
    return values;
}

// Every message carries the same value twice, once as the attribute Nadawca and once as the child
// Tresc. One pass therefore checks both the value and the kind it comes back as.
TEST(KCsvRoundTrip, ReproducesEveryValueAndKind) {
    const std::vector<QString> values = RoundTripValues();
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    for (const QString& value : values) {
        TxdataNode* sms = root->AddChild(QStringLiteral("SMS"));
        if (value.isEmpty())
            sms->AddAttributeEntry(QStringLiteral("Nadawca=\"\""));
        else
            sms->SetAttribute(QStringLiteral("Nadawca"), value);
        sms->AddChild(QStringLiteral("Tresc"))->SetNodeValue(value);
    }
    // A field only the last message has: the others must come back with it empty.
    root->Child(root->ChildCount())->SetAttribute(QStringLiteral("Tylko"), QStringLiteral("x"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kolejka.kcsv"));
    ASSERT_TRUE(ExportSmsFile(*root, path, TSmsFileFormat::KCsv).Ok);
    // The target queue already holds one message. This shows that import appends after existing
    // messages and leaves them untouched.
    auto back = TxdataNode::Create(QStringLiteral("SMSy"));
    back->AddChild(QStringLiteral("SMS"))
        ->SetAttribute(QStringLiteral("Stara"), QStringLiteral("1"));
    const TSmsFileResult result = ImportSmsFile(*back, path, TSmsFileFormat::KCsv);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.Messages, int(values.size()));
    // One imported message per value, plus the message that was already there.
    ASSERT_EQ(back->ChildCount(), int(values.size()) + 1);
    EXPECT_EQ(back->Child(1)->GetValue(QStringLiteral("Stara")), QLatin1String("1"));

    for (size_t i = 0; i < values.size(); ++i) {
        // Child numbers start at 1, so +2 skips the earlier message and lands on the i-th imported
        // one.
        const TxdataNode* sms = back->Child(int(i) + 2);
        EXPECT_EQ(sms->Name(), QLatin1String("SMS"));
        EXPECT_EQ(sms->GetValue(QStringLiteral("Nadawca")), values[i]) << i;
        EXPECT_EQ(sms->GetValue(QStringLiteral("Tresc")), values[i]) << i;
        // The kinds survive the round trip: Tresc returns as a child element, and Nadawca only as
        // an attribute.
        ASSERT_NE(sms->FindChild(QStringLiteral("Tresc")), nullptr);
        EXPECT_EQ(sms->FindChild(QStringLiteral("Nadawca")), nullptr);
        // The column from the last message reaches every imported message. All of them hold Tylko,
        // and only the last one holds a non-empty value.
        EXPECT_TRUE(sms->HasAttribute(QStringLiteral("Tylko")));
        EXPECT_EQ(sms->GetValue(QStringLiteral("Tylko")),
                  i + 1 == values.size() ? QStringLiteral("x") : QString());
    }

    // Imported messages keep their attributes in front, so their columns may come in another
    // order; from then on the file stays the same.
    QByteArray first;
    QByteArray second;
    // Export the imported tree, import that file into an empty queue, and export again. Equal
    // bytes show that the second round no longer changes the file.
    ASSERT_TRUE(SmsFileBytes(*back, TSmsFileFormat::KCsv, first).Ok);
    auto third = TxdataNode::Create(QStringLiteral("SMSy"));
    ASSERT_TRUE(ImportSmsBytes(*third, first, TSmsFileFormat::KCsv).Ok);
    ASSERT_TRUE(SmsFileBytes(*third, TSmsFileFormat::KCsv, second).Ok);
    EXPECT_EQ(first, second);
}

// Imports kCSV bytes, saves the result as plain XML and loads it again. The dumps must match, so
// attribute and child kinds, the CR LF and the literal "&amp;" text held by the value all survive
// the XML save.
TEST(KCsvRoundTrip, SurvivesSavingTheTreeAsXml) {
    auto root = Tree(kSmallQueue);
    QByteArray bytes;
    ASSERT_TRUE(SmsFileBytes(*root, TSmsFileFormat::KCsv, bytes).Ok);
    auto back = TxdataNode::Create(QStringLiteral("SMSy"));
    ASSERT_TRUE(ImportSmsBytes(*back, bytes, TSmsFileFormat::KCsv).Ok);
    auto reloaded = TxdataNode::Create();
    reloaded->LoadFromText(back->PlainFileBytes());
    EXPECT_EQ(Dump(*reloaded), Dump(*back));
    // Child(1) is the first message. Its Tresc still holds the characters &amp; as written in
    // kSmallQueue, because the tree built from that string keeps them unchanged.
    EXPECT_EQ(reloaded->Child(1)->GetValue(QStringLiteral("Tresc")),
              U("Ala, ¦ma%&amp;+kota\r\nżółw"));
}

// messages is the count the result reports, ok is the expected result, and a null error means the
// error text must be empty.
struct ImportCase {
    const char* name;
    TSmsFileFormat format;
    const char* file;
    bool ok;
    int messages;
    // What the queue holds afterwards (Dump), and a part of the error message.
    const char* dump;
    const char* error;
};

class ImportCases : public ::testing::TestWithParam<ImportCase> {};

// The queue starts empty, so Dump shows exactly the messages the file added, including the ones
// added before an import stops.
TEST_P(ImportCases, AppendWhatTheFileHolds) {
    const ImportCase& c = GetParam();
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    const TSmsFileResult result = ImportSmsBytes(*root, Cp(c.file), c.format);
    EXPECT_EQ(result.Ok, c.ok) << result.Error.toStdString();
    EXPECT_EQ(result.Messages, c.messages);
    EXPECT_EQ(Dump(*root), U(c.dump));
    if (c.error)
        EXPECT_TRUE(result.Error.contains(U(c.error))) << result.Error.toStdString();
    else
        EXPECT_TRUE(result.Error.isEmpty());
}

// K marks the kCSV rows of the table below.
constexpr auto K = TSmsFileFormat::KCsv;
// In tab rows a header entry is name=kind. Only a kind of exactly A gives an attribute, and "P", a
// missing '=', "a" or "AP" all give a child. The name ends at the first '=', so "a=A=P" is a child
// named a. Values are taken raw with no percent decoding. A row shorter than the header stops the
// import, and extra fields are ignored.
constexpr auto T = TSmsFileFormat::Tab;

// In kCSV an entry without a kind letter takes the kind of the entry before it, and the first such
// entry is a child, as in the case "@b=2 @c=3 a=1". Text outside the bars is skipped. In values
// '+' becomes a space, valid escapes decode, broken ones stay as they are, and '&' ends the value,
// so "%41%4a%4A+%zz%4&reszta" gives "AJJ %zz%4". LF, CR and CR LF all end a line, and a last line
// without an ending still counts. An empty line or a short row stops the import but keeps the
// earlier messages. Names with blanks, slashes, quotes or nothing in them are refused before
// anything is added.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportCases,
    ::testing::Values(
        ImportCase{"KCsvEmptyFile", K, "", false, 0, "", "plik jest pusty"},
        ImportCase{"KCsvHeaderOnly", K, "A¦x¦,P¦y¦\r\n", true, 0, "", nullptr},
        ImportCase{"KCsvHeaderWithoutLineEnd", K, "A¦x¦", true, 0, "", nullptr},
        ImportCase{"KCsvKindCarriesOver", K, "¦a¦,A¦b¦,¦c¦\r\n¦1¦,¦2¦,¦3¦\r\n", true, 1,
                   "SMS: @b=2 @c=3 a=1\n", nullptr},
        ImportCase{"KCsvBlanksAndNoiseOutsideEntries", K,
                   " x A ¦a¦ ; P¦b¦\r\n  ¦1¦  foo ¦2¦ bar\r\n", true, 1, "SMS: @a=1 b=2\n",
                   nullptr},
        ImportCase{"KCsvSeparatorsInsideHeaderNames", K, "P¦a,b¦\r\n¦1¦\r\n", true, 1,
                   "SMS: a,b=1\n", nullptr},
        ImportCase{"KCsvRepeatedNameKeepsOnePlaceAndLaterKind", K,
                   "A¦x¦,P¦y¦,P¦X¦\r\n¦1¦,¦2¦,¦3¦\r\n", true, 1, "SMS: x=1 y=2\n", nullptr},
        ImportCase{"KCsvEmptyValuesAreStored", K, "A¦x¦,P¦y¦\r\n¦¦,¦¦\r\n", true, 1,
                   "SMS: @x= y=\n", nullptr},
        ImportCase{"KCsvExtraFieldsIgnored", K, "P¦x¦\r\n¦1¦,¦2¦,¦3¦\r\n", true, 1, "SMS: x=1\n",
                   nullptr},
        ImportCase{"KCsvUnclosedFieldIgnored", K, "P¦x¦\r\n¦1¦,¦2\r\n", true, 1, "SMS: x=1\n",
                   nullptr},
        ImportCase{"KCsvPercentDecoding", K, "P¦x¦\r\n¦%41%4a%4A+%zz%4&reszta¦\r\n", true, 1,
                   "SMS: x=AJJ %zz%4\n", nullptr},
        ImportCase{"KCsvPolishLettersRaw", K, "P¦x¦\r\n¦żółw¦\r\n", true, 1, "SMS: x=żółw\n",
                   nullptr},
        ImportCase{"KCsvEveryLineEnd", K, "P¦x¦\n¦1¦\r¦2¦\r\n¦3¦", true, 3,
                   "SMS: x=1\nSMS: x=2\nSMS: x=3\n", nullptr},
        ImportCase{"KCsvTooFewFieldsStops", K, "A¦x¦,A¦y¦\r\n¦1¦,¦2¦\r\n¦3¦\r\n¦4¦,¦5¦\r\n", false,
                   1, "SMS: @x=1 @y=2\n", "wierszu 3"},
        ImportCase{"KCsvLineWithoutFieldsStops", K, "P¦x¦\r\n¦1¦\r\nbez pól\r\n", false, 1,
                   "SMS: x=1\n", "za mało pól (0 zamiast 1)"},
        ImportCase{"KCsvEmptyLineStops", K, "P¦x¦\r\n¦1¦\r\n\r\n¦2¦\r\n", false, 1, "SMS: x=1\n",
                   "wiersz jest pusty"},
        ImportCase{"KCsvTrailingEmptyLineStops", K, "P¦x¦\r\n¦1¦\r\n\r\n", false, 1, "SMS: x=1\n",
                   "wierszu 3"},
        ImportCase{"KCsvNameWithBlankRefused", K, "P¦a b¦\r\n¦1¦\r\n", false, 0, "", "„a b”"},
        ImportCase{"KCsvEmptyNameRefused", K, "P¦¦\r\n¦1¦\r\n", false, 0, "",
                   "nieprawidłową nazwę"},
        ImportCase{"KCsvPathLikeNameRefused", K, "P¦Hidden/x¦\r\n¦1¦\r\n", false, 0, "",
                   "Hidden/x"},
        ImportCase{"KCsvMarkupNameRefused", K, "A¦x\"y¦\r\n¦1¦\r\n", false, 0, "",
                   "nieprawidłową nazwę"},
        ImportCase{"KCsvHeaderWithoutFieldsRefused", K, "Kraj;Numer\r\n48;601\r\n", false, 0, "",
                   "nie opisuje żadnego pola"},
        ImportCase{"TabHeaderOnly", T, "x=A\r\n", true, 0, "", nullptr},
        ImportCase{"TabKinds", T, "a=A\tb=P\tc\td=a\te=AP\r\n1\t2\t3\t4\t5\r\n", true, 1,
                   "SMS: @a=1 b=2 c=3 d=4 e=5\n", nullptr},
        ImportCase{"TabNameSplitAtFirstEquals", T, "a=A=P\r\n1\r\n", true, 1, "SMS: a=1\n",
                   nullptr},
        ImportCase{"TabTrailingTabGivesEmptyField", T, "x=A\ty=P\r\n1\t\r\n", true, 1,
                   "SMS: @x=1 y=\n", nullptr},
        ImportCase{"TabExtraFieldsIgnored", T, "x=P\r\n1\t2\t3\r\n", true, 1, "SMS: x=1\n",
                   nullptr},
        ImportCase{"TabRepeatedNameTakesFirstKindAndLastValue", T, "x=A\ty=P\tX=P\r\n1\t2\t3\r\n",
                   true, 1, "SMS: @X=3 y=2\n", nullptr},
        ImportCase{"TabTooFewFieldsStops", T, "x=A\ty=A\r\n1\t2\r\n3\r\n", false, 1,
                   "SMS: @x=1 @y=2\n", "za mało pól (1 zamiast 2)"},
        ImportCase{"TabEmptyLineStops", T, "x=P\r\n1\r\n\r\n2\r\n", false, 1, "SMS: x=1\n",
                   "wierszu 3"},
        ImportCase{"TabValuesAreNotDecoded", T, "x=P\r\n%41+¦&amp;\r\n", true, 1,
                   "SMS: x=%41+¦&amp;\n", nullptr},
        ImportCase{"TabEmptyHeaderRefused", T, "\r\n1\t2\r\n", false, 0, "",
                   "nie opisuje żadnego pola"},
        ImportCase{"TabEmptyNameRefused", T, "x=P\t=A\r\n1\t2\r\n", false, 0, "",
                   "nieprawidłową nazwę"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files given byte for byte: without their header, or saved as UTF-8 by another program.
struct RawImportCase {
    const char* name;
    TSmsFileFormat format;
    QByteArray file;
    bool ok;
    const char* dump;
    const char* error;
};

class RawImportCases : public ::testing::TestWithParam<RawImportCase> {};

// The queue starts with one message. Every case expects that message first, and a refused file
// adds nothing after it.
TEST_P(RawImportCases, ReadTheFileAsItWasWritten) {
    const RawImportCase& c = GetParam();
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    root->AddChild(QStringLiteral("SMS"))
        ->AddChild(QStringLiteral("Tresc"))
        ->SetNodeValue(U("stara"));
    const TSmsFileResult result = ImportSmsBytes(*root, c.file, c.format);
    EXPECT_EQ(result.Ok, c.ok) << result.Error.toStdString();
    // A refused file leaves the queue as it was.
    EXPECT_EQ(Dump(*root), U("SMS: Tresc=stara\n") + U(c.dump));
    if (c.error)
        EXPECT_TRUE(result.Error.contains(U(c.error))) << result.Error.toStdString();
    else
        EXPECT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
}

// A file is read as UTF-8 only when all of its bytes form valid UTF-8, and a leading byte order
// mark is skipped. Otherwise the whole file is windows-1250. Even in a UTF-8 file a percent escape
// in kCSV stands for one windows-1250 byte. A file whose first line is data rather than a header
// is refused, and a tab header without kinds names the expected name=A or name=P form.
INSTANTIATE_TEST_SUITE_P(
    Files, RawImportCases,
    ::testing::Values(
        RawImportCase{"KCsvWithoutHeaderRefused", K,
                      Cp("¦48¦,¦601234567¦,¦Hej¦\r\n¦48¦,¦602345678¦,¦Ho¦\r\n"), false, "",
                      "nie zaczyna się nagłówkiem kCSV"},
        RawImportCase{"KCsvSingleMessageWithoutHeaderRefused", K, Cp("¦48¦,¦601234567¦\r\n"), false,
                      "", "nic nie zaimportowano"},
        RawImportCase{"TabWithoutHeaderRefused", T,
                      Cp("48\t601234567\tCześć\r\n48\t602345678\tHo\r\n"), false, "",
                      "nie zaczyna się nagłówkiem"},
        RawImportCase{"TabNamesWithoutKindsRefused", T, Cp("Kraj\tNumer\r\n48\t601\r\n"), false, "",
                      "nazwa=A albo nazwa=P"},
        RawImportCase{"KCsvUtf8", K,
                      QByteArray("P\xC2\xA6Tre\xC5\x9B\xC4\x87\xC2\xA6\r\n"
                                 "\xC2\xA6\xC5\xBC\xC3\xB3\xC5\x82w %C5\xC2\xA6\r\n"),
                      true, "SMS: Treść=żółw Ĺ\n", nullptr},
        // "æ" ends in the byte of the windows-1250 broken bar: no field boundary in UTF-8.
        RawImportCase{"KCsvUtf8ContinuationByteIsNoBar", K,
                      QByteArray("P\xC2\xA6x\xC2\xA6\r\n\xC2\xA6\xC3\xA6\xC2\xA6\r\n"), true,
                      "SMS: x=æ\n", nullptr},
        RawImportCase{"TabUtf8", T,
                      QByteArray("Tresc=P\tKraj=A\r\nZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 "
                                 "\xD0\x96\t48\r\n"),
                      true, "SMS: @Kraj=48 Tresc=Zażółć Ж\n", nullptr},
        RawImportCase{"TabUtf8ByteOrderMarkOnAsciiFile", T,
                      QByteArray("\xEF\xBB\xBFx=P\r\nabc\r\n"), true, "SMS: x=abc\n", nullptr},
        RawImportCase{"TabWindows1250StaysWindows1250", T, Cp("x=P\r\nżółw ĄĘ\r\n"), true,
                      "SMS: x=żółw ĄĘ\n", nullptr},
        // Valid UTF-8 only up to a cut sequence: the whole file is windows-1250.
        RawImportCase{"TabBrokenUtf8IsWindows1250", T, QByteArray("x=P\r\n\xC5\xBC\xC5\r\n"), true,
                      "SMS: x=ĹĽĹ\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The tab inside Tresc is written unchanged, so the row has four fields for three columns. On
// import every value moves one column to the right: Status gets "prawa", Bramka gets "stary", and
// "Demo" falls off as an extra field.
TEST(TabImport, TabInsideAValueShiftsTheColumns) {
    auto root = Tree(
        "<SMSy><SMS><Tresc>lewa\tprawa</Tresc><Status>stary</Status><Bramka>Demo</Bramka></SMS>"
        "</SMSy>");
    QByteArray bytes;
    ASSERT_TRUE(SmsFileBytes(*root, TSmsFileFormat::Tab, bytes).Ok);
    auto back = TxdataNode::Create(QStringLiteral("SMSy"));
    ASSERT_TRUE(ImportSmsBytes(*back, bytes, TSmsFileFormat::Tab).Ok);
    EXPECT_EQ(Dump(*back), U("SMS: Tresc=lewa Status=prawa Bramka=stary\n"));
}

// The files come from the fixture directory. The root is named Wyslane, not SMSy, and the import
// still appends the messages under it. In the kCSV file the first Tresc holds a CR LF, which comes
// back inside the value.
TEST(FixtureFiles, HandMadeFilesImport) {
    const struct {
        const char* file;
        TSmsFileFormat format;
        const char* dump;
    } cases[] = {
        {"reczny.kcsv", TSmsFileFormat::KCsv,
         "SMS: @Kraj=48 @Numer=601234567 Tresc=Cześć świecie\r\njutro Status=\n"
         "SMS: @Kraj=420 @Numer=777888999 Tresc=Ahoj Status=Wysłano\n"},
        {"arkusz.txt", TSmsFileFormat::Tab,
         "SMS: @Kraj=48 @Numer=601234567 Tresc=Dzień dobry, zażółć gęślą jaźń Status=\n"
         "SMS: @Kraj=49 @Numer=15112345678 Tresc=Guten Tag Status=Wysłano\n"},
    };
    for (const auto& c : cases) {
        auto root = TxdataNode::Create(QStringLiteral("Wyslane"));
        const QString path =
            QStringLiteral(KURINOS_FIXTURES_DIR "/formats/") + QLatin1String(c.file);
        const TSmsFileResult result = ImportSmsFile(*root, path, c.format);
        EXPECT_TRUE(result.Ok) << c.file << ": " << result.Error.toStdString();
        EXPECT_EQ(Dump(*root), U(c.dump)) << c.file;
    }
}

// With no messages both formats report success with nothing written, and no file is created. The
// same path can therefore serve both formats.
TEST(Export, EmptyQueueWritesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pusta.kcsv"));
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    for (const TSmsFileFormat format : {TSmsFileFormat::KCsv, TSmsFileFormat::Tab}) {
        const TSmsFileResult result = ExportSmsFile(*root, path, format);
        EXPECT_TRUE(result.Ok);
        EXPECT_FALSE(result.Written);
        EXPECT_FALSE(QFile::exists(path));
    }
}

// A field name holding the broken bar cannot be written as a kCSV header entry. Export fails,
// quotes the name in „”, and creates no file.
TEST(Export, FieldNameTheFileCannotCarryIsRefused) {
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    root->AddChild(QStringLiteral("SMS"))->AddChild(U("zły¦znak"))->SetNodeValue(U("x"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.kcsv"));
    const TSmsFileResult result = ExportSmsFile(*root, path, TSmsFileFormat::KCsv);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.contains(U("„zły¦znak”"))) << result.Error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Export, UnwritableFileIsReported) {
    QTemporaryDir dir;
    auto root = Tree(kSmallQueue);
    // The directory brak does not exist, so the file cannot be opened. The error must begin with
    // the full path.
    const QString missing = dir.filePath(QStringLiteral("brak/k.kcsv"));
    const TSmsFileResult result = ExportSmsFile(*root, missing, TSmsFileFormat::KCsv);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Written);
    EXPECT_TRUE(result.Error.startsWith(U("Nie można zapisać pliku „") + missing))
        << result.Error.toStdString();
}

TEST(Export, FailedWriteLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    auto root = Tree(kSmallQueue);
    const QString sub = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString path = sub + QStringLiteral("/k.kcsv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("stary");
    }
    // The directory is left readable and searchable but not writable, and the old file read-only,
    // so neither an overwrite nor a replacement inside the directory can succeed.
    QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    const TSmsFileResult result = ExportSmsFile(*root, path, TSmsFileFormat::KCsv);
    // Write access is restored before any check, so QTemporaryDir can still remove the directory
    // even when the test stops or is skipped.
    QFile::setPermissions(sub,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // If the write still succeeded, the process ignores permissions (for example it runs as root),
    // so the check below would prove nothing.
    if (result.Ok)
        GTEST_SKIP() << "running with rights that ignore file permissions";
    EXPECT_EQ(ReadAll(path), QByteArray("stary"));
}

TEST(Import, UnreadableFileAppendsNothing) {
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    // The path does not exist. The result fails with the path in the message, and the queue stays
    // empty.
    const TSmsFileResult result =
        ImportSmsFile(*root, QStringLiteral("/nie/ma/takiego.kcsv"), TSmsFileFormat::KCsv);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.startsWith(U("Nie można odczytać pliku „/nie/ma/takiego.kcsv”")));
    EXPECT_EQ(root->ChildCount(), 0);
}

// The menu commands with a scripted user.
class Commands : public ::testing::Test {
protected:
    // TabTxtWarn "0" makes the tab export show its warning, as the tests below show. Answering No
    // stores "1", and "1" stops the warning.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_config.SetConfigString(QStringLiteral("TabTxtWarn"), QStringLiteral("0"));
    }
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QString TabTxtWarn() const { return m_config.ConfigString(QStringLiteral("TabTxtWarn")); }

    QTemporaryDir m_dir;
    TKonfiguracja m_config;
    TScriptedPrompts m_prompts;
    // m_scope sends prompt boxes to the scripted prompts while the fixture lives. It is declared
    // after m_prompts, so it is destroyed first and never points at a destroyed object.
    TScopedPromptBoxes m_scope{&m_prompts};
    // Each test gets its own two-message queue from kSmallQueue.
    std::unique_ptr<TxdataNode> m_queue = Tree(kSmallQueue);
};

// Answering No to "show this in future?" stores "1". The second export then writes without asking,
// so the call count stays at 1.
TEST_F(Commands, TabExportWarnsAndNieStopsTheWarning) {
    m_prompts.AnswerNo();
    TSmsFileResult result =
        RunSmsExport(*m_queue, Path("a.txt"), TSmsFileFormat::Tab, m_config, false);
    EXPECT_TRUE(result.Written);
    ASSERT_EQ(m_prompts.Calls().size(), 1u) << m_prompts.Describe().toStdString();
    const TPromptCall& call = m_prompts.Calls()[0];
    EXPECT_EQ(call.Kind, TPromptKind::Question);
    EXPECT_EQ(call.Title, QLatin1String("Uwaga"));
    EXPECT_EQ(call.Prompt,
              U("Z racji niedoskonałości formatu do jakiego chcesz wyeksportować SMSy, wszystkie "
                "znaki przejścia do nowej linii (enter) zostaną zastąpione spacjami. Jeżeli "
                "chcesz pominąć tę zamianę, skorzystaj z formatu kCSV. Czy chcesz aby ten "
                "komunikat pokazywał się również w przyszłości?"));
    EXPECT_EQ(TabTxtWarn(), QLatin1String("1"));

    // Not asked again.
    result = RunSmsExport(*m_queue, Path("b.txt"), TSmsFileFormat::Tab, m_config, false);
    EXPECT_TRUE(result.Written);
    EXPECT_EQ(m_prompts.Calls().size(), 1u);
}

// Two Yes answers keep TabTxtWarn at "0", so each export asks once. Unexpected is empty, so no
// prompt went beyond the script.
TEST_F(Commands, TabExportWarnsAgainAfterTak) {
    m_prompts.AnswerYes().AnswerYes();
    EXPECT_TRUE(
        RunSmsExport(*m_queue, Path("a.txt"), TSmsFileFormat::Tab, m_config, false).Written);
    EXPECT_EQ(TabTxtWarn(), QLatin1String("0"));
    EXPECT_TRUE(
        RunSmsExport(*m_queue, Path("a.txt"), TSmsFileFormat::Tab, m_config, false).Written);
    EXPECT_EQ(m_prompts.Calls().size(), 2u);
    EXPECT_TRUE(m_prompts.Unexpected().empty());
}

TEST_F(Commands, KCsvExportAsksNothing) {
    EXPECT_TRUE(
        RunSmsExport(*m_queue, Path("a.kcsv"), TSmsFileFormat::KCsv, m_config, false).Written);
    EXPECT_TRUE(m_prompts.Calls().empty());
}

TEST_F(Commands, EmptyQueueNeitherAsksNorWrites) {
    auto empty = TxdataNode::Create(QStringLiteral("SMSy"));
    // BeginSmsExport returns false for an empty queue, so the command stops before any question or
    // file dialog.
    EXPECT_FALSE(BeginSmsExport(*empty, TSmsFileFormat::Tab, m_config, false));
    const TSmsFileResult result =
        RunSmsExport(*empty, Path("a.txt"), TSmsFileFormat::Tab, m_config, false);
    EXPECT_TRUE(result.Ok);
    EXPECT_FALSE(result.Written);
    EXPECT_TRUE(m_prompts.Calls().empty());
    EXPECT_FALSE(QFile::exists(Path("a.txt")));
}

// The last argument marks a send run in progress. kCSV export and import are both refused with a
// message box each, and the queue keeps its 2 messages.
TEST_F(Commands, KCsvIsRefusedDuringASendRunAndTabIsNot) {
    TSmsFileResult result =
        RunSmsExport(*m_queue, Path("a.kcsv"), TSmsFileFormat::KCsv, m_config, true);
    EXPECT_TRUE(result.Refused);
    EXPECT_FALSE(QFile::exists(Path("a.kcsv")));
    result = RunSmsImport(*m_queue, Path("a.kcsv"), TSmsFileFormat::KCsv, true);
    EXPECT_TRUE(result.Refused);
    EXPECT_EQ(m_queue->ChildCount(), 2);
    EXPECT_EQ(m_prompts.Messages(),
              QStringList({U("Nie można eksportować SMSów w czasie wysyłania!"),
                           U("Nie można importować SMSów w czasie wysyłania!")}));
    EXPECT_EQ(m_prompts.Calls()[0].Title, QLatin1String("Uwaga!"));

    m_prompts.Reset();
    // With the warning off, the tab export and import go through during the send run without any
    // prompt. Importing the exported file adds 2 messages, giving 4.
    m_config.SetConfigString(QStringLiteral("TabTxtWarn"), QStringLiteral("1"));
    result = RunSmsExport(*m_queue, Path("a.txt"), TSmsFileFormat::Tab, m_config, true);
    EXPECT_TRUE(result.Written);
    result = RunSmsImport(*m_queue, Path("a.txt"), TSmsFileFormat::Tab, true);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(m_queue->ChildCount(), 4);
    EXPECT_TRUE(m_prompts.Calls().empty());
}

TEST_F(Commands, FailedImportIsShownAndKeepsEarlierMessages) {
    QFile file(Path("zly.kcsv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Cp("P¦Tresc¦\r\n¦jeden¦\r\n¦dwa¦\r\n\r\n¦trzy¦\r\n"));
    file.close();
    const TSmsFileResult result =
        RunSmsImport(*m_queue, Path("zly.kcsv"), TSmsFileFormat::KCsv, false);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Messages, 2);
    EXPECT_EQ(m_queue->ChildCount(), 4);
    EXPECT_EQ(m_prompts.Messages(),
              QStringList({U("Import przerwany w wierszu 4: wiersz jest pusty. Wiadomości dodane z "
                             "wcześniejszych wierszy: 2.")}));
}

}  // namespace

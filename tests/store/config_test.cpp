/*
 * Tests TKonfiguracja, the profile settings tree: how defaults fill a loaded file, how typed
 * accessors parse values, how the main window geometry is applied and stored, and how the
 * signature, template, blocked-gateway and default-gateway lists are kept. The ConfigTest fixture
 * writes XML into a temporary folder, loads it with an encrypted index and an optional fake
 * window, then saves it and rereads it as a plain tree, so each check sees the bytes on disk.
 * Prompts and log output go to scripted and capturing sinks held by scoped guards. ProxyPassword
 * goes through a whole TProfileContext instead, to test how the proxy password is sealed with a
 * key file.
 */
#include "store/Configuration.h"

#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "store/DataFiles.h"
#include "store/Log.h"
#include "store/ProfileIni.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "store/SecretBox.h"
#include "xml/XmlNode.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

// These overloads let gtest print QString and QStringList values as readable text in failure
// messages.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(u" | "_s).toStdString() << ']';
}

namespace {

// Loads the file straight into a tree, without the configuration's defaults, so tests see exactly
// what was saved. The load result is not checked.
std::unique_ptr<TxdataNode> ReadPlain(const QString& path) {
    auto tree = TxdataNode::Create();
    tree->LoadFromFile(path);
    return tree;
}

std::unique_ptr<TxdataNode> Tree(const QByteArray& xml) {
    auto tree = TxdataNode::Create();
    tree->LoadFromText(xml);
    return tree;
}

// The main window as far as the configuration sees it.
class TFakeWindow : public IWindowGeometry {
public:
    // Reports a fixed size to the configuration and records every ApplyGeometry call. W, H and Max
    // are public so a test can change the window before saving.
    TFakeWindow(int width, int height, bool maximized) : W(width), H(height), Max(maximized) {}
    int Width() const override { return W; }
    int Height() const override { return H; }
    bool IsMaximized() const override { return Max; }
    void ApplyGeometry(int width, int height, bool maximized) override {
        Applied.emplace_back(width, height, maximized);
    }

    int W;
    int H;
    bool Max;
    std::vector<std::tuple<int, int, bool>> Applied;
};

class ConfigTest : public ::testing::Test {
protected:
    QString Dir(const QString& relative) const { return m_temp.path() + u'/' + relative; }
    QString ConfigPath() const { return Dir(u"kurinosr2.xml"_s); }

    // Loads the file (as it is on disk) into m_config without a window.
    void LoadConfig() {
        // Passing no window means Load applies no geometry.
        const TDataFileResult result = m_config.Load(ConfigPath(), m_index, nullptr);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    }
    void LoadFrom(const QByteArray& xml) {
        WriteFile(ConfigPath(), xml);
        LoadConfig();
    }
    // Saves through m_config and then rereads the file on its own, so the result does not depend
    // on m_config's in-memory tree.
    std::unique_ptr<TxdataNode> SaveAndRead(const IWindowGeometry* window = nullptr) {
        QString error;
        EXPECT_TRUE(m_config.SaveConfig(ConfigPath(), m_index, window, &error))
            << error.toStdString();
        return ReadPlain(ConfigPath());
    }

    QTemporaryDir m_temp;
    TScriptedPrompts m_prompts;
    // Members initialise in declaration order, so m_prompts exists before the guard that points at
    // it and is destroyed after it. The same holds for the log sink and its guard.
    TScopedPromptBoxes m_promptGuard{&m_prompts};
    TCaptureLogSink m_log;
    TScopedLogSink m_logGuard{&m_log};
    // The index is opened with the profile's default passphrases, the same ones a fresh profile
    // gets.
    TEncryptedIndex m_index{TProfilKonfig::DefaultIndexPassphrase(),
                            TProfilKonfig::DefaultDataPassphrase()};
    TKonfiguracja m_config;
};

// ---- Defaults ---------------------------------------------------------------------------------

const std::vector<std::pair<QString, QString>> kFreshFile = {
    {u"AutoWysylanie"_s, u"0"_s},
    {u"KasujPoWyslaniu"_s, u"0"_s},
    {u"Numeruj"_s, u"1"_s},
    {u"Uzupelniaj"_s, u"1"_s},
    {u"Proxy"_s, u"0"_s},
    {u"ProxyHost"_s, QString()},
    {u"ProxyPort"_s, QString()},
    {u"ProxyUser"_s, QString()},
    {u"ProxyPass"_s, QString()},
    {u"MainFormWidth"_s, u"584"_s},
    {u"MainFormHeight"_s, u"490"_s},
    {u"MainFormMaxed"_s, u"0"_s},
    {u"KrotkiKontakt"_s, u"1"_s},
    {u"KrotkiKontaktLimit"_s, u"16"_s},
    {u"PokazujDymki"_s, u"1"_s},
    {u"SzablonDymkow"_s, u"Odbiorca: %o\r\nTresc:\r\n%t"_s},
    {u"ZawszeDomyslna"_s, u"0"_s},
    {u"HotKey"_s, u"1"_s},
    {u"ZawszeZPodpis"_s, u"0"_s},
    {u"Skrot"_s, u"24645"_s},
    {u"TimerWszystkie"_s, u"0"_s},
    {u"LogujPolaczenia"_s, u"1"_s},
    {u"PokazCzasWysylania"_s, u"1"_s},
    {u"Kompresuj"_s, u"0"_s},
    {u"Statystyki"_s, u"1"_s},
    {u"Tlo"_s, QString()},
    {u"SprawdzajWersje"_s, u"1"_s},
    {u"SaveChecksum"_s, u"0"_s},
    {u"TabTxtWarn"_s, u"0"_s},
    {u"SprawdzajWersjePo"_s, u"0"_s},
    {u"DoOdbiorcy"_s, u"0"_s},
    {u"LimitCzasuZapytania"_s, u"180"_s},
    {u"OstatniePodpisy"_s, QString()},
    {u"Szablony"_s, QString()},
    {u"ZablokowaneBramki"_s, QString()},
};

// Lists the direct children in order, as names with entity-decoded values. Nested children are not
// included, so the three lists appear with empty values.
std::vector<std::pair<QString, QString>> Elements(const TxdataNode& root) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& child : root.Children()) {
        out.emplace_back(child->Name(), DecodeEntities(child->Value()));
    }
    return out;
}

// Nothing is written to disk before LoadConfig, so every key comes from the default table. Each
// saved child must have no children of its own, which means the three lists are saved empty.
TEST_F(ConfigTest, FreshProfileFileListsEveryDefaultedKeyInOrderThenTheEmptyLists) {
    LoadConfig();
    const auto saved = SaveAndRead();
    EXPECT_EQ(saved->Name(), u"Konfiguracja"_s);
    EXPECT_EQ(Elements(*saved), kFreshFile);
    for (const auto& child : saved->Children())
        EXPECT_EQ(child->ChildCount(), 0);
    EXPECT_EQ(saved->AttributeCount(), 0);
}

// With no file and a window of 800 by 600, the default width and height are taken from the window.
// That size is applied back exactly once, not maximised.
TEST_F(ConfigTest, FreshDefaultsTakeTheWindowSizeOfTheMoment) {
    TFakeWindow window(800, 600, false);
    m_config.Load(ConfigPath(), m_index, &window);
    EXPECT_EQ(m_config.ConfigInt(u"MainFormWidth"_s), 800);
    EXPECT_EQ(m_config.ConfigInt(u"MainFormHeight"_s), 600);
    EXPECT_EQ(window.Applied, (std::vector<std::tuple<int, int, bool>>{{800, 600, false}}));
}

// Keys outside the default table are appended after it when first set. They keep the order of
// setting: Autostart, then WysylajStat.
TEST_F(ConfigTest, KeysLaterSetAreAppendedBehindTheLists) {
    LoadConfig();
    EXPECT_FALSE(m_config.ConfigBool(u"Autostart"_s));
    m_config.SetConfigBool(u"Autostart"_s, true);
    m_config.SetConfigBool(u"WysylajStat"_s, false);
    const auto saved = SaveAndRead();
    auto expected = kFreshFile;
    expected.emplace_back(u"Autostart"_s, u"1"_s);
    expected.emplace_back(u"WysylajStat"_s, u"0"_s);
    EXPECT_EQ(Elements(*saved), expected);
}

// Empty elements, in both open-close and self-closing form, get their table default back, while
// set and unknown keys are kept. Saved children are counted from 1: SzablonDymkow, Numeruj, Skrot,
// Tlo and Nieznany keep places 1 to 5. AutoWysylanie, the first table key missing from the file,
// comes 6th.
TEST_F(ConfigTest, EmptiedKeysGetTheirDefaultAgainAndSetOnesAreKept) {
    LoadFrom(
        "<Konfiguracja><SzablonDymkow></SzablonDymkow><Numeruj>0</Numeruj><Skrot/>"
        "<Tlo>C:\\tlo.bmp</Tlo><Nieznany>x</Nieznany></Konfiguracja>");
    EXPECT_EQ(m_config.ConfigString(u"SzablonDymkow"_s), u"Odbiorca: %o\r\nTresc:\r\n%t"_s);
    EXPECT_EQ(m_config.ConfigString(u"Skrot"_s), u"24645"_s);
    EXPECT_FALSE(m_config.ConfigBool(u"Numeruj"_s));
    EXPECT_EQ(m_config.ConfigString(u"Tlo"_s), u"C:\\tlo.bmp"_s);
    EXPECT_EQ(m_config.ConfigString(u"Nieznany"_s), u"x"_s);
    // The keys keep their places; missing ones are appended in table order.
    const auto saved = SaveAndRead();
    ASSERT_GE(saved->ChildCount(), 6);
    EXPECT_EQ(saved->Child(1)->Name(), u"SzablonDymkow"_s);
    EXPECT_EQ(saved->Child(2)->Name(), u"Numeruj"_s);
    EXPECT_EQ(saved->Child(5)->Name(), u"Nieznany"_s);
    EXPECT_EQ(saved->Child(6)->Name(), u"AutoWysylanie"_s);
}

// Values given as root attributes are read, and no default element is added over them. Once a
// value is written, though, it becomes an element, and the element is read ahead of the attribute.
TEST_F(ConfigTest, AttributeFormKeysOnTheRootAreRead) {
    LoadFrom("<Konfiguracja Numeruj=\"0\" SzablonDymkow=\"Od: %o\" Skrot=\"123\"/>");
    EXPECT_FALSE(m_config.ConfigBool(u"Numeruj"_s));
    EXPECT_EQ(m_config.ConfigString(u"SzablonDymkow"_s), u"Od: %o"_s);
    EXPECT_EQ(m_config.ConfigInt(u"Skrot"_s), 123);
    // Set keys are not shadowed by a default element.
    EXPECT_EQ(m_config.Root()->FindChild(u"Numeruj"_s), nullptr);
    // A written value is an element, and an element wins over the attribute.
    m_config.SetConfigBool(u"Numeruj"_s, true);
    EXPECT_TRUE(m_config.ConfigBool(u"Numeruj"_s));
    ASSERT_NE(m_config.Root()->FindChild(u"Numeruj"_s), nullptr);
}

// The lowercase numeruj element answers for Numeruj and is not duplicated. The child count
// therefore stays equal to the table size, and SKROT still finds Skrot's default.
TEST_F(ConfigTest, KeyNamesAreMatchedWithoutRegardToLetterCase) {
    LoadFrom("<Konfiguracja><numeruj>0</numeruj></Konfiguracja>");
    EXPECT_FALSE(m_config.ConfigBool(u"Numeruj"_s));
    EXPECT_EQ(m_config.ConfigInt(u"SKROT"_s), 24645);
    // The differently written key is not added a second time.
    EXPECT_EQ(m_config.Root()->ChildCount(), int(kFreshFile.size()));
}

// ---- Typed accessors --------------------------------------------------------------------------

struct TBoolCase {
    const char* stored;
    bool value;
};

class ConfigBoolValues : public ConfigTest, public ::testing::WithParamInterface<TBoolCase> {};

// Only the exact text 1 reads as true; a leading space, a leading zero, true or 2 all read as
// false.
TEST_P(ConfigBoolValues, OnlyTheExactTextOneIsTrue) {
    LoadConfig();
    m_config.SetConfigString(u"AutoWysylanie"_s, QString::fromUtf8(GetParam().stored));
    EXPECT_EQ(m_config.ConfigBool(u"AutoWysylanie"_s), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, ConfigBoolValues,
                         ::testing::Values(TBoolCase{"1", true}, TBoolCase{"0", false},
                                           TBoolCase{"", false}, TBoolCase{"true", false},
                                           TBoolCase{"Tak", false}, TBoolCase{" 1", false},
                                           TBoolCase{"01", false}, TBoolCase{"2", false}));

// Booleans are written as 1 and 0 and integers as plain decimal text. A key containing a slash is
// saved as a nested element, which GetValue reads back by the same path.
TEST_F(ConfigTest, SettersWriteOneAndZeroAndDecimalText) {
    LoadConfig();
    m_config.SetConfigBool(u"Proxy"_s, true);
    EXPECT_EQ(m_config.ConfigString(u"Proxy"_s), u"1"_s);
    m_config.SetConfigBool(u"Proxy"_s, false);
    EXPECT_EQ(m_config.ConfigString(u"Proxy"_s), u"0"_s);
    m_config.SetConfigInt(u"KrotkiKontaktLimit"_s, -20);
    EXPECT_EQ(m_config.ConfigString(u"KrotkiKontaktLimit"_s), u"-20"_s);
    m_config.SetConfigString(u"Nowy/Zagniezdzony"_s, u"Zażółć"_s);
    EXPECT_EQ(SaveAndRead()->GetValue(u"Nowy/Zagniezdzony"_s), u"Zażółć"_s);
}

struct TIntCase {
    const char* key;
    const char* stored;
    int value;
};

class ConfigIntValues : public ConfigTest, public ::testing::WithParamInterface<TIntCase> {};

// Text that is not a whole number in int range reads as the key's table default. For example, 12x
// and 99999999999 on KrotkiKontaktLimit both give 16, and 1.5 on MainFormWidth gives 584. Keys
// without a table default give 0. Empty text gives 0 even for Skrot, while INT_MAX still parses.
TEST_P(ConfigIntValues, NonNumbersReadAsTheKeysDefault) {
    const TIntCase& c = GetParam();
    LoadConfig();
    m_config.SetConfigString(QString::fromUtf8(c.key), QString::fromUtf8(c.stored));
    EXPECT_EQ(m_config.ConfigInt(QString::fromUtf8(c.key)), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ConfigIntValues,
    ::testing::Values(TIntCase{"Skrot", "24645", 24645}, TIntCase{"Skrot", "-3", -3},
                      TIntCase{"Skrot", "", 0}, TIntCase{"Skrot", "abc", 24645},
                      TIntCase{"KrotkiKontaktLimit", "12x", 16},
                      TIntCase{"KrotkiKontaktLimit", "99999999999", 16},
                      TIntCase{"MainFormWidth", "1.5", 584}, TIntCase{"Numeruj", "tak", 1},
                      TIntCase{"Autostart", "x", 0}, TIntCase{"Nieznany", "abc", 0},
                      TIntCase{"Nieznany", "2147483647", 2147483647}));

// ---- Window geometry --------------------------------------------------------------------------

struct TGeometryCase {
    const char* name;
    QByteArray stored;
    bool window;
    std::optional<std::tuple<int, int, bool>> applied;
    int saveWidth, saveHeight;  // the window at saving
    bool saveMaximized;
    const char* savedWidth;
    const char* savedHeight;
    const char* savedMaxed;
};

class WindowGeometry : public ConfigTest, public ::testing::WithParamInterface<TGeometryCase> {};

// Writes the stored file and loads it with or without the fake window, then checks what was
// applied. It then changes the window to the saving size and checks the three geometry keys in the
// saved file.
TEST_P(WindowGeometry, IsAppliedAtLoadAndStoredAtSave) {
    const TGeometryCase& c = GetParam();
    WriteFile(ConfigPath(), c.stored);
    TFakeWindow window(584, 490, false);
    // Without a window, both Load and SaveAndRead receive null, and window.Applied is not checked.
    TFakeWindow* w = c.window ? &window : nullptr;
    m_config.Load(ConfigPath(), m_index, w);
    if (c.applied) {
        EXPECT_EQ(window.Applied, (std::vector<std::tuple<int, int, bool>>{*c.applied}));
    }
    window.W = c.saveWidth;
    window.H = c.saveHeight;
    window.Max = c.saveMaximized;
    const auto saved = SaveAndRead(w);
    EXPECT_EQ(saved->GetValue(u"MainFormWidth"_s), QString::fromUtf8(c.savedWidth));
    EXPECT_EQ(saved->GetValue(u"MainFormHeight"_s), QString::fromUtf8(c.savedHeight));
    EXPECT_EQ(saved->GetValue(u"MainFormMaxed"_s), QString::fromUtf8(c.savedMaxed));
}

const QByteArray kNormal700 =
    "<Konfiguracja><MainFormWidth>700</MainFormWidth><MainFormHeight>500</MainFormHeight>"
    "<MainFormMaxed>0</MainFormMaxed></Konfiguracja>";
const QByteArray kMaxed700 =
    "<Konfiguracja><MainFormWidth>700</MainFormWidth><MainFormHeight>500</MainFormHeight>"
    "<MainFormMaxed>1</MainFormMaxed></Konfiguracja>";

// A maximised window at saving keeps the stored normal size 700×500 and writes MainFormMaxed 1. A
// file stored maximised is applied maximised, and a normal 640×480 window then stores its own
// size. Without a window the stored values pass through unchanged. A non-numeric width and a
// missing height apply the defaults 584×490.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowGeometry,
    ::testing::Values(
        TGeometryCase{"MaximisedKeepsTheLastNormalSize", kNormal700, true,
                      std::tuple{700, 500, false}, 1920, 1080, true, "700", "500", "1"},
        TGeometryCase{"OpensMaximisedAndStoresTheRestoredSize", kMaxed700, true,
                      std::tuple{700, 500, true}, 640, 480, false, "640", "480", "0"},
        TGeometryCase{"WithoutAWindowNothingChanges", kMaxed700, false, std::nullopt, 1, 1, false,
                      "700", "500", "1"},
        TGeometryCase{"NonNumbersApplyTheDefaults",
                      "<Konfiguracja><MainFormWidth>szeroko</MainFormWidth></Konfiguracja>", true,
                      std::tuple{584, 490, false}, 600, 400, false, "600", "400", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Signatures, templates, gateways ----------------------------------------------------------

TEST_F(ConfigTest, SignaturesKeepTheLastTenInOrderOfFirstUse) {
    // Thirteen distinct signatures are remembered: A, B, then Podpis 1 to 11. Only the last ten
    // are kept, which is all.mid(3), Podpis 2 to 11. Remembering a kept signature again leaves the
    // order unchanged, and an empty one is ignored.
    LoadConfig();
    QStringList all = {u"A"_s, u"B"_s};
    for (int i = 1; i <= 11; ++i)
        all << u"Podpis %1"_s.arg(i);
    for (const QString& s : all)
        m_config.RememberSignature(s);
    const QStringList lastTen = all.mid(3);
    EXPECT_EQ(m_config.Signatures(), lastTen);

    m_config.RememberSignature(u"Podpis 5"_s);
    m_config.RememberSignature(QString());
    EXPECT_EQ(m_config.Signatures(), lastTen);
    EXPECT_NE(m_config.FindSignature(u"Podpis 5"_s), nullptr);
    // Signatures are compared exactly.
    EXPECT_EQ(m_config.FindSignature(u"podpis 5"_s), nullptr);
    // The lowercase name counts as new, so it is appended and the oldest, Podpis 2, is dropped.
    // The saved list therefore starts at Podpis 3 and still has ten entries.
    m_config.RememberSignature(u"podpis 5"_s);
    EXPECT_EQ(m_config.Signatures().last(), u"podpis 5"_s);
    EXPECT_EQ(m_config.Signatures().size(), 10);

    const auto saved = SaveAndRead();
    const TxdataNode* list = saved->FindChild(u"OstatniePodpisy"_s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ChildCount(), 10);
    EXPECT_EQ(list->Child(1)->Name(), u"Podpis"_s);
    EXPECT_EQ(list->Child(1)->GetValue(u"Nazwa"_s), u"Podpis 3"_s);
}

// Twelve entries are loaded from the file. After one more is remembered, the list holds entries 4
// to 12 plus nowy, which is ten.
TEST_F(ConfigTest, AnOverlongSignatureListShrinksToTen) {
    QByteArray xml = "<Konfiguracja><OstatniePodpisy>";
    for (int i = 1; i <= 12; ++i)
        xml += "<Podpis><Nazwa>" + QByteArray::number(i) + "</Nazwa></Podpis>";
    LoadFrom(xml + "</OstatniePodpisy></Konfiguracja>");
    m_config.RememberSignature(u"nowy"_s);
    const QStringList signatures = m_config.Signatures();
    EXPECT_EQ(signatures.size(), 10);
    EXPECT_EQ(signatures.first(), u"4"_s);
    EXPECT_EQ(signatures.last(), u"nowy"_s);
}

TEST_F(ConfigTest, ClearingSignaturesEmptiesTheList) {
    LoadConfig();
    m_config.RememberSignature(u"A"_s);
    m_config.ClearSignatures();
    EXPECT_TRUE(m_config.Signatures().isEmpty());
    m_config.RememberSignature(u"B"_s);
    EXPECT_EQ(m_config.Signatures(), QStringList{u"B"_s});
    // After clearing, the accessor still returns the list node that is in the tree, not a detached
    // one.
    EXPECT_EQ(m_config.OstatniePodpisy(), m_config.Root()->FindChild(u"OstatniePodpisy"_s));
}

TEST_F(ConfigTest, NewTemplatesAreAppendedToSzablony) {
    LoadConfig();
    // Each call appends a new template element under Szablony and returns it for filling. On
    // reading, the path Szablony/Szablon finds the first one.
    TxdataNode* first = m_config.NewTemplate();
    first->SetValue(u"Nazwa"_s, u"Spóźnienie"_s);
    first->SetValue(u"Tresc"_s, u"Będę później"_s);
    m_config.NewTemplate()->SetValue(u"Nazwa"_s, u"Drugi"_s);
    ASSERT_EQ(m_config.Szablony()->ChildCount(), 2);
    const auto saved = SaveAndRead();
    EXPECT_EQ(saved->GetValue(u"Szablony/Szablon/Tresc"_s), u"Będę później"_s);
    EXPECT_EQ(saved->FindChild(u"Szablony"_s)->Child(2)->GetValue(u"Nazwa"_s), u"Drugi"_s);
}

// Names are matched without regard to letter case. A second block in other letters adds nothing,
// and an empty name is ignored. The stored element keeps the spelling of the first call.
TEST_F(ConfigTest, BlockedGatewaysIgnoreLetterCase) {
    LoadConfig();
    EXPECT_FALSE(m_config.IsGatewayBlocked(u"OrangeMultibox"_s));
    m_config.SetGatewayBlocked(u"OrangeMultibox"_s, true);
    m_config.SetGatewayBlocked(u"orangemultibox"_s, true);
    m_config.SetGatewayBlocked(QString(), true);
    EXPECT_TRUE(m_config.IsGatewayBlocked(u"ORANGEMULTIBOX"_s));
    EXPECT_FALSE(m_config.IsGatewayBlocked(u"Orange"_s));
    EXPECT_FALSE(m_config.IsGatewayBlocked(QString()));
    EXPECT_EQ(m_config.ZablokowaneBramki()->ChildCount(), 1);
    EXPECT_EQ(m_config.ZablokowaneBramki()->Child(1)->Name(), u"OrangeMultibox"_s);

    m_config.SetGatewayBlocked(u"Era"_s, true);
    // Unblocking matches in any letter case and removes the element. Only Era is left.
    m_config.SetGatewayBlocked(u"orangeMULTIBOX"_s, false);
    EXPECT_FALSE(m_config.IsGatewayBlocked(u"OrangeMultibox"_s));
    EXPECT_TRUE(m_config.IsGatewayBlocked(u"era"_s));
    // Blocked gateways are empty elements named after them.
    const auto saved = SaveAndRead();
    const TxdataNode* list = saved->FindChild(u"ZablokowaneBramki"_s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ChildCount(), 1);
    EXPECT_EQ(list->Child(1)->Name(), u"Era"_s);
    EXPECT_EQ(list->Child(1)->Value(), QString());
}

struct TDefaultGatewayCase {
    const char* name;
    QByteArray config;
    const char* operatorName;
    const char* gateway;
};

class DefaultGateway : public ConfigTest,
                       public ::testing::WithParamInterface<TDefaultGatewayCase> {};

const QByteArray kOperators =
    "<Operatorzy><Orange><Nazwa>Orange</Nazwa><DomyslnaBramka>OrangeWWW</DomyslnaBramka></Orange>"
    "<Plus DomyslnaBramka=\"PlusWWW\"/><Era><Nazwa>Era</Nazwa></Era></Operatorzy>";

// The user's non-empty choice under DomyslneBramki, matched without regard to case, wins.
// Otherwise the operator's DomyslnaBramka applies, whether it is given as a child element or as an
// attribute. If neither is set, the result is empty.
TEST_P(DefaultGateway, UsersChoiceElseTheOperatorsDefault) {
    const TDefaultGatewayCase& c = GetParam();
    LoadFrom(c.config);
    const auto operators = Tree(kOperators);
    const TxdataNode* op = operators->FindChild(QString::fromUtf8(c.operatorName));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(m_config.DefaultGatewayName(op), QString::fromUtf8(c.gateway));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultGateway,
    ::testing::Values(
        TDefaultGatewayCase{"NoListUsesOperators", "<Konfiguracja/>", "Orange", "OrangeWWW"},
        TDefaultGatewayCase{"EmptyChoiceUsesOperators",
                            "<Konfiguracja><DomyslneBramki><Orange></Orange></DomyslneBramki>"
                            "</Konfiguracja>",
                            "Orange", "OrangeWWW"},
        TDefaultGatewayCase{"UsersChoiceWins",
                            "<Konfiguracja><DomyslneBramki><Orange>OrangeMail</Orange>"
                            "</DomyslneBramki></Konfiguracja>",
                            "Orange", "OrangeMail"},
        TDefaultGatewayCase{"ChoiceInOtherLetterCase",
                            "<Konfiguracja><DomyslneBramki><ORANGE>OrangeMail</ORANGE>"
                            "</DomyslneBramki></Konfiguracja>",
                            "Orange", "OrangeMail"},
        TDefaultGatewayCase{"OperatorsAttribute", "<Konfiguracja/>", "Plus", "PlusWWW"},
        TDefaultGatewayCase{"NeitherSet", "<Konfiguracja><DomyslneBramki/></Konfiguracja>", "Era",
                            ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Setting again replaces the operator's entry instead of adding another. A null operator writes
// nothing and reads as empty. Clearing the choice lets the operator's own default apply again.
TEST_F(ConfigTest, SetDefaultGatewayWritesTheOperatorsElement) {
    LoadConfig();
    const auto operators = Tree(kOperators);
    const TxdataNode* orange = operators->FindChild(u"Orange"_s);
    m_config.SetDefaultGateway(orange, u"OrangeMail"_s);
    EXPECT_EQ(m_config.DefaultGatewayName(orange), u"OrangeMail"_s);
    m_config.SetDefaultGateway(orange, u"OrangeSMS"_s);
    m_config.SetDefaultGateway(nullptr, u"X"_s);
    EXPECT_EQ(m_config.DefaultGatewayName(nullptr), QString());
    const auto saved = SaveAndRead();
    const TxdataNode* list = saved->FindChild(u"DomyslneBramki"_s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ChildCount(), 1);
    EXPECT_EQ(list->Child(1)->Name(), u"Orange"_s);
    EXPECT_EQ(list->Child(1)->Value(), u"OrangeSMS"_s);
    // Cleared again, the operator's own default applies.
    m_config.SetDefaultGateway(orange, QString());
    EXPECT_EQ(m_config.DefaultGatewayName(orange), u"OrangeWWW"_s);
}

// ---- The proxy password -----------------------------------------------------------------------

class ProxyPassword : public ::testing::Test {
protected:
    QString Dir(const QString& relative) const { return m_temp.path() + u'/' + relative; }
    // The configuration lives under the appdata profile folder, while the key sits under klucze,
    // outside the profile. A different keyName stands for a machine that lacks the original key.
    QString ConfigPath() const { return Dir(u"appdata/Kurinos R2/profile/Ogólny/kurinosr2.xml"_s); }
    TProfileEnvironment Environment(const QString& keyName = u"klucz"_s) const {
        TProfileEnvironment env;
        env.ProgramDir = Dir(u"program/"_s);
        env.AppDataDir = Dir(u"appdata/"_s);
        env.ProfileIniPath = Dir(u"program/profile.ini"_s);
        env.SecretKeyPath = Dir(u"klucze/"_s) + keyName;
        env.LockDir = Dir(u"locks"_s);
        return env;
    }

    QTemporaryDir m_temp;
    TScriptedPrompts m_prompts;
    TScopedPromptBoxes m_promptGuard{&m_prompts};
    TCaptureLogSink m_log;
    TScopedLogSink m_logGuard{&m_log};
};

// The file is read only after the first context has gone out of scope, and by then the values are
// expected on disk. The password must appear there only as a sealed value, while the user name
// stays plain.
TEST_F(ProxyPassword, IsSealedInTheFileAndReadsBack) {
    {
        TProfileContext context(Environment());
        ASSERT_TRUE(context.Open());
        context.Configuration().SetConfigString(u"ProxyPass"_s, u"Sekret-żółw"_s);
        context.Configuration().SetConfigString(u"ProxyUser"_s, u"jan"_s);
        EXPECT_EQ(context.Configuration().ConfigString(u"ProxyPass"_s), u"Sekret-żółw"_s);
    }
    const QByteArray bytes = ReadFile(ConfigPath());
    EXPECT_FALSE(bytes.contains("Sekret")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<ProxyUser>jan</ProxyUser>"));
    EXPECT_TRUE(TSecretBox::IsSealed(ReadPlain(ConfigPath())->GetValue(u"ProxyPass"_s)));
    // The key lives outside the profile and is for its owner only.
    const QFileDevice::Permissions keyPermissions = QFile::permissions(Dir(u"klucze/klucz"_s));
    EXPECT_TRUE(keyPermissions & QFileDevice::ReadOwner);
    EXPECT_FALSE(keyPermissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther));

    {
        TProfileContext context(Environment());
        ASSERT_TRUE(context.Open());
        EXPECT_EQ(context.Configuration().ConfigString(u"ProxyPass"_s), u"Sekret-żółw"_s);
    }
    // Copied to a place without the key, the profile carries no usable secret.
    TProfileContext elsewhere(Environment(u"inny-klucz"_s));
    ASSERT_TRUE(elsewhere.Open());
    EXPECT_EQ(elsewhere.Configuration().ConfigString(u"ProxyPass"_s), QString());
    EXPECT_EQ(elsewhere.Configuration().ConfigString(u"ProxyUser"_s), u"jan"_s);
}

// A plain password in an old file still reads back. After the first context is gone, the plain
// text must no longer be in the file, yet a new context still reads the same password.
TEST_F(ProxyPassword, LegacyPlainValueStillReadsAndIsSealedAtTheNextSave) {
    WriteFile(ConfigPath(), "<Konfiguracja><ProxyPass>stare haslo</ProxyPass></Konfiguracja>");
    {
        TProfileContext context(Environment());
        ASSERT_TRUE(context.Open());
        EXPECT_EQ(context.Configuration().ConfigString(u"ProxyPass"_s), u"stare haslo"_s);
    }
    EXPECT_FALSE(ReadFile(ConfigPath()).contains("stare haslo"));
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    EXPECT_EQ(context.Configuration().ConfigString(u"ProxyPass"_s), u"stare haslo"_s);
}

// Clearing the password stores an empty value rather than a sealed empty one, and it reads back as
// empty.
TEST_F(ProxyPassword, AnEmptyPasswordStaysEmpty) {
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    context.Configuration().SetConfigString(u"ProxyPass"_s, u"x"_s);
    context.Configuration().SetConfigString(u"ProxyPass"_s, QString());
    EXPECT_EQ(context.Configuration().Root()->GetValue(u"ProxyPass"_s), QString());
    EXPECT_EQ(context.Configuration().ConfigString(u"ProxyPass"_s), QString());
}

}  // namespace

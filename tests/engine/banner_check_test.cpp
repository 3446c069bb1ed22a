// The banner check over page texts, and the loader against a loopback web server.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "services/Banner.h"
#include "support/servers/HttpTestServer.h"

namespace {

// name becomes the test's name through the lambda at the end of the instantiation. width and
// height are compared only for valid pages.
struct TPageCase {
    const char* name;
    const char* page;
    bool valid;
    int width;
    int height;
};

class BannerCheck : public ::testing::TestWithParam<TPageCase> {};

TEST_P(BannerCheck, ReadsTheHeadingOfThePage) {
    const TPageCase& c = GetParam();
    const TBannerCheck check = CheckBannerPage(QString::fromUtf8(c.page));
    EXPECT_EQ(check.Valid, c.valid);
    if (c.valid) {
        EXPECT_EQ(check.Width, c.width);
        EXPECT_EQ(check.Height, c.height);
    }
}

// The first line must begin exactly with "<!-- #B", so "#Banner" passes while "#b" or a leading
// space fails. The second line must be a complete b element, and content must follow it. A v child
// element overrides the v attribute. Sizes that are empty, missing, unreadable or negative count
// as 0.
INSTANTIATE_TEST_SUITE_P(
    Pages, BannerCheck,
    ::testing::Values(
        TPageCase{"Valid468x60", "<!-- #B -->\n<b v=\"1\" w=\"468\" h=\"60\"/>\n<a href=x>ad</a>\n",
                  true, 468, 60},
        TPageCase{"CrLfLines", "<!-- #Banner -->\r\n<b v=\"1\" w=\"120\" h=\"600\"/>\r\n<p/>", true,
                  120, 600},
        TPageCase{"ChildValues", "<!-- #B\n<b><v>1</v><w>300</w><h>20</h></b>\nad", true, 300, 20},
        TPageCase{"ChildWinsOverAttribute", "<!-- #B\n<b v=\"0\"><v>1</v></b>\nad", true, 0, 0},
        TPageCase{"EmptySizes", "<!-- #B\n<b v=\"1\" w=\"\" h=\"\"/>\nad", true, 0, 0},
        TPageCase{"MissingSizes", "<!-- #B\n<b v=\"1\"/>\nad", true, 0, 0},
        TPageCase{"UnreadableOrNegativeSizes", "<!-- #B\n<b v=\"1\" w=\"wide\" h=\"-5\"/>\nad",
                  true, 0, 0},
        TPageCase{"VZero", "<!-- #B -->\n<b v=\"0\" w=\"468\" h=\"60\"/>\nad", false, 0, 0},
        TPageCase{"VMissing", "<!-- #B -->\n<b w=\"468\" h=\"60\"/>\nad", false, 0, 0},
        TPageCase{"TwoLines", "<!-- #B -->\n<b v=\"1\" w=\"468\" h=\"60\"/>\n", false, 0, 0},
        TPageCase{"TwoLinesNoBreak", "<!-- #B -->\n<b v=\"1\" w=\"468\" h=\"60\"/>", false, 0, 0},
        TPageCase{"Empty", "", false, 0, 0},
        TPageCase{"FirstLineOther", "<html>\n<b v=\"1\" w=\"468\" h=\"60\"/>\nad", false, 0, 0},
        TPageCase{"FirstLineIndented", " <!-- #B\n<b v=\"1\" w=\"468\" h=\"60\"/>\nad", false, 0,
                  0},
        TPageCase{"FirstLineCase", "<!-- #b\n<b v=\"1\" w=\"468\" h=\"60\"/>\nad", false, 0, 0},
        TPageCase{"SecondLineText", "<!-- #B\nv=1 w=468 h=60\nad", false, 0, 0},
        TPageCase{"SecondLineBroken", "<!-- #B\n<b v=\"1\" w=\"468\" h=\"60\"\nad", false, 0, 0}),
    [](const ::testing::TestParamInfo<TPageCase>& info) { return std::string(info.param.name); });

TEST(BannerPage, ContentLeavesOutTheTwoHeadingLines) {
    // Content starts after the second line break, whether CRLF or LF. A page with nothing after
    // the heading gives a null QString.
    EXPECT_EQ(BannerContent(u"<!-- #B\r\n<b v=\"1\"/>\r\n<p>ad</p>\nmore"), u"<p>ad</p>\nmore");
    EXPECT_EQ(BannerContent(u"<!-- #B\n<b/>"), QString());
}

TEST(BannerPage, AddressNamesTheKindAndTheScreen) {
    // The host is trimmed of spaces and the screen size goes into w and h. Skyscraper is sent as
    // "skyscrapper" and Line as "line1". An empty host gives an empty URL instead of an address.
    EXPECT_EQ(
        BannerUrl(QStringLiteral(" vendor.test:8080 "), TBannerKind::Banner, {1280, 1024}),
        u"http://vendor.test:8080/kurinos/banner.php?wersja=184&typ=banner&uid=&w=1280&h=1024");
    EXPECT_EQ(BannerUrl(QStringLiteral("v.test"), TBannerKind::Skyscraper, {800, 600}),
              u"http://v.test/kurinos/banner.php?wersja=184&typ=skyscrapper&uid=&w=800&h=600");
    EXPECT_EQ(BannerUrl(QStringLiteral("v.test"), TBannerKind::Line, {800, 600}),
              u"http://v.test/kurinos/banner.php?wersja=184&typ=line1&uid=&w=800&h=600");
    EXPECT_EQ(BannerUrl(QString(), TBannerKind::Banner, {800, 600}), QString());
}

TEST(BannerLoader, FetchesThePageAsTheProgramAndReportsWhatItSays) {
    HttpTest::THttpTestServer server;
    ASSERT_TRUE(server.Listen());
    server.On(
        "/kurinos/banner.php",
        HttpTest::Reply(200, {{"Content-Type", "text/html; charset=windows-1250"}},
                        "<!-- #B\n<b v=\"1\" w=\"468\" h=\"60\"/>\n<p>Za\xbf\xf3\xb3\xe6</p>\n"));
    // The loader is checked end to end: PageLoaded carries the check first and the page text
    // second. InFlight is true right after Load and false once the signal has fired. The server
    // records the exact target and the User-Agent.
    TBannerLoader loader;
    QSignalSpy loaded(&loader, &TBannerLoader::PageLoaded);
    QSignalSpy failed(&loader, &TBannerLoader::LoadFailed);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    loader.Load(BannerUrl(host, TBannerKind::Banner, {1024, 768}), {});
    EXPECT_TRUE(loader.InFlight());
    ASSERT_TRUE(HttpTest::WaitUntil([&] { return !loaded.isEmpty() || !failed.isEmpty(); }));
    ASSERT_EQ(loaded.size(), 1);
    const auto check = loaded[0][0].value<TBannerCheck>();
    EXPECT_TRUE(check.Valid);
    EXPECT_EQ(check.Height, 60);
    EXPECT_TRUE(loaded[0][1].toString().contains(QStringLiteral("Zażółć")));
    EXPECT_FALSE(loader.InFlight());
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0].target,
              "/kurinos/banner.php?wersja=184&typ=banner&uid=&w=1024&h=768");
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Mozilla/4.0 (compatible; Kurinos R2)");
}

// An HTTP 500 is a failure even with a valid banner body, and so is a closed port. Each must give
// exactly one LoadFailed and no PageLoaded. The host is printed when a check fails.
TEST(BannerLoader, ErrorStatusAndServerDownAreFailures) {
    HttpTest::THttpTestServer server;
    ASSERT_TRUE(server.Listen());
    server.On("/kurinos/banner.php",
              HttpTest::Reply(500, {}, "<!-- #B\n<b v=\"1\" w=\"468\" h=\"60\"/>\nad\n"));
    HttpTest::ClosedPort down;
    for (const QString& host : {QStringLiteral("127.0.0.1:%1").arg(server.Port()),
                                QStringLiteral("127.0.0.1:%1").arg(down.Port())}) {
        TBannerLoader loader;
        QSignalSpy loaded(&loader, &TBannerLoader::PageLoaded);
        QSignalSpy failed(&loader, &TBannerLoader::LoadFailed);
        loader.Load(BannerUrl(host, TBannerKind::Line, {800, 600}), {});
        ASSERT_TRUE(HttpTest::WaitUntil([&] { return !loaded.isEmpty() || !failed.isEmpty(); }));
        EXPECT_EQ(failed.size(), 1) << host.toStdString();
        EXPECT_TRUE(loaded.isEmpty());
    }
}

TEST(BannerLoader, ANewLoadDropsTheOneUnderWay) {
    HttpTest::THttpTestServer server;
    ASSERT_TRUE(server.Listen());
    // The reply's height is the last byte of the request target, so "...&h=601" answers 1 and
    // "...&h=602" answers 2.
    server.On("/kurinos/banner.php", [](const HttpTest::TRecordedRequest& request) {
        HttpTest::Answer answer = HttpTest::Reply(
            200, {}, "<!-- #B\n<b v=\"1\" w=\"1\" h=\"" + request.target.right(1) + "\"/>\nad\n");
        return answer;
    });
    TBannerLoader loader;
    QSignalSpy loaded(&loader, &TBannerLoader::PageLoaded);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    loader.Load(BannerUrl(host, TBannerKind::Banner, {800, 601}), {});
    loader.Load(BannerUrl(host, TBannerKind::Banner, {800, 602}), {});
    // Waiting for InFlight to drop as well gives a dropped first reply a chance to arrive before
    // the count is checked. A single PageLoaded with height 2 shows that the second Load replaced
    // the first.
    ASSERT_TRUE(HttpTest::WaitUntil([&] { return !loaded.isEmpty() && !loader.InFlight(); }));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0][0].value<TBannerCheck>().Height, 2);
}

}  // namespace

// The vendor's side of the desktop program as a user meets it: banners of the main, compose and
// contacts windows served by a loopback web server, the support window sending through a
// loopback mail server, and the about box.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "store/ScriptedPrompts.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/SmtpTestServer.h"
#include "ui/BannerArea.h"
#include "ui/ComposeWindow.h"
#include "ui/ContactsForm.h"
#include "ui/SupportForm.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"

namespace {

// Turns a QString into a std::string so that error texts can be streamed after a gtest assertion.
std::string S(const QString& text) {
    return text.toStdString();
}

// Receives the URLs that QDesktopServices would otherwise pass to the system, through
// setUrlHandler and the slot name "Open". The slot must keep that name and stay a slot, which
// needs Q_OBJECT and the moc include at the end of the file.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL opened, in arrival order. Tests compare the whole list, so an extra or repeated
    // open also fails the comparison.
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl& url) { Urls.append(url); }
};

// Headers sent with every banner reply; the utf-8 charset makes the Polish text in the body decode
// as it is written.
const HttpTest::HeaderList kUtf8Page = {{"Content-Type", "text/html; charset=utf-8"}};

// A banner page of the vendor's server: heading lines, then something to look at.
QByteArray BannerPage(const char* heading) {
    // The page has three parts: the marker line, the heading line that is passed in, then the
    // visible HTML with a relative link. The kNoBanner cases break one part at a time; for
    // example, TwoLines keeps the marker and the heading but has no HTML after them.
    return QByteArray("<!-- #B -->\n") + heading +
           "\n<div style=\"background-color: #ffcc00; font-size: 18px; text-align: center\">"
           "<b>Kurinos R2</b> &ndash; tu może być Twoja reklama "
           "<a href=\"/kurinos/klik\">Sprawdź</a></div>\n";
}

// The server's answer for one case; unreachable = nothing listens on the server's port.
struct TBannerCase {
    // Printed through SCOPED_TRACE, so a failure inside a loop names the case it belongs to.
    const char* name;
    QByteArray body;
    // HTTP status of the reply. It has no effect when unreachable is set, because no request then
    // reaches m_web.
    int status;
    bool unreachable;
};

// Each test gets a ready desktop sandbox and a listening loopback HTTP server; m_down supplies a
// port on which nothing listens.
class VendorWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // Every config command and window start depends on Ready; on failure its error text is
        // printed.
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        ASSERT_TRUE(m_web.Listen());
    }

    // Runs even after an ASSERT has ended a test early, so a window left open by Start is closed.
    void TearDown() override { m_desk.CloseWindow(); }

    void Config(const QString& key, const QString& value) {
        // Writes a setting through the program's own "config set" command in the sandbox. Call it
        // before Start so that the new window reads the value.
        m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), key, value});
    }

    // The vendor's web server answers banner requests as the case says.
    void ServeBanner(const TBannerCase& c) {
        // Registered again on each call, so in a loop every case replaces the previous case's
        // reply.
        m_web.On("/kurinos/banner.php", HttpTest::Reply(c.status, kUtf8Page, c.body));
        // An unreachable case points the setting at m_down. The handler stays on m_web but is
        // never hit, which is why a ServerDown case adds no entry to BannerRequests.
        Config(QStringLiteral("SerwerProducenta"),
               QStringLiteral("127.0.0.1:%1").arg(c.unreachable ? m_down.Port() : m_web.Port()));
    }

    // Uses EXPECT instead of ASSERT because a gtest ASSERT can only appear in a function that
    // returns void, and this one returns a reference.
    TMainForm& Start() {
        QString error;
        EXPECT_TRUE(m_desk.Start(false, &error)) << S(error);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_desk.Window()));
        return *m_desk.Window();
    }

    // Waits up to 20 seconds for Loading to turn false. A failed ASSERT in this helper returns
    // only from the helper, so the calling test keeps running and reports its own checks.
    static void WaitForBanner(TBannerArea* area) {
        ASSERT_NE(area, nullptr);
        // qWait(0) runs the event loop once, so queued resizes and moves are applied before any
        // sizes are read.
        ASSERT_TRUE(QTest::qWaitFor([area] { return !area->Loading(); }, 20000));
        // Let the window apply what the page said.
        QTest::qWait(0);
    }

    // Checks the whole frame, title bar included, against the available geometry, which excludes
    // task bars. On failure it prints the frame as "x,y wxh".
    static void ExpectOnScreen(QWidget* window) {
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    }

    // Targets (path plus query) in the order the server received them. m_web is not cleared
    // between loop cases, so the list covers the whole test.
    QList<QByteArray> BannerRequests() const {
        QList<QByteArray> targets;
        for (const HttpTest::TRecordedRequest& request : m_web.Requests())
            targets << request.target;
        return targets;
    }

    TDesktopSandbox m_desk;
    HttpTest::THttpTestServer m_web;
    HttpTest::ClosedPort m_down;
};

// Replies that must leave every banner area collapsed: VZero has v="0", TwoLines lacks the HTML,
// NotABannerPage lacks the marker, ErrorStatus sends a good page with status 500, and ServerDown
// never connects.
const TBannerCase kNoBanner[] = {
    {"VZero", BannerPage("<b v=\"0\" w=\"468\" h=\"60\"/>"), 200, false},
    {"TwoLines", "<!-- #B -->\n<b v=\"1\" w=\"468\" h=\"60\"/>\n", 200, false},
    {"NotABannerPage", "<html><body>Nie ma takiej strony</body></html>\n\n\n", 200, false},
    {"ErrorStatus", BannerPage("<b v=\"1\" w=\"468\" h=\"60\"/>"), 500, false},
    {"ServerDown", {}, 200, true},
};

TEST_F(VendorWindowsTest, MainWindowShowsAValidBannerAtItsHeight) {
    ServeBanner({"Valid", BannerPage("<b v=\"1\" w=\"468\" h=\"60\"/>"), 200, false});
    TMainForm& window = Start();
    const int width = window.width();
    WaitForBanner(window.Banner());
    // The area's height comes from the h attribute of the heading, 60 here.
    EXPECT_EQ(window.Banner()->height(), 60);
    EXPECT_TRUE(window.Banner()->toPlainText().contains(QStringLiteral("Twoja reklama")));
    // Narrower than the window: the window keeps its width.
    EXPECT_EQ(window.width(), width);
    // One started window makes exactly one banner request.
    ASSERT_EQ(BannerRequests().size(), 1);
    const QSize screen = window.screen()->size();
    // The query carries wersja=184, an empty uid and the screen's full size from size(), not the
    // available geometry. A 1920x1080 screen, for example, gives w=1920&h=1080.
    EXPECT_EQ(BannerRequests()[0],
              QStringLiteral("/kurinos/banner.php?wersja=184&typ=banner&uid=&w=%1&h=%2")
                  .arg(screen.width())
                  .arg(screen.height())
                  .toLatin1());
    SaveScreenshot(&window, QStringLiteral("main_window_banner"));

    // A click on its link goes to the user's browser, resolved against the banner's server.
    TUrlCatcher catcher;
    // URL handlers are global to the application, so the handler is removed again below, before
    // catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    TBannerArea* area = window.Banner();
    QTextCursor cursor(area->document());
    // The +2 puts the cursor inside the link text instead of at its edge, so the centre of
    // cursorRect falls on the anchor.
    cursor.setPosition(area->toPlainText().indexOf(QStringLiteral("Sprawdź")) + 2);
    const QPoint at = area->cursorRect(cursor).center();
    // The click goes to the viewport, which is the child of a scroll area that receives mouse
    // events.
    QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, at);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The page's href is relative, so the expected URL is resolved against the loopback server and
    // port that served the banner.
    EXPECT_EQ(
        catcher.Urls,
        QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:%1/kurinos/klik").arg(m_web.Port()))});
}

// A 760-pixel banner is wider than the window, so both the width and the minimum width become 760
// and the frame must still fit on screen.
TEST_F(VendorWindowsTest, MainWindowWidensToABannerWiderThanItself) {
    ServeBanner({"Wide", BannerPage("<b v=\"1\" w=\"760\" h=\"90\"/>"), 200, false});
    TMainForm& window = Start();
    WaitForBanner(window.Banner());
    EXPECT_EQ(window.Banner()->height(), 90);
    EXPECT_EQ(window.width(), 760);
    EXPECT_EQ(window.minimumWidth(), 760);
    ExpectOnScreen(&window);
}

TEST_F(VendorWindowsTest, MainWindowStaysCollapsedWithoutABanner) {
    // Each case writes a new setting and starts a new window; the sandbox and m_web stay the same
    // across cases.
    for (const TBannerCase& c : kNoBanner) {
        SCOPED_TRACE(c.name);
        ServeBanner(c);
        TMainForm& window = Start();
        const int width = window.width();
        WaitForBanner(window.Banner());
        EXPECT_EQ(window.Banner()->height(), 0);
        EXPECT_EQ(window.width(), width);
        m_desk.CloseWindow();
    }
    // Each started window asked once, except the one whose server was down.
    EXPECT_EQ(BannerRequests().size(), int(std::size(kNoBanner)) - 1);
}

TEST_F(VendorWindowsTest, NoVendorServerMeansNoRequestAtAll) {
    // ServeBanner is never called here, so SerwerProducenta stays unset.
    TMainForm& window = Start();
    EXPECT_FALSE(window.Banner()->Loading());
    EXPECT_EQ(window.Banner()->height(), 0);
    EXPECT_TRUE(window.Banner()->Address().isEmpty());
    // The comma operator clicks first and then takes the first open compose window. value(0)
    // yields nullptr when none opened, and the ASSERT below catches that.
    TSMSForm* compose = (window.SMSBtnClick(), TSMSForm::OpenWindows().value(0));
    ASSERT_NE(compose, nullptr);
    auto* side = Control<TBannerArea>(compose, "Browser");
    ASSERT_NE(side, nullptr);
    EXPECT_FALSE(side->Loading());
    EXPECT_EQ(side->width(), 0);
    compose->close();
    EXPECT_TRUE(m_web.Requests().isEmpty());
}

TEST_F(VendorWindowsTest, MainWindowLoadsTheBannerOncePerProfileOpening) {
    ServeBanner({"Valid", BannerPage("<b v=\"1\" w=\"468\" h=\"60\"/>"), 200, false});
    TMainForm& window = Start();
    WaitForBanner(window.Banner());
    // Hiding to the tray and showing again after a successful load must not start a new request.
    for (int i = 0; i < 3; ++i) {
        window.HideToTray();
        window.ShowFromTray();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_FALSE(window.Banner()->Loading());
    }
    EXPECT_EQ(BannerRequests().size(), 1);
    EXPECT_EQ(window.Banner()->height(), 60);

    // Opening the profile again is a new load sequence: the area collapses and loads again.
    ASSERT_TRUE(window.SwitchProfile(window.Context()->Paths().ProfileName));
    WaitForBanner(window.Banner());
    EXPECT_EQ(BannerRequests().size(), 2);
    EXPECT_EQ(window.Banner()->height(), 60);
}

TEST_F(VendorWindowsTest, MainWindowTriesAgainWhenShownAfterAFailedLoad) {
    ServeBanner({"Down", {}, 200, true});
    TMainForm& window = Start();
    WaitForBanner(window.Banner());
    EXPECT_EQ(window.Banner()->height(), 0);
    // The server is back; the next showing of the window loads the banner.
    m_web.On("/kurinos/banner.php",
             HttpTest::Reply(200, kUtf8Page, BannerPage("<b v=\"1\" w=\"468\" h=\"60\"/>")));
    // The window is already running, so the setting is changed in its live configuration. The
    // failed first attempt never reached m_web, so after the retry the count is one.
    window.Context()->Configuration().SetConfigString(
        QStringLiteral("SerwerProducenta"), QStringLiteral("127.0.0.1:%1").arg(m_web.Port()));
    window.HideToTray();
    window.ShowFromTray();
    WaitForBanner(window.Banner());
    EXPECT_EQ(BannerRequests().size(), 1);
    EXPECT_EQ(window.Banner()->height(), 60);
}

TEST_F(VendorWindowsTest, ComposeWindowGrowsToTheRightForASideBanner) {
    ServeBanner({"Side", BannerPage("<b v=\"1\" w=\"120\" h=\"300\"/>"), 200, false});
    TMainForm& window = Start();
    WaitForBanner(window.Banner());
    // The page cannot come back before the event loop runs again.
    window.SMSBtnClick();
    ASSERT_EQ(TSMSForm::OpenWindows().size(), 1);
    TSMSForm* compose = TSMSForm::OpenWindows().first();
    const QPoint before = compose->pos();
    const int width = compose->width();
    auto* side = Control<TBannerArea>(compose, "Browser");
    // Read before waiting, while the side area has not yet received the page and still has zero
    // width.
    EXPECT_EQ(side->width(), 0);
    WaitForBanner(side);
    EXPECT_EQ(side->width(), 120);
    EXPECT_EQ(compose->width(), width + 120);
    // The window grows 120 wider and moves left by half the growth, 60, but never past x=0. From
    // x=300 it moves to 240; from x=40 it moves to 0.
    EXPECT_EQ(compose->x(), before.x() - qMin(60, before.x()));
    ExpectOnScreen(compose);
    // Matched exactly as the program spells the type.
    EXPECT_TRUE(BannerRequests().last().contains("typ=skyscrapper"));
    SaveScreenshot(compose, QStringLiteral("compose_window_banner"));
    compose->close();
}

TEST_F(VendorWindowsTest, ComposeWindowKeepsNoSideBannerWithoutOne) {
    for (const TBannerCase& c : kNoBanner) {
        SCOPED_TRACE(c.name);
        ServeBanner(c);
        TMainForm& window = Start();
        window.SMSBtnClick();
        ASSERT_EQ(TSMSForm::OpenWindows().size(), 1);
        TSMSForm* compose = TSMSForm::OpenWindows().first();
        const int width = compose->width();
        auto* side = Control<TBannerArea>(compose, "Browser");
        WaitForBanner(side);
        EXPECT_EQ(side->width(), 0);
        EXPECT_EQ(compose->width(), width);
        m_desk.CloseWindow();
    }
}

// A line banner sets the window's width to the banner's 560 and adds its 40 to the height.
TEST_F(VendorWindowsTest, ContactsWindowGrowsDownwardsForALineBanner) {
    ServeBanner({"Line", BannerPage("<b v=\"1\" w=\"560\" h=\"40\"/>"), 200, false});
    TMainForm& window = Start();
    WaitForBanner(window.Banner());
    // Built on the stack with the main window as parent; it is destroyed when the test ends,
    // before TearDown closes the window.
    TKontaktyForm contacts(*window.Context(), &window);
    contacts.show();
    const QPoint before = contacts.pos();
    const int height = contacts.height();
    auto* line = Control<TBannerArea>(&contacts, "Browser");
    EXPECT_EQ(line->height(), 0);
    WaitForBanner(line);
    EXPECT_EQ(line->height(), 40);
    EXPECT_EQ(contacts.width(), 560);
    EXPECT_EQ(contacts.height(), height + 40);
    // The window moves up by half the growth, 20, clamped at y=0: from y=10 it moves to 0.
    EXPECT_EQ(contacts.y(), before.y() - qMin(20, before.y()));
    ExpectOnScreen(&contacts);
    EXPECT_TRUE(BannerRequests().last().contains("typ=line1"));
    SaveScreenshot(&contacts, QStringLiteral("contacts_window_banner"));
}

TEST_F(VendorWindowsTest, ContactsWindowKeepsItsSizeWithoutABanner) {
    for (const TBannerCase& c : kNoBanner) {
        SCOPED_TRACE(c.name);
        ServeBanner(c);
        TMainForm& window = Start();
        {
            TKontaktyForm contacts(*window.Context(), &window);
            contacts.show();
            const QSize size = contacts.size();
            auto* line = Control<TBannerArea>(&contacts, "Browser");
            WaitForBanner(line);
            EXPECT_EQ(line->height(), 0);
            EXPECT_EQ(contacts.size(), size);
        }
        m_desk.CloseWindow();
    }
}

// The support window against a loopback mail server.
class SupportWindowTest : public ::testing::Test {
protected:
    // Each support test starts from a ready sandbox and a running loopback SMTP server.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        ASSERT_TRUE(m_mail.Start());
    }

    void TearDown() override {
        // The form's parent is the main window, and Qt deletes children along with their parent.
        // Resetting the form first keeps the window from deleting it as well.
        m_form.reset();
        m_desk.CloseWindow();
    }

    void Config(const QString& key, const QString& value) {
        m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), key, value});
    }

    // Needs both settings; the last tests show that an empty server or mailbox leaves nowhere to
    // send.
    void UseMailServer() {
        Config(QStringLiteral("SerwerPocztyProducenta"),
               QStringLiteral("127.0.0.1:") + m_mail.PortText());
        Config(QStringLiteral("SkrzynkaProducenta"), QStringLiteral("cok@kurinos.example"));
    }

    TCOKForm& Open() {
        QString error;
        EXPECT_TRUE(m_desk.Start(false, &error)) << S(error);
        // Gets the running window's live configuration, the program directory with a trailing
        // slash, and the main window as parent.
        m_form = std::make_unique<TCOKForm>(m_desk.Window()->Context()->Configuration(),
                                            m_desk.Cli().ProgramDir() + u'/', m_desk.Window());
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        return *m_form;
    }

    // Looks up a named child of the support form, so Open must have run first.
    template <typename T>
    T* C(const char* name) {
        return Control<T>(m_form.get(), name);
    }

    // Select all plus Backspace clears the field before typing. With an empty text the field is
    // left empty, which is how the title gets cleared.
    void Fill(const char* name, const QString& text) {
        auto* edit = C<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        TypeText(edit, text);
    }

    void TypeMessage(const QString& text) {
        auto* memo = C<QPlainTextEdit>("TrescMemo");
        // The click enters the box first; entering it clears the initial notice, as the first test
        // shows.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        const QStringList lines = text.split(u'\n');
        // Lines are joined with Return key presses, so the box receives real line breaks rather
        // than typed characters.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(memo, Qt::Key_Return);
            TypeText(memo, lines[i]);
        }
    }

    // Presses "Wyślij"; with a mail under way, waits until the window has told the outcome.
    void Send() {
        // Waits on the number of recorded prompts, not their text, so a prompt repeated word for
        // word is still seen; the limit is 20 seconds.
        const size_t before = m_desk.Prompts().Calls().size();
        QTest::mouseClick(C<QPushButton>("WyslijBtn"), Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return m_desk.Prompts().Calls().size() > before; }, 20000));
    }

    // Callers use these only after Send has recorded a new prompt.
    QString LastPrompt() { return m_desk.Prompts().Calls().back().Prompt; }
    QString LastTitle() { return m_desk.Prompts().Calls().back().Title; }
    QString StatusLine() { return C<QStatusBar>("StatusBar")->currentMessage(); }

    TDesktopSandbox m_desk;
    TSmtpTestServer m_mail;
    std::unique_ptr<TCOKForm> m_form;
};

// The checks run in a fixed order: email first, then title, then content. None of them opens a
// connection to the mail server.
TEST_F(SupportWindowTest, RefusesIncompleteMessagesInOrderAndSendsTheComplete) {
    UseMailServer();
    TCOKForm& form = Open();
    EXPECT_EQ(form.windowTitle(), u"Kurinos R2 - Centrum Obsługi Klienta");
    EXPECT_EQ(C<QLineEdit>("TytulEdit")->text(), u"Kurinos R2 v1.84");
    EXPECT_EQ(C<QPlainTextEdit>("TrescMemo")->toPlainText(), TCOKForm::InitialNotice().join(u'\n'));
    SaveScreenshot(&form, QStringLiteral("support_window"));

    // Every refusal comes before anything is sent, in the window's order.
    Fill("TytulEdit", QString());
    Send();
    EXPECT_EQ(LastPrompt(), u"Musisz podać swój email!");
    Fill("EmailEdit", QStringLiteral("jan@example.org"));
    Send();
    EXPECT_EQ(LastPrompt(), u"Musisz podać tytuł!");
    Fill("TytulEdit", QStringLiteral("Pytanie o bramkę"));
    // The untouched notice is no message, though the box is not empty.
    Send();
    EXPECT_EQ(LastPrompt(), u"Musisz wpisać treść!");
    // Entering the box empties it once.
    QTest::mouseClick(C<QPlainTextEdit>("TrescMemo")->viewport(), Qt::LeftButton);
    EXPECT_TRUE(C<QPlainTextEdit>("TrescMemo")->toPlainText().isEmpty());
    Send();
    EXPECT_EQ(LastPrompt(), u"Musisz wpisać treść!");
    // None of the refused attempts reached the mail server.
    EXPECT_EQ(m_mail.Connections(), 0);

    TypeMessage(QStringLiteral("Dzień dobry,\nczy bramka działa?"));
    Fill("TytulEdit", QStringLiteral("Pytanie o bramkę"));
    C<QPlainTextEdit>("TrescMemo")->setFocus();
    EXPECT_EQ(C<QPlainTextEdit>("TrescMemo")->toPlainText(), u"Dzień dobry,\nczy bramka działa?");
    Send();
    EXPECT_EQ(LastTitle(), u"COK");
    EXPECT_EQ(LastPrompt(), u"Wiadomość została wysłana.");
    // The status bar shows the server's reply, here an SMTP 250 success line.
    EXPECT_TRUE(StatusLine().startsWith(u"250")) << S(StatusLine());
    EXPECT_TRUE(C<QPushButton>("WyslijBtn")->isEnabled());

    const QList<QByteArray> commands = m_mail.Commands();
    // The envelope sender is empty; the user's address appears only in the headers.
    EXPECT_TRUE(commands.contains("MAIL FROM:<>")) << commands.join(' ').toStdString();
    EXPECT_TRUE(commands.contains("RCPT TO:<cok@kurinos.example>"));
    const QByteArray data = m_mail.Data();
    EXPECT_TRUE(data.contains("From: jan@example.org\r\n")) << data.toStdString();
    EXPECT_TRUE(data.contains("Sender: jan@example.org\r\n"));
    EXPECT_TRUE(data.contains("To: cok@kurinos.example\r\n"));
    // Only the non-ASCII word is sent as a windows-1250 quoted-printable encoded word; the ASCII
    // words stay plain.
    EXPECT_TRUE(data.contains("Subject: Pytanie o =?windows-1250?Q?bramk=EA?=\r\n"));
    // The body is windows-1250 bytes with CRLF line ends. The literal is split after \xb3 because
    // a hex escape takes in every hex digit that follows, and "a" is one.
    EXPECT_TRUE(
        data.contains("\r\n\r\nDzie\xf1 dobry,\r\nczy bramka dzia\xb3"
                      "a?\r\n"));
    // The text stays for another message.
    EXPECT_FALSE(C<QPlainTextEdit>("TrescMemo")->toPlainText().isEmpty());
}

// The refusal is placed at a different command each time. Every case must give the same prompt,
// show the server's reply word for word in the status bar, and leave the button usable.
TEST_F(SupportWindowTest, AFailedExchangeIsReportedAndCanBeTriedAgain) {
    UseMailServer();
    Open();
    Fill("EmailEdit", QStringLiteral("jan@example.org"));
    TypeMessage(QStringLiteral("Pytanie"));
    struct {
        const char* verb;
        const char* reply;
    } const refusals[] = {
        {"RCPT", "550 5.1.1 no such mailbox"},
        {"MAIL", "451 4.3.0 try later"},
        {"DATA", "554 5.7.1 refused"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.verb);
        m_mail.Script(r.verb, r.reply);
        Send();
        EXPECT_EQ(LastTitle(), u"COK");
        EXPECT_EQ(LastPrompt(), u"Wiadomość nie została wysłana. Spróbuj ponownie.");
        EXPECT_EQ(StatusLine(), QString::fromLatin1(r.reply));
        EXPECT_TRUE(C<QPushButton>("WyslijBtn")->isEnabled());
    }
    // The server refuses at its greeting, before any command is sent.
    m_mail.SetGreeting("554 go away");
    Send();
    EXPECT_EQ(LastPrompt(), u"Wiadomość nie została wysłana. Spróbuj ponownie.");
    // And once the server takes it, it goes.
    m_mail.SetGreeting("220 mail.test ESMTP ready");
    Send();
    EXPECT_EQ(LastPrompt(), u"Wiadomość została wysłana.");
}

TEST_F(SupportWindowTest, UnreachableMailServerIsAnUnsentMessage) {
    // Nothing listens on this port, so the connection itself fails.
    HttpTest::ClosedPort down;
    Config(QStringLiteral("SerwerPocztyProducenta"),
           QStringLiteral("127.0.0.1:%1").arg(down.Port()));
    Config(QStringLiteral("SkrzynkaProducenta"), QStringLiteral("cok@kurinos.example"));
    Open();
    Fill("EmailEdit", QStringLiteral("jan@example.org"));
    TypeMessage(QStringLiteral("Pytanie"));
    Send();
    EXPECT_EQ(LastPrompt(), u"Wiadomość nie została wysłana. Spróbuj ponownie.");
    // The status bar still has text even though the server gave no reply.
    EXPECT_FALSE(StatusLine().isEmpty());
}

TEST_F(SupportWindowTest, WithoutMailServerOrMailboxThereIsNowhereToSend) {
    struct {
        const char* server;
        const char* mailbox;
    } const settings[] = {{"", ""}, {"127.0.0.1", ""}, {"", "cok@kurinos.example"}};
    for (const auto& s : settings) {
        SCOPED_TRACE(std::string(s.server) + "|" + s.mailbox);
        Config(QStringLiteral("SerwerPocztyProducenta"), QString::fromLatin1(s.server));
        Config(QStringLiteral("SkrzynkaProducenta"), QString::fromLatin1(s.mailbox));
        // The form already reports that there is nowhere to send as it opens, before anything is
        // typed.
        Open();
        EXPECT_TRUE(StatusLine().contains(QStringLiteral("nie ma dokąd wysłać")))
            << S(StatusLine());
        Fill("EmailEdit", QStringLiteral("jan@example.org"));
        TypeMessage(QStringLiteral("Pytanie"));
        Send();
        EXPECT_TRUE(LastPrompt().startsWith(u"Wiadomości nie ma dokąd wysłać")) << S(LastPrompt());
        EXPECT_TRUE(C<QPushButton>("WyslijBtn")->isEnabled());
        // The form and the window are dropped each round so the next Open creates a new form that
        // reads the new settings.
        m_form.reset();
        m_desk.CloseWindow();
    }
    // In every combination no connection reached the mail server.
    EXPECT_EQ(m_mail.Connections(), 0);
}

TEST_F(SupportWindowTest, FaqAndCoursesLinksOpenWhatThereIs) {
    Config(QStringLiteral("SerwerProducenta"), QStringLiteral("vendor.test:8080"));
    Open();
    TUrlCatcher files;
    TUrlCatcher pages;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &pages, "Open");
    // The FAQ file does not exist yet, so the click gives a prompt and opens nothing.
    QTest::mouseClick(C<QPushButton>("FaqLink"), Qt::LeftButton);
    EXPECT_EQ(LastPrompt(), u"Plik nie istnieje!");
    // An empty file at this name in the program directory is enough for the next click to open it
    // as a file URL.
    const QString faq = QDir(m_desk.Cli().ProgramDir()).filePath(QStringLiteral("!faq.pdf"));
    QFile file(faq);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::mouseClick(C<QPushButton>("FaqLink"), Qt::LeftButton);
    QTest::mouseClick(C<QPushButton>("KursyLink"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(files.Urls, QList<QUrl>{QUrl::fromLocalFile(faq)});
    // The courses link opens the SerwerProducenta host and port with the query id=kursy.
    EXPECT_EQ(pages.Urls, QList<QUrl>{QUrl(QStringLiteral("http://vendor.test:8080/?id=kursy"))});
    // Only the first FAQ click showed a prompt.
    EXPECT_EQ(m_desk.Prompts().Calls().size(), 1u);
}

TEST_F(SupportWindowTest, CoursesLinkWithoutVendorServerSaysSo) {
    // SerwerProducenta is never set here, so the link gives a prompt and opens nothing.
    Open();
    TUrlCatcher pages;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &pages, "Open");
    QTest::mouseClick(C<QPushButton>("KursyLink"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_TRUE(pages.Urls.isEmpty());
    EXPECT_TRUE(LastPrompt().contains(QStringLiteral("kursów nie ma skąd otworzyć")));
}

TEST_F(SupportWindowTest, MainWindowButtonOpensTheSupportWindowAndTheAboutBox) {
    QString error;
    ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
    TMainForm& window = *m_desk.Window();
    QString supportTitle;
    // Registered before the click because the modal dialog blocks the click call until it closes;
    // the callback reads the title and closes it with Escape.
    AnswerNextModal([&](QDialog* dialog) {
        supportTitle = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(Control<QToolButton>(&window, "BetaBtn"), Qt::LeftButton);
    EXPECT_EQ(supportTitle, u"Kurinos R2 - Centrum Obsługi Klienta");

    QString aboutTitle;
    QString aboutText;
    AnswerNextModal([&](QDialog* dialog) {
        aboutTitle = dialog->windowTitle();
        // Collects the text of every label in the about box, one per line, for the checks below.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            aboutText += label->text() + u'\n';
        SaveScreenshot(dialog, QStringLiteral("about_box"));
        QTest::mouseClick(Control<QPushButton>(dialog, "OkBtn"), Qt::LeftButton);
    });
    QTest::mouseClick(Control<QToolButton>(&window, "OProgramieBtn"), Qt::LeftButton);
    EXPECT_EQ(aboutTitle, u"Kurinos R2 - O programie");
    EXPECT_TRUE(aboutText.contains(QStringLiteral("Kurinos R2"))) << S(aboutText);
    EXPECT_TRUE(aboutText.contains(QStringLiteral("1.84")));
    EXPECT_TRUE(aboutText.contains(QStringLiteral("kurinos.example")));
    EXPECT_TRUE(aboutText.contains(QStringLiteral("Qt ")));
}

}  // namespace

#include "vendor_windows_test.moc"

// The main window as a user meets it: started on a profile that kurinos-cli prepared, driven
// with clicks and keys offscreen, sending through the real demo gateway or waiting on a server
// that never answers.

#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include "demo/support/DemoGatewayProcess.h"
#include "engine/Sender.h"
#include "engine/Sending.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "ui/GlobalHotKey.h"
#include "ui/InstanceDoor.h"
#include "ui/LogPane.h"
#include "ui/QueueList.h"
#include "ui/prompts/PromptBoxWindows.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"
#include "xml/XmlNode.h"

using namespace DemoTest;

namespace {

// gtest messages take std::string, so every QString detail goes through this helper.
std::string S(const QString& text) {
    return text.toStdString();
}

// Upper bound for every wait on a send run, the command-line program or a child process. An
// expired wait fails the test instead of hanging it.
constexpr int kRunTimeoutMs = 30000;

// Takes connections and never answers: a send run through it stays in progress until stopped.
class TSilentServer : public QObject {
public:
    // The handler is connected before listen so no early connection is missed. Listening on port 0
    // lets the system pick a free port.
    bool Listen() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Accepted sockets are kept open and never read or written, so the client waits for a
            // response until the run is stopped.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                m_sockets.append(socket);
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    // Only meaningful after Listen succeeded; before that serverPort() is 0.
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    // QPointer goes null by itself if the server deletes a socket it parents.
    QList<QPointer<QTcpSocket>> m_sockets;
};

// Each test gets a fresh desktop sandbox (its own profile root, prompt script and window) and its
// own demo gateway process. TearDown closes any window left over.
class MainFormTest : public ::testing::Test {
protected:
    // An ASSERT here stops the test before any step runs against a sandbox that is not ready.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
    }

    void TearDown() override { m_desk.CloseWindow(); }

    // Adds the gateway account "Demo" through the command-line program. The default password is
    // "demo"; the tray cases pass another value to make login fail.
    void AddAccount(const QString& server, const QString& password = QStringLiteral("demo")) {
        m_desk.MustRun({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Demo"),
                        QStringLiteral("Login=demo"), QStringLiteral("Haslo=") + password,
                        QStringLiteral("Serwer=") + server});
    }

    // The extra options are appended after the required ones, e.g. --unicode or --zablokuj.
    void Queue(const QString& number, const QString& text, const QStringList& options = {}) {
        m_desk.MustRun(QStringList{QStringLiteral("queue"), QStringLiteral("add"),
                                   QStringLiteral("--bramka"), QStringLiteral("Demo"),
                                   QStringLiteral("--numer"), number, QStringLiteral("--tresc"),
                                   text} +
                       options);
    }

    void StartGateway(const QStringList& options = {}) {
        QString error;
        ASSERT_TRUE(m_gateway.Start(options, &error)) << S(error);
    }

    // With inTray the window starts hidden, as with the program's tray argument. The returned
    // reference is the sandbox's window.
    TMainForm& StartWindow(bool inTray = false) {
        QString error;
        EXPECT_TRUE(m_desk.Start(inTray, &error)) << S(error);
        return *m_desk.Window();
    }

    TMainForm& Window() { return *m_desk.Window(); }
    // Goes through the window's profile context, so it is valid only while the window holds a
    // profile (Context() non-null).
    TWysylacz& Sender() { return *Window().Context()->Sending()->Sender(); }
    TQueue& QueueOf() { return *Window().Context()->Queue(); }

    // A missing child is recorded as a failure but still returned as null, so callers must check.
    template <typename T = QWidget>
    T* Find(const QString& name) {
        T* found = Window().findChild<T*>(name);
        EXPECT_NE(found, nullptr) << S(name);
        return found;
    }

    // The ASSERT only returns from this helper; the calling test continues.
    void Click(const QString& button) {
        QToolButton* b = Find<QToolButton>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Clicks "Wyślij" and waits until the run is over.
    void SendAndWait() {
        // The spy is created before the click. If the run ends before control returns, count() is
        // already 1, and waiting would time out on a signal already emitted.
        QSignalSpy ended(&Sender(), &TWysylacz::RunEnded);
        Click(QStringLiteral("WyslijBtn"));
        ASSERT_TRUE(ended.count() == 1 || ended.wait(kRunTimeoutMs)) << S(LogText());
    }

    QString LogText() { return m_desk.LogLines().join(u'\n'); }
    bool Logged(const QString& line) { return m_desk.LogLines().contains(line); }

    // A missing widget counts as disabled, besides the failure Find records.
    bool Enabled(const QString& name) {
        QWidget* widget = Find(name);
        return widget && widget->isEnabled();
    }
    // Tray menu actions are found as children of the window by object name.
    bool TrayItemEnabled(const QString& name) {
        QAction* action = Window().findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << S(name);
        return action && action->isEnabled();
    }

    TDesktopSandbox m_desk;
    TDemoGatewayProcess m_gateway;
};

// Browser's zero height means that panel starts collapsed. The size checks are lower bounds only.
TEST_F(MainFormTest, StartsOnTheProfileWithItsGreetingAndNothingLocked) {
    TMainForm& form = StartWindow();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), u"Kurinos R2");
    EXPECT_EQ(m_desk.LogLines().value(0), u"Witaj w programie Kurinos R2 v1.84!");
    EXPECT_TRUE(Enabled(QStringLiteral("WyslijBtn")));
    EXPECT_FALSE(Enabled(QStringLiteral("ZatrzymajBtn")));
    for (const char* name : {"SMSBtn", "ArchiwumBtn", "KontaktyBtn", "UzytkownicyBtn", "KonfigBtn",
                             "OProgramieBtn", "BetaBtn"})
        EXPECT_TRUE(Enabled(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(TrayItemEnabled(QStringLiteral("WyslijItem")));
    EXPECT_FALSE(TrayItemEnabled(QStringLiteral("ZatrzymajItem")));
    EXPECT_EQ(Find(QStringLiteral("Browser"))->height(), 0);
    EXPECT_EQ(form.Tray()->toolTip(), u"Kurinos R2");
    EXPECT_GE(form.width(), 584);
    EXPECT_GE(form.height(), 480);
    // The toolbar buttons are pictures whose hints name them.
    EXPECT_EQ(Find<QToolButton>(QStringLiteral("BetaBtn"))->toolTip(), u"Centrum Obsługi Klienta");
}

// A wrong password asks whether to try again; "Tak" shows the profile window, where the user
// picks the profile again and types the right password.
TEST_F(MainFormTest, WrongPasswordOffersTheProfileWindowAndAnotherTry) {
    // A second profile, so the profile window has two entries to offer.
    m_desk.MustRun({QStringLiteral("profile"), QStringLiteral("add"), QStringLiteral("Drugi")});
    {
        // The scope closes the context again before the window opens the same profile.
        TProfileContext context(m_desk.Options().Environment);
        AddDataCoreSubsystems(context);
        ASSERT_TRUE(context.Open(QStringLiteral("Ogólny"))) << S(context.Error());
        context.Index().SetPassword(QStringLiteral("Sezam"));
        ASSERT_TRUE(context.Close());
    }
    // Scripted answers are consumed in order: a wrong password that differs only in case, "yes" to
    // trying again, then the right password.
    m_desk.Prompts()
        .AnswerInput(QStringLiteral("sezam"))
        .AnswerYes()
        .AnswerInput(QStringLiteral("Sezam"));
    QStringList offered;
    // The profile window is modal and StartWindow blocks in its event loop. A 20 ms timer runs
    // inside that loop, records the offered profiles, picks one and presses OK.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* box = QApplication::activeModalWidget();
        auto* combo = box ? box->findChild<QComboBox*>(QStringLiteral("ProfilCombo")) : nullptr;
        if (!combo)
            return;
        for (int i = 0; i < combo->count(); ++i)
            offered << combo->itemText(i);
        combo->setCurrentText(QStringLiteral("Ogólny"));
        QTest::mouseClick(box->findChild<QWidget*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    });
    poll.start(20);

    TMainForm& form = StartWindow();
    poll.stop();
    ASSERT_NE(form.Context(), nullptr);
    EXPECT_TRUE(form.Context()->Paths().ProfileDir.endsWith(QStringLiteral("Ogólny/")))
        << S(form.Context()->Paths().ProfileDir);
    // Sorted because only the set of offered profiles is checked, not their order.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Drugi"), QStringLiteral("Ogólny")}));
    const auto& calls = m_desk.Prompts().Calls();
    // Three prompts: the first password, the retry question, and the second password, whose
    // caption is checked.
    ASSERT_EQ(calls.size(), 3u) << S(m_desk.Prompts().Describe());
    EXPECT_EQ(calls[0].Prompt, u"Podaj hasło do profilu Ogólny");
    EXPECT_TRUE(calls[0].Password);
    EXPECT_EQ(calls[1].Prompt, u"Błędne hasło. Chcesz spróbować ponownie?");
    EXPECT_EQ(calls[2].Caption, u"Kurinos R2 - Hasło");
}

TEST_F(MainFormTest, WrongPasswordAndNoEndsTheProgramWithoutAWindow) {
    {
        TProfileContext context(m_desk.Options().Environment);
        AddDataCoreSubsystems(context);
        ASSERT_TRUE(context.Open()) << S(context.Error());
        context.Index().SetPassword(QStringLiteral("Sezam"));
        ASSERT_TRUE(context.Close());
    }
    // The password prompt is cancelled, and "no" answers the retry question.
    m_desk.Prompts().CancelInput().AnswerNo();
    // MakeWindow and Start are called directly because StartWindow expects the start to succeed.
    m_desk.MakeWindow();
    EXPECT_FALSE(Window().Start(false));
    // The user chose to end: nothing more to say.
    EXPECT_TRUE(Window().Error().isEmpty()) << S(Window().Error());
    EXPECT_FALSE(Window().isVisible());
    // Only the password prompt and the retry question are shown.
    EXPECT_EQ(m_desk.Prompts().Calls().size(), 2u) << S(m_desk.Prompts().Describe());
}

TEST_F(MainFormTest, TrayArgumentStartsHiddenAndTheTrayMenuShowsAndHides) {
    TMainForm& form = StartWindow(/*inTray=*/true);
    EXPECT_FALSE(form.isVisible());
    // The offscreen platform may have no system tray, so the icon's visibility is required only
    // where a tray exists.
    EXPECT_TRUE(form.Tray()->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
    form.findChild<QAction*>(QStringLiteral("PokazItem"))->trigger();
    EXPECT_TRUE(form.isVisible());
    form.findChild<QAction*>(QStringLiteral("SchowajItem"))->trigger();
    EXPECT_FALSE(form.isVisible());
    // The hot key's toggle works the same both ways.
    form.ToggleByHotKey();
    EXPECT_TRUE(form.isVisible());
    form.ToggleByHotKey();
    EXPECT_FALSE(form.isVisible());
}

// The silent server keeps the run in progress, so the window's state during a run can be checked
// at leisure.
TEST_F(MainFormTest, DuringARunEveryDisturbingActionIsRefusedWithItsWarning) {
    TSilentServer silent;
    ASSERT_TRUE(silent.Listen());
    AddAccount(silent.Url());
    Queue(QStringLiteral("600100200"), QStringLiteral("Czeka na serwer"));
    StartWindow();
    // A selected row makes the list's keys act on that message.
    Window().QueueList()->SelectRow(0);

    Click(QStringLiteral("WyslijBtn"));
    ASSERT_TRUE(Window().IsSending());
    EXPECT_FALSE(Enabled(QStringLiteral("WyslijBtn")));
    EXPECT_TRUE(Enabled(QStringLiteral("ZatrzymajBtn")));
    // These four buttons are disabled during a run; the next three stay usable.
    for (const char* name : {"SMSBtn", "ArchiwumBtn", "UzytkownicyBtn", "KonfigBtn"})
        EXPECT_FALSE(Enabled(QString::fromLatin1(name))) << name;
    for (const char* name : {"KontaktyBtn", "OProgramieBtn", "BetaBtn"})
        EXPECT_TRUE(Enabled(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(TrayItemEnabled(QStringLiteral("WyslijItem")));
    EXPECT_TRUE(TrayItemEnabled(QStringLiteral("ZatrzymajItem")));

    struct KeyCase {
        Qt::Key key;
        QString message;  // empty: nothing is shown
    };
    const KeyCase keys[] = {
        {Qt::Key_N, {}},  // "Nowa wiadomość" is disabled
        {Qt::Key_A, {}},
        {Qt::Key_U, {}},
        {Qt::Key_W, {}},
        {Qt::Key_O, QStringLiteral("Nie można zmieniać konfiguracji w czasie wysyłania SMSów!")},
        {Qt::Key_Delete, QStringLiteral("Nie można usuwać SMSów w czasie wysyłania!")},
        {Qt::Key_B, QStringLiteral("Nie można blokować SMSów w czasie wysyłania!")},
        {Qt::Key_Return, QStringLiteral("Nie można edytować SMSów w czasie wysyłania!")},
        {Qt::Key_1, QStringLiteral("Nie można edytować SMSów w czasie wysyłania!")},
        {Qt::Key_9, {}},  // no ninth message
    };
    // Prompts are reset before each key so that only that key's messages are compared. "1" opens
    // the first message for editing; "9" has no ninth message and shows nothing.
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(c.key);
        m_desk.Prompts().Reset();
        QTest::keyClick(Window().QueueList(), c.key);
        const QStringList shown = m_desk.Prompts().Messages();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << S(shown.join(u'\n'));
        } else {
            EXPECT_EQ(shown, QStringList{c.message});
            // Only the first call's title is checked; each refused key shows exactly one message.
            EXPECT_EQ(m_desk.Prompts().Calls().front().Title, u"Uwaga!");
        }
    }
    // The entry points that stay enabled still check the run themselves.
    m_desk.Prompts().Reset();
    // Calling the click handlers directly bypasses the disabled buttons, proving the handlers
    // check the run themselves.
    Window().SMSBtnClick();
    Window().ArchiwumBtnClick();
    Window().UzytkownicyBtnClick();
    EXPECT_EQ(
        m_desk.Prompts().Messages(),
        (QStringList{
            QStringLiteral("Nie można pisać SMSów w czasie wysyłania!"),
            QStringLiteral("Nie można przeglądać archiwum w czasie wysyłania SMSów!"),
            QStringLiteral("Nie można edytować użytkowników bramek w czasie wysyłania SMSów!")}));
    // The refused actions added or removed nothing.
    EXPECT_EQ(QueueOf().Count(), 1);

    // Allowed during a run: duplicating, and the contacts window.
    m_desk.Prompts().Reset();
    // P duplicates the selected message, taking the queue from 1 to 2 while the run goes on.
    QTest::keyClick(Window().QueueList(), Qt::Key_P);
    EXPECT_EQ(QueueOf().Count(), 2);
    QString opened;
    // The handler is registered before the key because the contacts dialog runs modally and blocks
    // keyClick until it closes.
    AnswerNextModal([&opened](QDialog* window) {
        opened = window->windowTitle();
        window->reject();
    });
    QTest::keyClick(Window().QueueList(), Qt::Key_K);
    EXPECT_EQ(opened, u"Kurinos R2 - Kontakty");
    EXPECT_TRUE(m_desk.Prompts().Messages().isEmpty()) << S(m_desk.Prompts().Describe());

    // Z stops the run.
    QSignalSpy ended(&Sender(), &TWysylacz::RunEnded);
    // The spy again comes before the key that stops the run.
    QTest::keyClick(Window().QueueList(), Qt::Key_Z);
    ASSERT_TRUE(ended.count() == 1 || ended.wait(kRunTimeoutMs));
    EXPECT_FALSE(Window().IsSending());
    EXPECT_TRUE(Logged(QStringLiteral("Wysyłanie przerwane przez użytkownika!"))) << S(LogText());
    EXPECT_TRUE(Enabled(QStringLiteral("WyslijBtn")));
    EXPECT_FALSE(Enabled(QStringLiteral("ZatrzymajBtn")));
    EXPECT_TRUE(Enabled(QStringLiteral("KonfigBtn")));
}

TEST_F(MainFormTest, SendsThroughTheDemoGatewayAndTellsInTheLogAndStatusBar) {
    StartGateway();
    AddAccount(m_gateway.HttpUrl());
    // --unicode keeps the Polish letters, which the gateway must receive unchanged.
    Queue(QStringLiteral("600100200"), QStringLiteral("Zażółć gęślą jaźń"),
          {QStringLiteral("--unicode")});
    Queue(QStringLiteral("600100201"), QStringLiteral("Druga wiadomość"));
    StartWindow();
    EXPECT_EQ(QueueOf().Count(), 2);

    SendAndWait();
    const QList<TDeliveryLine> delivered = m_gateway.Deliveries();
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered[0].Text, u"Zażółć gęślą jaźń");
    // The gateway sees the nine-digit number with 48 in front.
    EXPECT_EQ(delivered[1].Number, u"48600100201");
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Zalogowano - jako demo"))) << S(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Wiadomość została wysłana - identyfikator DM000002")))
        << S(log);
    // Sent messages leave the queue, and the list follows.
    EXPECT_EQ(QueueOf().Count(), 0);
    // With the queue empty, no record is selected.
    EXPECT_EQ(Window().QueueList()->SelectedRecord(), nullptr);
    EXPECT_TRUE(Enabled(QStringLiteral("WyslijBtn")));
    // A window left shown keeps the normal tray picture.
    EXPECT_EQ(Window().TrayPictureShown(), TTrayPicture::Normal);
}

// How a run ended reaches a user whose window is away only through the tray picture.
struct TrayCase {
    // Used both as the generated test name and by PrintTo below.
    const char* name;
    bool rightPassword;
    // The window state set before the run starts.
    enum { Shown, Hidden, Minimized, Maximized } window;
    TTrayPicture expected;
};

void PrintTo(const TrayCase& c, std::ostream* os) {
    *os << c.name;
}

// Reuses every helper of MainFormTest and adds the TrayCase parameter.
class MainFormTrayTest : public MainFormTest, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(MainFormTrayTest, PictureAtTheEndOfARunAndBackToNormalWhenShown) {
    const TrayCase& c = GetParam();
    StartGateway();
    // A wrong password makes the gateway reject the login, so both messages fail.
    AddAccount(m_gateway.HttpUrl(),
               c.rightPassword ? QStringLiteral("demo") : QStringLiteral("zle-haslo"));
    Queue(QStringLiteral("600100200"), QStringLiteral("Pierwsza"));
    Queue(QStringLiteral("600100201"), QStringLiteral("Druga"));
    TMainForm& form = StartWindow();
    switch (c.window) {
        case TrayCase::Hidden:
            form.HideToTray();
            break;
        case TrayCase::Minimized:
            form.showMinimized();
            break;
        case TrayCase::Maximized:
            form.showMaximized();
            break;
        case TrayCase::Shown:
            break;
    }
    QSignalSpy ended(&Sender(), &TWysylacz::RunEnded);
    // The run is started from the tray menu, as a user whose window is away would start it.
    form.findChild<QAction*>(QStringLiteral("WyslijItem"))->trigger();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(kRunTimeoutMs)) << S(LogText());
    EXPECT_EQ(form.TrayPictureShown(), c.expected);

    // Showing the window again resets the picture, whatever the run left.
    form.ShowFromTray();
    EXPECT_EQ(form.TrayPictureShown(), TTrayPicture::Normal);
}

// The name generator uses each case's name; gtest accepts only letters, digits and underscores
// there, which these names keep. Only a window in the tray or minimized gets the failure picture;
// a shown window keeps Normal even after failures.
INSTANTIATE_TEST_SUITE_P(
    Runs, MainFormTrayTest,
    ::testing::Values(
        TrayCase{"AllSentWhileHidden", true, TrayCase::Hidden, TTrayPicture::AllSent},
        TrayCase{"FailedWhileMinimized", false, TrayCase::Minimized, TTrayPicture::Failures},
        TrayCase{"AllSentWhileMaximized", true, TrayCase::Maximized, TTrayPicture::AllSent},
        TrayCase{"FailedWhileShown", false, TrayCase::Shown, TTrayPicture::Normal}),
    [](const ::testing::TestParamInfo<TrayCase>& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, PicturePasswordIsAnsweredInItsWindow) {
    // With this option the gateway's login asks for a word read from a picture.
    StartGateway({QStringLiteral("--picture-password")});
    AddAccount(m_gateway.HttpUrl());
    Queue(QStringLiteral("600100200"), QStringLiteral("Z obrazkiem"));
    StartWindow();

    // The real prompt box, answered as a user does: read the picture, type, press OK.
    TPromptBoxWindows windows;
    // While guard exists, prompts go to the real prompt windows instead of the sandbox script.
    const TScopedPromptBoxes guard(&windows);
    bool answered = false;
    bool pictureShown = false;
    QString caption;
    QTimer poll;
    // answered limits the timer to one answer. It waits until both the field and OK exist, then
    // takes the word the gateway generated last.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || answered)
            return;
        auto* field = box->findChild<QLineEdit*>(QStringLiteral("Pole"));
        QWidget* ok = box->findChild<QWidget*>(QStringLiteral("OKBtn"));
        QWidget* picture = box->findChild<QWidget*>(QStringLiteral("Obrazek"));
        if (!field || !ok)
            return;
        answered = true;
        caption = box->windowTitle();
        pictureShown = picture && picture->isVisible() && picture->height() > 0;
        // Saved while the box is open, so the picture is in it.
        TDesktopSandbox::SaveScreenshot(*box, QStringLiteral("prompt_picture_password"));
        // Cleared first so the typed answer is not appended to earlier text.
        field->clear();
        QTest::keyClicks(field, m_gateway.LastPictureAnswer());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    poll.start(20);

    SendAndWait();
    EXPECT_TRUE(answered);
    EXPECT_EQ(caption, u"Kurinos R2 - Hasło");
    EXPECT_TRUE(pictureShown);
    ASSERT_EQ(m_gateway.Deliveries().size(), 1) << S(LogText());
    EXPECT_EQ(m_gateway.Deliveries()[0].Text, u"Z obrazkiem");
}

// The window holds the profile, so the command-line program passes its command to the running
// window instead of opening the profile itself.
TEST_F(MainFormTest, CommandsFromKurinosCliAreTakenWhileTheWindowHoldsTheProfile) {
    StartWindow();
    ASSERT_EQ(QueueOf().Count(), 0);
    // kurinos-cli hands its command to this program, so the window must go on serving it.
    QProcess cli;
    QString error;
    ASSERT_TRUE(m_desk.Cli().Start(
        cli,
        {QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
         QStringLiteral("Demo"), QStringLiteral("--numer"), QStringLiteral("600100200"),
         QStringLiteral("--tresc"), QStringLiteral("Z konsoli")},
        &error))
        << S(error);
    // qWaitFor keeps the event loop running, which the window needs to serve the handed-over
    // command. A blocking waitForFinished would stall both sides until the timeout.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, kRunTimeoutMs));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    ASSERT_EQ(QueueOf().Count(), 1);
    // Message numbers start at 1, while list rows start at 0.
    EXPECT_EQ(QueueOf().Message(1)->GetValue(QStringLiteral("Tresc")), u"Z konsoli");
    Window().QueueList()->SelectRow(0);
    EXPECT_EQ(Window().QueueList()->SelectedRecord(), QueueOf().Message(1));
}

TEST_F(MainFormTest, ClosingDuringARunStopsItSavesAndLetsGoOfTheProfile) {
    TSilentServer silent;
    ASSERT_TRUE(silent.Listen());
    AddAccount(silent.Url());
    Queue(QStringLiteral("600100200"), QStringLiteral("Zostaje w kolejce"));
    StartWindow();
    QSignalSpy finished(&Window(), &TMainForm::Finished);
    Click(QStringLiteral("WyslijBtn"));
    ASSERT_TRUE(Window().IsSending());
    // A message the user added during the run must survive the close as well.
    Window().QueueList()->SelectRow(0);
    QTest::keyClick(Window().QueueList(), Qt::Key_P);
    ASSERT_EQ(QueueOf().Count(), 2);

    // Closing mid-run has to stop the run, save the queue and release the profile before Finished.
    Window().close();
    EXPECT_EQ(finished.count(), 1);
    // A null context shows the profile was let go.
    EXPECT_EQ(Window().Context(), nullptr);
    // kurinos-cli may open the profile again, and finds both messages unsent.
    const TCliResult list = m_desk.Cli({QStringLiteral("queue"), QStringLiteral("list")});
    ASSERT_EQ(list.ExitCode, 0) << list.Describe();
    const QStringList lines = list.Out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << S(list.Out);
    for (const QString& line : lines) {
        // The fifth tab-separated field is "0" for a message not sent.
        EXPECT_EQ(line.split(u'\t').value(4), u"0") << S(line);
        EXPECT_TRUE(line.endsWith(QStringLiteral("Zostaje w kolejce"))) << S(line);
    }
}

// The test holds the instance lock and listens on the door. The second program should find both,
// knock and end.
TEST_F(MainFormTest, SecondStartBringsTheRunningWindowForward) {
    // This test holds the lock and the door as the running program does; the built program is
    // started a second time.
    TSingleInstance instance(m_desk.Cli().RuntimeDir());
    ASSERT_TRUE(instance.TryAcquire());
    TInstanceDoor door(m_desk.Cli().RuntimeDir());
    QString error;
    ASSERT_TRUE(door.Listen(&error)) << S(error);
    QSignalSpy knocked(&door, &TInstanceDoor::ShowRequested);

    QProcess second;
    QProcessEnvironment env = m_desk.Cli().Environment();
    // The offscreen platform lets the child run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QFileInfo(TCliSandbox::Program()).absolutePath() + QStringLiteral("/kurinos"),
                 {QStringLiteral("--program-dir"), m_desk.Cli().ProgramDir(),
                  QStringLiteral("--profile-root"), m_desk.Cli().ProfileRoot()});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, kRunTimeoutMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()).trimmed(),
              u"Program Kurinos R2 jest już uruchomiony!");
    // qWaitFor above ran the event loop, so the door could take the knock and emit ShowRequested
    // once.
    EXPECT_EQ(knocked.count(), 1);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
}

// The built program ended from outside (log-out without a session manager, Ctrl+C in its
// terminal) closes as its close button does: it saves and ends normally.
TEST_F(MainFormTest, TerminationSignalEndsTheProgramThroughItsShutDown) {
    // Each signal gets a fresh program started in tray mode, so both end the same way.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess program;
        QProcessEnvironment env = m_desk.Cli().Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(
            QFileInfo(TCliSandbox::Program()).absolutePath() + QStringLiteral("/kurinos"),
            {QStringLiteral("tray"), QStringLiteral("--program-dir"), m_desk.Cli().ProgramDir(),
             QStringLiteral("--profile-root"), m_desk.Cli().ProfileRoot()});
        ASSERT_TRUE(program.waitForStarted(kRunTimeoutMs));
        // The profile's lock appears in the runtime directory once the program holds it. (Asking
        // kurinos-cli instead would race the start: a command that opens the profile at the
        // moment the program does makes the program show that the profile is busy.)
        const auto held = [&] {
            return !QDir(m_desk.Cli().RuntimeDir())
                        .entryList({QStringLiteral("kurinos-profil-*.lock")},
                                   QDir::Files | QDir::Hidden)
                        .isEmpty();
        };
        ASSERT_TRUE(QTest::qWaitFor(held, kRunTimeoutMs))
            << program.readAllStandardError().toStdString();
        // Then kurinos-cli hands its queue commands over, once the program listens for them.
        const QStringList add = {QStringLiteral("queue"),    QStringLiteral("add"),
                                 QStringLiteral("--bramka"), QStringLiteral("Demo"),
                                 QStringLiteral("--numer"),  QStringLiteral("600100200"),
                                 QStringLiteral("--tresc"),  QStringLiteral("Przed koncem")};
        // Retried until exit code 0, because the program may still be starting to listen for
        // handed-over commands.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_desk.Cli(add).ExitCode == 0; }, kRunTimeoutMs));

        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(kRunTimeoutMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        // The lock file is gone, so the shutdown released the profile.
        EXPECT_FALSE(held());
    }
    // Both messages are in the saved queue.
    const TCliResult list = m_desk.Cli({QStringLiteral("queue"), QStringLiteral("list")});
    // One message from each iteration, both saved by the shutdown.
    EXPECT_EQ(list.Out.count(QStringLiteral("Przed koncem")), 2) << S(list.Out);
}

TEST_F(MainFormTest, HotKeyThatCannotBeRegisteredIsExplainedInTheLog) {
    // Turns the hot key on. The next command stores the code as a plain sum of the modifier values
    // and the key.
    m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("HotKey"),
                    QStringLiteral("1")});
    // Ctrl+Alt+S.
    m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Skrot"),
                    QString::number(16384 + 32768 + 'S')});
    TMainForm& form = StartWindow();
    // Registration fails offscreen, and the window keeps running.
    EXPECT_FALSE(form.HotKey()->IsRegistered());
    // Offscreen there are no global shortcuts: the log says so, naming the key.
    EXPECT_TRUE(LogText().contains(QStringLiteral("Ctrl+Alt+S"))) << S(LogText());
}

// A picture of the main window for anyone to look at: Polish letters, a blocked message and a
// sent one in the queue, and a log with a run in it.
TEST_F(MainFormTest, ScreenshotOfTheMainWindow) {
    StartGateway();
    AddAccount(m_gateway.HttpUrl());
    Queue(QStringLiteral("600100200"), QStringLiteral("Zażółć gęślą jaźń – już wysłana"),
          {QStringLiteral("--unicode")});
    Queue(QStringLiteral("600100201"), QStringLiteral("Wstrzymana: nie wysyłać przed piątkiem"),
          {QStringLiteral("--zablokuj"), QStringLiteral("--unicode")});
    Queue(QStringLiteral("600100202"), QStringLiteral("Źdźbło trawy, łąka i żółw"),
          {QStringLiteral("--unicode")});
    m_desk.MustRun({QStringLiteral("contacts"), QStringLiteral("add"),
                    QStringLiteral("Łucja Śliwińska"), QStringLiteral("48"),
                    QStringLiteral("600100202")});
    TMainForm& form = StartWindow();
    // A fixed size keeps the screenshot comparable between runs.
    form.resize(800, 600);
    // The first message went out in an earlier run and was kept in the queue.
    TxdataNode* sent = QueueOf().Message(1);
    // The message is marked sent in memory only. NotifyMessageChanged lets the list redraw that
    // row.
    sent->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
    sent->SetValue(QStringLiteral("Status"), QStringLiteral("Wiadomość została wysłana"));
    QueueOf().NotifyMessageChanged(sent);
    // A log line with an address, shown as a link in the picture.
    LogMessage(QStringLiteral("Nowa wersja programu: https://kurinos.example/pobierz"));
    // Row 1 is the blocked message. Its status is empty, which gives the bare "Status wiadomości:
    // " checked below.
    form.QueueList()->SelectRow(1);
    // Lets layout and painting finish before the window is grabbed.
    QApplication::processEvents();
    const QString path = TDesktopSandbox::SaveScreenshot(form, QStringLiteral("main_window"));
    EXPECT_FALSE(QImage(path).isNull()) << S(path);
    EXPECT_EQ(form.statusBar()->currentMessage(), u"Status wiadomości: ")
        << S(form.statusBar()->currentMessage());
}

TEST(LogPaneTest, WebAddressesBecomeLinksAndTheRestStaysText) {
    struct Case {
        QString line;
        QString markup;
    };
    const Case cases[] = {
        {QStringLiteral("Bez adresu <b>&</b>"),
         QStringLiteral("Bez adresu &lt;b&gt;&amp;&lt;/b&gt;")},
        {QStringLiteral("Zobacz http://example.com/a?b=1&c=2."),
         QStringLiteral("Zobacz <a href=\"http://example.com/a?b=1&amp;c=2\">"
                        "http://example.com/a?b=1&amp;c=2</a>.")},
        {QStringLiteral("www.example.pl, dalej"),
         QStringLiteral("<a href=\"http://www.example.pl\">www.example.pl</a>, dalej")},
        {QStringLiteral("\"https://x.pl/\"><script>"),
         QStringLiteral(
             "&quot;<a href=\"https://x.pl/\">https://x.pl/</a>&quot;&gt;&lt;script&gt;")},
        {QStringLiteral("javascript:alert(1) file:///etc/passwd"),
         QStringLiteral("javascript:alert(1) file:///etc/passwd")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLogPane::LineMarkup(c.line), c.markup) << S(c.line);
}

// Receives the addresses the pane hands to the system's browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every address the pane asked to open, in order.
    QList<QUrl> Urls;
public Q_SLOTS:
    // setUrlHandler calls this slot by name, so it must be a real slot: hence Q_OBJECT and the moc
    // include at the end of the file.
    void Open(const QUrl& url) { Urls.append(url); }
};

TEST(LogPaneTest, ClickOnALinkOpensItInTheBrowserAndLinesKeepTheirBlanks) {
    TUrlCatcher catcher;
    // https addresses now reach the catcher instead of a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    TLogPane pane;
    pane.resize(400, 200);
    pane.show();
    pane.AddLine(QStringLiteral("Nowa wersja: https://kurinos.example/pobierz"));
    // Leading and repeated spaces must come back unchanged from Lines.
    pane.AddLine(QStringLiteral("  wcięty   tekst"));
    EXPECT_EQ(pane.Lines(),
              (QStringList{QStringLiteral("Nowa wersja: https://kurinos.example/pobierz"),
                           QStringLiteral("  wcięty   tekst")}));

    // The cursor is placed at the host part of the link. Its rectangle gives a point inside the
    // link, and the click lands slightly to the right of the rectangle's center.
    QTextCursor cursor(pane.document());
    cursor.setPosition(pane.toPlainText().indexOf(QStringLiteral("kurinos.example")));
    const QRect at = pane.cursorRect(cursor);
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, at.center() + QPoint(2, 0));
    // Removed right after the click, before the catcher goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.Urls, QList<QUrl>{QUrl(QStringLiteral("https://kurinos.example/pobierz"))});
}

}  // namespace

#include "main_form_test.moc"

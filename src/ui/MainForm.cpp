/*
 * The main window of the desktop program. It holds a toolbar of picture buttons, a collapsible
 * banner above a splitter with the queue list and the log pane, a status bar, and a tray icon with
 * its menu. Start opens a profile through openProfile, which builds a TProfileContext with the
 * data and sending subsystems. profileOpened then wires the sender's signals, the optional command
 * host, the list and the banner; ShutDown reverses this through profileClosing and saves.
 * m_context is the shared state: most actions return early while it is null, and applyBusy enables
 * buttons from it and from the sender's busy flag.
 */
#include "ui/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSessionManager>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "cli/CliApp.h"
#include "cli/HandOver.h"
#include "engine/Sender.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "ui/AboutBox.h"
#include "ui/BannerArea.h"
#include "ui/ContactsForm.h"
#include "ui/GlobalHotKey.h"
#include "ui/ArchiveForm.h"
#include "ui/ComposeWindow.h"
#include "ui/ConfigForm.h"
#include "ui/LogPane.h"
#include "ui/ProfileForm.h"
#include "ui/UpdaterForm.h"
#include "ui/QueueList.h"
#include "ui/SmsTransfer.h"
#include "ui/SupportForm.h"
#include "ui/UsersForm.h"
#include "xml/XmlNode.h"

namespace {

// These are the floors for the window size; ApplyGeometry also clamps saved sizes to them.
constexpr int kMinimumWidth = 584;
constexpr int kMinimumHeight = 480;
// This is the edge in pixels of each toolbar picture, used both for the toolbar and for every
// button.
constexpr int kToolbarPictureSize = 64;

}  // namespace

TMainForm::TMainForm(TMainFormOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Kurinos R2"));
    setWindowIcon(ProgramIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // This is the start size until ApplyGeometry applies a saved one.
    resize(700, 560);

    buildToolbar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The banner panel stays collapsed until a banner loads.
    m_banner = new TBannerArea(central);
    m_banner->setObjectName(QStringLiteral("Browser"));
    m_banner->SetKind(TBannerKind::Banner);
    m_banner->setFixedHeight(0);
    connect(m_banner, &TBannerArea::Finished, this, &TMainForm::onBannerPage);
    // A failed load collapses the panel again; a successful one gets its height in onBannerPage.
    connect(m_banner, &TBannerArea::Failed, this, [this] { m_banner->setFixedHeight(0); });
    layout->addWidget(m_banner);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->setHandleWidth(3);
    splitter->setChildrenCollapsible(false);
    m_list = new TQueueList(splitter);
    m_log = new TLogPane(splitter);
    splitter->addWidget(m_list);
    splitter->addWidget(m_log);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    // The queue takes most of the height; the log keeps a few lines.
    splitter->setSizes({3000, 1000});
    layout->addWidget(splitter, 1);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("Status"));
    statusBar()->setSizeGripEnabled(true);

    // The list asks the window whether a run is going on instead of holding the sender itself.
    m_list->SetSendingCheck([this] { return IsSending(); });
    connect(m_list, &TQueueList::SelectedRecordChanged, this, &TMainForm::onSelectedRecord);
    connect(m_list, &TQueueList::EditRequested, this, &TMainForm::editRecord);
    connect(m_list, &TQueueList::ExportRequested, this, &TMainForm::exportQueue);
    connect(m_list, &TQueueList::ImportRequested, this, &TMainForm::importQueue);

    buildTray();
    m_hotKey = new TGlobalHotKey(this);
    connect(m_hotKey, &TGlobalHotKey::Pressed, this, &TMainForm::ToggleByHotKey);

    // Log messages go to the pane from here on; the destructor uninstalls it only if it is still
    // the installed sink.
    InstallLogSink(m_log);
    // The filter sits on the application, so keys pressed in any child widget reach eventFilter
    // first.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { onCommitDataRequest(); });
    // No profile is open yet, so the send button, the four dialog buttons and stop all start
    // disabled.
    applyBusy(false);
}

// The filter is removed first so no key reaches a window being destroyed. ShutDown(false) saves
// without a warning box and returns at once when already shut down.
TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    ShutDown(false);
    if (InstalledLogSink() == m_log)
        InstallLogSink(nullptr);
}

QToolButton* TMainForm::addToolButton(const QString& name, const QString& hint,
                                      TToolbarPicture picture, void (TMainForm::*slot)()) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setText(hint);
    button->setIcon(ToolbarIcon(picture));
    button->setIconSize(QSize(kToolbarPictureSize, kToolbarPictureSize));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, slot);
    // The toolbar is found by its object name, so buildToolbar must create and name it before
    // adding the first button.
    findChild<QToolBar*>(QStringLiteral("ToolBar"))->addWidget(button);
    return button;
}

void TMainForm::buildToolbar() {
    auto* toolbar = addToolBar(QStringLiteral("Pasek narzędzi"));
    toolbar->setObjectName(QStringLiteral("ToolBar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setIconSize(QSize(kToolbarPictureSize, kToolbarPictureSize));
    using P = TToolbarPicture;
    // Buttons that applyBusy or handleMainKey enable or check are kept as members; the others stay
    // enabled at all times.
    m_wyslijBtn = addToolButton(QStringLiteral("WyslijBtn"), QStringLiteral("Wyślij"), P::Wyslij,
                                &TMainForm::WyslijBtnClick);
    m_zatrzymajBtn = addToolButton(QStringLiteral("ZatrzymajBtn"), QStringLiteral("Zatrzymaj"),
                                   P::Zatrzymaj, &TMainForm::ZatrzymajBtnClick);
    m_smsBtn = addToolButton(QStringLiteral("SMSBtn"), QStringLiteral("Nowa wiadomość"), P::NowySms,
                             &TMainForm::SMSBtnClick);
    m_archiwumBtn = addToolButton(QStringLiteral("ArchiwumBtn"), QStringLiteral("Archiwum"),
                                  P::Archiwum, &TMainForm::ArchiwumBtnClick);
    addToolButton(QStringLiteral("KontaktyBtn"), QStringLiteral("Kontakty"), P::Kontakty,
                  &TMainForm::KontaktyBtnClick);
    m_uzytkownicyBtn =
        addToolButton(QStringLiteral("UzytkownicyBtn"), QStringLiteral("Użytkownicy"),
                      P::Uzytkownicy, &TMainForm::UzytkownicyBtnClick);
    m_konfigBtn = addToolButton(QStringLiteral("KonfigBtn"), QStringLiteral("Konfiguracja"),
                                P::Konfiguracja, &TMainForm::KonfigBtnClick);
    addToolButton(QStringLiteral("OProgramieBtn"), QStringLiteral("O programie"), P::OProgramie,
                  &TMainForm::OProgramieBtnClick);
    addToolButton(QStringLiteral("BetaBtn"), QStringLiteral("Centrum Obsługi Klienta"),
                  P::CentrumObslugi, &TMainForm::BetaBtnClick);
}

void TMainForm::buildTray() {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("Tray"));
    m_tray->setToolTip(QStringLiteral("Kurinos R2"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TrayMenu"));
    // Adds one named action wired to a member slot and returns it, so the send and stop items can
    // be kept for applyBusy.
    const auto add = [&](const QString& name, const QString& text, void (TMainForm::*slot)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("PokazItem"), QStringLiteral("&Pokaż"), &TMainForm::ShowFromTray);
    add(QStringLiteral("SchowajItem"), QStringLiteral("&Schowaj"), &TMainForm::HideToTray);
    m_trayWyslij =
        add(QStringLiteral("WyslijItem"), QStringLiteral("&Wyślij"), &TMainForm::WyslijBtnClick);
    m_trayZatrzymaj = add(QStringLiteral("ZatrzymajItem"), QStringLiteral("&Zatrzymaj"),
                          &TMainForm::ZatrzymajBtnClick);
    QAction* quit = menu->addAction(QStringLiteral("Za&kończ"));
    quit->setObjectName(QStringLiteral("ZakonczItem"));
    // Quitting closes the window; closeEvent then shuts the profile down and hides the tray icon.
    connect(quit, &QAction::triggered, this, &QWidget::close);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a plain click toggles the window; double clicks and other activation
                // reasons are ignored here.
                if (reason != QSystemTrayIcon::Trigger)
                    return;
                if (!isVisible() || isMinimized())
                    ShowFromTray();
                else
                    showMinimized();
            });
    // The tray starts with the normal picture. onRunEnded may replace it while the window is not
    // shown normally, and showing the window resets it.
    setTrayPicture(TTrayPicture::Normal);
    m_tray->show();
}

// Returns false when the profile cannot be opened; m_error then holds the reason, or is empty when
// termination was requested.
bool TMainForm::Start(bool startInTray, const QString& profile) {
    if (!openProfile(profile))
        return false;
    RegisterHotKey();
    // Starting in the tray leaves the window hidden; showEvent loads the banner once the window is
    // shown.
    if (!startInTray)
        ShowFromTray();
    // The version check is the last step of the start, once the event loop runs.
    if (m_context->Configuration().ConfigBool(QStringLiteral("SprawdzajWersje")))
        QMetaObject::invokeMethod(
            this, [this] { RunUpdater(*this, TUpdaterStart::CheckAtStart); }, Qt::QueuedConnection);
    return true;
}

// Callbacks the caller left empty default to ones tied to this window; the profile chooser gets
// this window as parent only while it is visible.
bool TMainForm::openProfile(const QString& requested) {
    TProfileEnvironment env = m_options.Environment;
    env.Window = this;
    if (!env.StartUpdater)
        env.StartUpdater = [this] { RunUpdater(*this, TUpdaterStart::BrokenFile); };
    if (!env.ChooseProfile) {
        env.ChooseProfile = [this](const QStringList& profiles) {
            return TProfilForm::Choose(profiles, isVisible() ? this : nullptr);
        };
    }
    m_context = std::make_unique<TProfileContext>(std::move(env));
    // The sending subsystem is built from the data core returned here, so it must be added after
    // the data subsystems.
    const TDataCore core = AddDataCoreSubsystems(*m_context);
    m_context->AddSubsystem(std::make_unique<TSending>(core, m_options.Transports));
    if (!m_context->Open(requested)) {
        // On failure the context is dropped and m_context stays null. A requested termination
        // leaves m_error empty, which SwitchProfile takes as a reason to end without a warning.
        m_error = m_context->TerminateRequested() ? QString() : m_context->Error();
        m_context.reset();
        return false;
    }
    m_error.clear();
    // m_shutDown is true only between a ShutDown and the next successful open.
    m_shutDown = false;
    profileOpened();
    return true;
}

void TMainForm::profileOpened() {
    // Banner state is reset for the new profile; with m_bannerLoaded false, showEvent will retry
    // loading.
    m_banner->Stop();
    m_banner->setFixedHeight(0);
    m_bannerLoaded = false;
    for (const QString& problem : m_context->LoadProblems())
        LogMessage(QStringLiteral("Uszkodzony plik danych: %1.").arg(problem));
    // Without a sender nothing is wired, and the send button then does nothing because runSender
    // returns null.
    if (TWysylacz* wysylacz = runSender()) {
        LogRunProgress(*wysylacz, wysylacz);
        connect(wysylacz, &TWysylacz::BusyChanged, this, &TMainForm::applyBusy);
        connect(wysylacz, &TWysylacz::StatusChanged, this, [this](TxdataNode*) {
            m_list->update();
            ShowMessageStatus();
        });
        connect(wysylacz, &TWysylacz::RunEnded, this, &TMainForm::onRunEnded);
        // Queued: the window opens after the run has finished ending.
        connect(
            wysylacz, &TWysylacz::VersionCheckRequested, this,
            [this] { RunUpdater(*this, TUpdaterStart::CheckAfterRun); }, Qt::QueuedConnection);
    }
    if (m_options.HostCommands) {
        m_host = std::make_unique<TCliCommandHost>(*m_context, BuiltinCommands());
        // A host that cannot listen is logged and dropped, leaving m_host null; the profile stays
        // open without it.
        if (QString error; !m_host->Listen(&error)) {
            LogMessage(QStringLiteral("Polecenia kurinos-cli nie będą przyjmowane: ") + error);
            m_host.reset();
        }
    }
    // The list gets the profile before refreshing, and the buttons are reset to idle before the
    // banner starts loading.
    m_list->SetProfile(m_context.get());
    m_list->RefreshList();
    applyBusy(false);
    m_banner->Load(m_context->Configuration());
}

void TMainForm::profileClosing() {
    // Compose windows hold records and contacts of the profile that closes.
    TSMSForm::CloseAll();
    // The socket goes before the lock, so that it never outlives the holding.
    m_host.reset();
    m_banner->Stop();
    m_list->SetProfile(nullptr);
    statusBar()->clearMessage();
}

// Returns true with no context, so a second call does nothing. Otherwise it stops a running send,
// unregisters the hot key, unhooks the interface in profileClosing, then saves through Close.
// m_context is moved out first, so IsSending and every action already see no profile while saving.
bool TMainForm::ShutDown(bool warnOnFailure) {
    if (!m_context)
        return true;
    if (TWysylacz* wysylacz = runSender(); wysylacz && wysylacz->IsSending()) {
        // The run ends as a stop ends it: what went out is archived before the files are saved.
        wysylacz->Stop();
    }
    m_hotKey->Unregister();
    profileClosing();
    std::unique_ptr<TProfileContext> context = std::move(m_context);
    const bool saved = context->Close();
    // Save problems are shown only on request; the destructor and the session end pass false.
    if (!saved && warnOnFailure) {
        MyWarning(QStringLiteral("Nie udało się zapisać:\n%1\n\nPoprzednia zawartość tych plików "
                                 "została zachowana.")
                      .arg(context->SaveProblems().join(u'\n')));
    }
    context.reset();
    // The log is cleared only after saving, so the next profile starts with an empty pane.
    m_log->Clear();
    m_shutDown = true;
    return saved;
}

bool TMainForm::SwitchProfile(QString name) {
    // The previous name is taken before ShutDown drops the context.
    const QString previous = m_context ? m_context->Paths().ProfileName : QString();
    hide();
    ShutDown();
    if (openProfile(name)) {
        RegisterHotKey();
        ShowFromTray();
        return true;
    }
    // A profile that cannot be opened (held by another program, unreadable index) is told and
    // the one before comes back. The user who chose to end at the password question, and a
    // profile that cannot be opened at all, end the program as a failed start does.
    if (!m_error.isEmpty()) {
        MyWarning(m_error);
        // Reopening the previous profile can fail too. The second warning then shows that
        // attempt's error, since openProfile rewrote m_error.
        if (!previous.isEmpty() && openProfile(previous)) {
            RegisterHotKey();
            ShowFromTray();
            return false;
        }
        if (!m_error.isEmpty())
            MyWarning(m_error);
    }
    // This is reached when the previous profile also failed or termination was requested;
    // closeEvent then emits Finished.
    close();
    return false;
}

// Returns null when no profile is open or it has no sending subsystem; callers treat null as not
// sending.
TWysylacz* TMainForm::runSender() const {
    if (!m_context || !m_context->Sending())
        return nullptr;
    return m_context->Sending()->Sender();
}

bool TMainForm::IsSending() const {
    const TWysylacz* wysylacz = runSender();
    return wysylacz && wysylacz->IsSending();
}

// Example: with a profile open and idle, send and the four dialog buttons are enabled and stop is
// disabled; busy flips them. With no profile and not busy, all of them are disabled.
void TMainForm::applyBusy(bool busy) {
    const bool open = m_context != nullptr;
    m_wyslijBtn->setEnabled(open && !busy);
    m_trayWyslij->setEnabled(open && !busy);
    m_zatrzymajBtn->setEnabled(busy);
    m_trayZatrzymaj->setEnabled(busy);
    for (QToolButton* button : {m_smsBtn, m_archiwumBtn, m_uzytkownicyBtn, m_konfigBtn})
        button->setEnabled(open && !busy);
}

void TMainForm::onRunEnded(const TRunSummary& summary) {
    // A hidden, minimised or maximised window gets the AllSent or Failures tray picture; a
    // normally shown window keeps its picture.
    const bool normalShown =
        isVisible() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    if (!normalShown)
        setTrayPicture(summary.AllSent() ? TTrayPicture::AllSent : TTrayPicture::Failures);
    ShowMessageStatus();
}

void TMainForm::setTrayPicture(TTrayPicture picture) {
    m_trayPicture = picture;
    m_tray->setIcon(TrayIcon(picture));
}

// Re-reads the selected record so the status bar follows status changes made by the sender.
void TMainForm::ShowMessageStatus() {
    const TxdataNode* record = m_list->SelectedRecord();
    onSelectedRecord(record);
}

void TMainForm::onSelectedRecord(const TxdataNode* record) {
    if (!record) {
        statusBar()->clearMessage();
        return;
    }
    statusBar()->showMessage(QStringLiteral("Status wiadomości: ") +
                             record->GetValue(QStringLiteral("Status")));
}

// True means the caller must return, because a warning was shown about a running send.
bool TMainForm::refuseWhileSending(const QString& warning) const {
    if (!IsSending())
        return false;
    MyWarning(warning);
    return true;
}

void TMainForm::WyslijBtnClick() {
    if (TWysylacz* wysylacz = runSender())
        wysylacz->StartRun();
}

void TMainForm::ZatrzymajBtnClick() {
    // The sender logs "Wysyłanie przerwane przez użytkownika!", ends the run and stops its
    // pacing timer.
    if (TWysylacz* wysylacz = runSender())
        wysylacz->Stop();
}

void TMainForm::SMSBtnClick() {
    if (refuseWhileSending(QStringLiteral("Nie można pisać SMSów w czasie wysyłania!")))
        return;
    if (!m_context)
        return;
    // The compose window is not modal and stays open; its send callback starts a run through
    // WyslijBtnClick.
    auto* form = new TSMSForm(
        *m_context, [this] { WyslijBtnClick(); }, this);
    form->show();
}

// Unlike SMSBtnClick, editing an existing record does not check for a running send.
void TMainForm::editRecord(TxdataNode* record) {
    if (!m_context || !record)
        return;
    auto* form = new TSMSForm(
        *m_context, [this] { WyslijBtnClick(); }, this);
    form->EditRecord(record);
    form->show();
}

void TMainForm::exportQueue(bool kcsv) {
    if (!m_context || !m_context->Queue())
        return;
    ExportMessagesWithDialog(this, *m_context, *m_context->Queue()->Root(),
                             kcsv ? TSmsFileFormat::KCsv : TSmsFileFormat::Tab, IsSending());
}

void TMainForm::importQueue(bool kcsv) {
    TQueue* queue = m_context ? m_context->Queue() : nullptr;
    if (!queue)
        return;
    // The root only tells which list to fill: the records go in through the queue, which
    // announces them, and the list follows.
    ImportMessagesWithDialog(this, *m_context, const_cast<TxdataNode&>(*queue->Root()),
                             kcsv ? TSmsFileFormat::KCsv : TSmsFileFormat::Tab, IsSending());
    // The list is refreshed once the dialog returns, including after a cancel.
    m_list->RefreshList();
}

void TMainForm::ArchiwumBtnClick() {
    if (refuseWhileSending(
            QStringLiteral("Nie można przeglądać archiwum w czasie wysyłania SMSów!")))
        return;
    if (!m_context || !m_context->Archive())
        return;
    TArchiwumForm form(*m_context, this);
    form.exec();
}

// Contacts stay available during a send, as no refuseWhileSending check is made here.
void TMainForm::KontaktyBtnClick() {
    if (!m_context || !m_context->Contacts())
        return;
    TKontaktyForm form(*m_context, this);
    form.exec();
}

void TMainForm::UzytkownicyBtnClick() {
    if (refuseWhileSending(
            QStringLiteral("Nie można edytować użytkowników bramek w czasie wysyłania SMSów!")))
        return;
    if (!m_context || !m_context->Accounts())
        return;
    TUzytkownicyForm form(*m_context, this);
    form.exec();
}

void TMainForm::KonfigBtnClick() {
    if (refuseWhileSending(
            QStringLiteral("Nie można zmieniać konfiguracji w czasie wysyłania SMSów!")))
        return;
    if (!m_context)
        return;
    // The configuration dialog receives the window itself, not only the context.
    TKonfiguracjaForm form(*this, this);
    form.exec();
}

void TMainForm::OProgramieBtnClick() {
    TAboutBox::Show(this);
}

void TMainForm::BetaBtnClick() {
    if (m_context)
        TCOKForm::Show(m_context->Configuration(), m_context->Paths().ProgramDir, this);
}

// The banner counts as loaded even when invalid, so showEvent does not retry it. Example: a valid
// 760-pixel banner in a 700-wide normal window widens the window to 760, keeps it on screen and
// raises the minimum width to the resulting width; a narrower banner leaves the width alone.
void TMainForm::onBannerPage(const TBannerCheck& check) {
    m_bannerLoaded = true;
    if (!check.Valid) {
        m_banner->setFixedHeight(0);
        return;
    }
    m_banner->setFixedHeight(check.Height);
    // A maximised window only gets the banner height; its width is left untouched.
    if (isMaximized())
        return;
    const bool widen = check.Width >= width() && check.Width != width();
    if (widen)
        resize(check.Width, height());
    TBannerArea::KeepOnScreen(this);
    if (widen)
        setMinimumWidth(width());
}

void TMainForm::ShowFromTray() {
    // Only the minimised bit is cleared, so a maximised state survives the return from the tray.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    setTrayPicture(TTrayPicture::Normal);
}

void TMainForm::HideToTray() {
    hide();
}

// A minimised window counts as hidden, so the hot key brings it back.
void TMainForm::ToggleByHotKey() {
    if (isVisible() && !isMinimized())
        HideToTray();
    else
        ShowFromTray();
}

// The key is unregistered first, so switching profiles or changing the setting never leaves an old
// one. With no profile, or with HotKey off, nothing is registered.
void TMainForm::RegisterHotKey() {
    m_hotKey->Unregister();
    if (!m_context)
        return;
    const TKonfiguracja& config = m_context->Configuration();
    if (!config.ConfigBool(QStringLiteral("HotKey")))
        return;
    if (QString error; !m_hotKey->Register(config.ConfigInt(QStringLiteral("Skrot")), &error))
        LogMessage(error);
}

// Alt with Up or Down goes to the list; other Alt keys and every Ctrl key pass through. Letter
// keys without Alt or Ctrl are consumed even when their button is disabled, so they never reach
// the focused control.
bool TMainForm::handleMainKey(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::AltModifier) {
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            return m_list->HandleKey(key, modifiers);
        return false;
    }
    if (modifiers & Qt::ControlModifier)
        return false;
    switch (key) {
        case Qt::Key_A:
            if (m_archiwumBtn->isEnabled())
                ArchiwumBtnClick();
            return true;
        case Qt::Key_C:
            BetaBtnClick();
            return true;
        case Qt::Key_K:
            KontaktyBtnClick();
            return true;
        case Qt::Key_N:
            if (m_smsBtn->isEnabled())
                SMSBtnClick();
            return true;
        // The configuration, contacts, about and support keys have no enabled check; their slots
        // guard themselves.
        case Qt::Key_O:
            KonfigBtnClick();
            return true;
        case Qt::Key_R:
            OProgramieBtnClick();
            return true;
        case Qt::Key_U:
            if (m_uzytkownicyBtn->isEnabled())
                UzytkownicyBtnClick();
            return true;
        case Qt::Key_W:
            if (m_wyslijBtn->isEnabled())
                WyslijBtnClick();
            return true;
        case Qt::Key_Z:
            if (m_zatrzymajBtn->isEnabled())
                ZatrzymajBtnClick();
            return true;
        default:
            // All other keys go to the list, which decides whether they are consumed.
            return m_list->HandleKey(key, modifiers);
    }
}

// Only key presses in widgets of this window count, and only with no popup open and a profile
// loaded. Dialogs are separate windows, so their keys pass through.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The main window sees every key first, whichever of its controls has the focus.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && !QApplication::activePopupWidget() &&
        m_context) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (handleMainKey(key->key(), key->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // m_closing makes the shutdown run only once, while Finished is emitted on every close.
    if (!m_closing) {
        m_closing = true;
        ShutDown();
        m_tray->hide();
    }
    event->accept();
    Q_EMIT Finished();
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimising hides the window into the tray, where a click brings it back; without a tray
    // the window stays on the task bar so that it can always be found again.
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (isMinimized()) {
        // Hiding is queued, so it runs after this state change has been handled.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QMetaObject::invokeMethod(this, &TMainForm::HideToTray, Qt::QueuedConnection);
    } else if (change->oldState() & Qt::WindowMinimized) {
        // Restored from the task bar: the window is shown again.
        setTrayPicture(TTrayPicture::Normal);
    }
}

// Every show resets the tray picture, and a banner that is not loaded yet is loaded now.
void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    setTrayPicture(TTrayPicture::Normal);
    if (m_context && !m_bannerLoaded)
        m_banner->Load(m_context->Configuration());
}

void TMainForm::onCommitDataRequest() {
    // The desktop session ends: everything is saved now, and the session may end.
    ShutDown(false);
    // m_closing is set after ShutDown, so closeEvent skips its own shutdown and tray hiding and
    // only emits Finished.
    m_closing = true;
    close();
}

int TMainForm::Width() const {
    // The normal geometry gives the unmaximised size, so a maximised window reports the size it
    // would restore to; until that geometry is valid, the current size is used.
    return normalGeometry().isValid() ? normalGeometry().width() : width();
}

int TMainForm::Height() const {
    return normalGeometry().isValid() ? normalGeometry().height() : height();
}

bool TMainForm::IsMaximized() const {
    return isMaximized();
}

void TMainForm::ApplyGeometry(int width, int height, bool maximized) {
    // Saved sizes below the floors are raised to them; for example 500×400 becomes 584×480.
    // Maximised is then set on top of the restored size.
    resize(qMax(width, kMinimumWidth), qMax(height, kMinimumHeight));
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

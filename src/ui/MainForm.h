#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>
#include <QStringList>

#include "engine/Sending.h"
#include "store/Configuration.h"
#include "store/ProfileContext.h"
#include "ui/Pictures.h"

class QAction;
class QSystemTrayIcon;
class QToolButton;
class TBannerArea;
class TCliCommandHost;
class TGlobalHotKey;
class TLogPane;
class TQueueList;
class TWysylacz;
class TxdataNode;
struct TBannerCheck;
struct TRunSummary;

// What the main window needs from the program around it.
struct TMainFormOptions {
    // Where the program runs; the window adds itself as the window geometry and the profile
    // selection window.
    TProfileEnvironment Environment;
    // The sender's network clients; empty = the real ones.
    TSending::TTransportFactory Transports;
    // Take the commands that kurinos-cli hands over while this program holds the profile.
    bool HostCommands = true;
};

// The main window: the toolbar, the banner panel, the painted queue list, the log pane, the
// status bar, the tray icon with its menu and the global hot key. It runs the start-up sequence
// when started and the shut-down sequence when it closes, and refuses every action that would
// disturb a send run while one is in progress.
class TMainForm : public QMainWindow, public IWindowGeometry {
    Q_OBJECT

public:
    explicit TMainForm(TMainFormOptions options, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The start-up sequence: the profile (selection window, password with its retry), the
    // load sequence, the hot key, and the window shown unless the program was started with
    // "tray". False when no profile was opened; Error() says why (empty when the user chose to
    // end the program).
    bool Start(bool startInTray, const QString& profile = QString());
    const QString& Error() const { return m_error; }

    // The shut-down sequence: stops a run, saves everything and lets go of the profile. True when
    // everything was saved (or the user chose to end anyway); false keeps the profile open.
    bool ShutDown(bool askOnFailure = true);
    // Closes this profile and opens another, as the configuration window asks. False when it
    // could not be opened: the profile before is opened again after a warning, or, when the user
    // chose to end at the password question, the window closes as at the end of the program.
    // The name is taken by value: a caller may name the profile with a text of the context that
    // closes on the way.
    bool SwitchProfile(QString name);

    TProfileContext* Context() const { return m_context.get(); }
    TQueueList* QueueList() const { return m_list; }
    TBannerArea* Banner() const { return m_banner; }
    TLogPane* LogPane() const { return m_log; }
    QSystemTrayIcon* Tray() const { return m_tray; }
    TGlobalHotKey* HotKey() const { return m_hotKey; }
    TTrayPicture TrayPictureShown() const { return m_trayPicture; }
    bool IsSending() const;

    // The toolbar's and the tray menu's actions.
    void WyslijBtnClick();
    void ZatrzymajBtnClick();
    void SMSBtnClick();
    void ArchiwumBtnClick();
    void KontaktyBtnClick();
    void UzytkownicyBtnClick();
    void KonfigBtnClick();
    void OProgramieBtnClick();
    void BetaBtnClick();
    // "&Pokaż" and "&Schowaj" of the tray menu, and the hot key's toggle.
    void ShowFromTray();
    void HideToTray();
    void ToggleByHotKey();
    // "Status wiadomości: " and the selected message's status; empty without one.
    void ShowMessageStatus();
    // Registers the hot key of the configuration (after removing the one before), or logs why
    // it cannot be.
    void RegisterHotKey();

    // IWindowGeometry
    int Width() const override;
    int Height() const override;
    bool IsMaximized() const override;
    void ApplyGeometry(int width, int height, bool maximized) override;

Q_SIGNALS:
    // The program is to end: the window was closed or "Za&kończ" chosen and everything saved.
    void Finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildToolbar();
    void buildTray();
    QToolButton* addToolButton(const QString& name, const QString& hint, TToolbarPicture picture,
                               void (TMainForm::*slot)());
    bool openProfile(const QString& requested);
    void profileOpened();
    void profileClosing();
    void applyBusy(bool busy);
    void onRunEnded(const TRunSummary& summary);
    void onBannerPage(const TBannerCheck& check);
    void setTrayPicture(TTrayPicture picture);
    void onSelectedRecord(const TxdataNode* record);
    void editRecord(TxdataNode* record);
    // The queue list's export and import commands; kcsv chooses the file form.
    void exportQueue(bool kcsv);
    void importQueue(bool kcsv);
    bool refuseWhileSending(const QString& warning) const;
    bool handleMainKey(int key, Qt::KeyboardModifiers modifiers);
    void onCommitDataRequest();
    TWysylacz* runSender() const;

    TMainFormOptions m_options;
    std::unique_ptr<TProfileContext> m_context;
    std::unique_ptr<TCliCommandHost> m_host;
    TBannerArea* m_banner = nullptr;
    // Set once a banner page has come back since the profile was opened.
    bool m_bannerLoaded = false;
    TQueueList* m_list = nullptr;
    TLogPane* m_log = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    TGlobalHotKey* m_hotKey = nullptr;
    QToolButton* m_wyslijBtn = nullptr;
    QToolButton* m_zatrzymajBtn = nullptr;
    QToolButton* m_smsBtn = nullptr;
    QToolButton* m_archiwumBtn = nullptr;
    QToolButton* m_uzytkownicyBtn = nullptr;
    QToolButton* m_konfigBtn = nullptr;
    QAction* m_trayWyslij = nullptr;
    QAction* m_trayZatrzymaj = nullptr;
    TTrayPicture m_trayPicture = TTrayPicture::Normal;
    QString m_error;
    bool m_shutDown = false;
    bool m_closing = false;
};

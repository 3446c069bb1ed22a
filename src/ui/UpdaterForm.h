#pragma once

#include <memory>

#include <QDialog>
#include <QList>

#include "services/Updater.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TMainForm;
class TProfileContext;
class THttpClient;
struct THttpResponse;

// Why the updater was started: a version check (start-up, after a send run) stays silent when
// nothing is new; the user's own request and the broken-file question show the outcome.
enum class TUpdaterStart { UserRequest, CheckAtStart, CheckAfterRun, BrokenFile };

// Starts the updater as a modal window over the main window (one at a time). After a finished
// install it asks for a restart and closes the main window, whose shut-down sequence runs first.
void RunUpdater(TMainForm& main, TUpdaterStart reason);

// The updater window: asks the vendor's server for its signed file list, offers what differs
// from the program directory, downloads the package and installs it.
class TUpdaterForm : public QDialog {
    Q_OBJECT
public:
    TUpdaterForm(TProfileContext& context, QWidget* parent = nullptr);
    ~TUpdaterForm() override;

    // Sends the list request.
    void Begin();
    // The install finished: the program is to restart.
    bool Installed() const { return m_installed; }

private:
    void ZmianyBtnClick();
    void ListaBtnClick();
    void PobierzBtnClick();
    void AnulujBtnClick();
    void onListDone(const THttpResponse& response);
    void onPackageDone(const THttpResponse& response);
    void install();
    void addLine(const QString& text);
    void get(const QString& url);

    TProfileContext& m_context;
    QString m_server;
    QString m_programDir;
    QString m_programFile;
    QPlainTextEdit* m_memo = nullptr;
    QPushButton* m_zmianyBtn = nullptr;
    QPushButton* m_listaBtn = nullptr;
    QPushButton* m_pobierzBtn = nullptr;
    QPushButton* m_anulujBtn = nullptr;
    QProgressBar* m_progress = nullptr;
    std::unique_ptr<THttpClient> m_http;
    QList<TPlik> m_files;
    bool m_downloading = false;
    bool m_installed = false;
};

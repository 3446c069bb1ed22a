/*
 * Drives a two-step program update in one dialog. Begin requests the update list from the
 * configured vendor server, and onListDone parses it with the configured vendor key. After the
 * user clicks Pobierz, one package request fetches every needed file; onPackageDone saves the
 * package as update.zip in the program directory, and install unpacks it. A single THttpClient
 * serves both requests, and m_downloading decides which handler gets its Done signal. RunUpdater
 * guards against reentry and missing settings, runs the dialog modally and, after a successful
 * install, queues closing the main window so that the requested restart follows the shutdown.
 */
#include "ui/UpdaterForm.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/HttpClient.h"
#include "store/Configuration.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "ui/MainForm.h"

namespace {

// Sent with both requests through get.
const QString kUserAgent = QStringLiteral("Mozilla/4.0 (compatible; Kurinos R2)");

QString ServerSetting(TProfileContext& context) {
    return context.Configuration().ConfigString(QStringLiteral("SerwerProducenta")).trimmed();
}

// Automatic checks stay quiet: for these two reasons RunUpdater skips its message boxes, and a
// missing vendor key ends the check with only a log line.
bool Silent(TUpdaterStart reason) {
    return reason == TUpdaterStart::CheckAtStart || reason == TUpdaterStart::CheckAfterRun;
}

}  // namespace

TUpdaterForm::TUpdaterForm(TProfileContext& context, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_server(ServerSetting(context)),
      m_programDir(context.Environment().ProgramDir),
      m_programFile(context.Environment().ProgramFile),
      m_http(std::make_unique<THttpClient>()) {
    setObjectName(QStringLiteral("UpdaterForm"));
    setWindowTitle(QStringLiteral("Kurinos R2 - Aktualizacja programu"));
    resize(460, 300);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("InfoMemo"));
    m_memo->setReadOnly(true);
    // Auto-default is off so that none of these buttons becomes the default button when focused,
    // and Enter does not press it.
    const auto button = [this](const char* name, const QString& text) {
        auto* btn = new QPushButton(text, this);
        btn->setObjectName(QString::fromLatin1(name));
        btn->setAutoDefault(false);
        return btn;
    };
    m_zmianyBtn = button("ZmianyBtn", QStringLiteral("Przejrzyj zmiany.."));
    m_listaBtn = button("ListaBtn", QStringLiteral("Lista plików"));
    m_pobierzBtn = button("PobierzBtn", QStringLiteral("Pobierz"));
    m_anulujBtn = button("AnulujBtn", QStringLiteral("&Anuluj"));
    // Listing and downloading stay off until onListDone has a non-empty file list.
    m_listaBtn->setEnabled(false);
    m_pobierzBtn->setEnabled(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PostepBar"));
    m_progress->setTextVisible(false);
    m_progress->setValue(0);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_zmianyBtn);
    buttons->addStretch();
    buttons->addWidget(m_listaBtn);
    buttons->addWidget(m_pobierzBtn);
    buttons->addWidget(m_anulujBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_memo, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_progress);

    connect(m_zmianyBtn, &QPushButton::clicked, this, &TUpdaterForm::ZmianyBtnClick);
    connect(m_listaBtn, &QPushButton::clicked, this, &TUpdaterForm::ListaBtnClick);
    connect(m_pobierzBtn, &QPushButton::clicked, this, &TUpdaterForm::PobierzBtnClick);
    connect(m_anulujBtn, &QPushButton::clicked, this, &TUpdaterForm::AnulujBtnClick);
    // Both requests end in Done. m_downloading, which is set only in PobierzBtnClick, routes the
    // second response to onPackageDone.
    connect(m_http.get(), &THttpClient::Done, this, [this](const THttpResponse& response) {
        if (m_downloading)
            onPackageDone(response);
        else
            onListDone(response);
    });

    const TKonfiguracja& config = context.Configuration();
    TProxySettings proxy;
    // With "Proxy" off, default TProxySettings are passed whatever the proxy fields hold.
    if (config.ConfigBool(QStringLiteral("Proxy"))) {
        proxy.Host = config.ConfigString(QStringLiteral("ProxyHost"));
        proxy.Port = config.ConfigString(QStringLiteral("ProxyPort"));
        proxy.User = config.ConfigString(QStringLiteral("ProxyUser"));
        proxy.Password = config.ConfigString(QStringLiteral("ProxyPass"));
    }
    m_http->SetProxy(proxy);
}

TUpdaterForm::~TUpdaterForm() {
    // Disconnected before Abort, so a Done emitted by the abort cannot reach the handlers of a
    // dialog being destroyed.
    m_http->disconnect(this);
    m_http->Abort();
}

void TUpdaterForm::Begin() {
    addLine(QStringLiteral("Pobieranie listy plików.."));
    get(UpdateListUrl(m_server));
}

void TUpdaterForm::get(const QString& url) {
    THttpRequest request;
    request.Method = "GET";
    request.Url = url;
    request.UserAgent = kUserAgent;
    m_http->Start(request);
}

void TUpdaterForm::addLine(const QString& text) {
    m_memo->appendPlainText(text);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

void TUpdaterForm::onListDone(const THttpResponse& response) {
    // An aborted request comes from Anuluj or the destructor, and in both cases the dialog is
    // already closing, so this ends silently.
    if (response.Error == TTransportError::Aborted)
        return;
    if (response.Error != TTransportError::None) {
        addLine(QStringLiteral("Nie można połączyć z serwerem!"));
        return;
    }
    addLine(QStringLiteral("Porównywanie wersji.."));
    const TUpdateList list = ParseUpdateList(
        response.Body, m_context.Configuration().ConfigString(QStringLiteral("KluczProducenta")),
        m_programDir);
    if (list.Status != TUpdateListStatus::Ok) {
        addLine(QStringLiteral("Wystąpił błąd w czasie aktualizacji!"));
        // A body that is not an update list gets only the generic line; other refusals also print
        // the text of UpdateListRefusal.
        if (list.Status != TUpdateListStatus::NotList)
            addLine(UpdateListRefusal(list));
        return;
    }
    // When FilesToFetch leaves nothing to download, the dialog closes accepted without asking, and
    // Installed stays false.
    m_files = FilesToFetch(list.Files);
    if (m_files.isEmpty()) {
        accept();
        return;
    }
    // Sizes are summed in qint64 and shown through KilobytesRounded as the unpacked size.
    qint64 total = 0;
    for (const TPlik& plik : m_files)
        total += plik.Rozmiar;
    addLine(QStringLiteral("\nDostępna aktualizacja: %1 plików,\nObjętość po rozpakowaniu: %2 kB "
                           "(kompresja ~ 50%).\n")
                .arg(m_files.size())
                .arg(KilobytesRounded(total)));
    addLine(QStringLiteral("Kliknij \"Pobierz\" aby uaktualnić program"));
    addLine(QStringLiteral("Kliknij \"Anuluj\" by zakończyć aktualizację"));
    m_pobierzBtn->setEnabled(true);
    m_listaBtn->setEnabled(true);
}

void TUpdaterForm::ZmianyBtnClick() {
    if (!m_server.isEmpty())
        QDesktopServices::openUrl(QUrl(ChangelogUrl(m_server)));
}

void TUpdaterForm::ListaBtnClick() {
    addLine(QStringLiteral("Lista nowych plików:"));
    for (const TPlik& plik : m_files)
        addLine(QStringLiteral("- ") + QFileInfo(plik.Sciezka).fileName());
}

void TUpdaterForm::PobierzBtnClick() {
    m_pobierzBtn->setEnabled(false);
    m_listaBtn->setEnabled(false);
    // Any update.zip left over from an earlier run is removed before the download; removing a file
    // that is not there just returns false.
    QFile::remove(QDir(m_programDir).filePath(QStringLiteral("update.zip")));
    addLine(QStringLiteral("Pobieranie plików.. "));
    // Set before get, so the response's Done goes to onPackageDone.
    m_downloading = true;
    get(UpdatePackageUrl(m_server, m_files));
}

void TUpdaterForm::AnulujBtnClick() {
    // Abort makes onListDone or onPackageDone see Aborted and return; reject then closes the
    // dialog with Installed still false.
    m_http->Abort();
    reject();
}

void TUpdaterForm::onPackageDone(const THttpResponse& response) {
    if (response.Error == TTransportError::Aborted)
        return;
    if (response.Error != TTransportError::None) {
        addLine(QStringLiteral("Nie można połączyć z serwerem! Ponów aktualizację póżniej.."));
        return;
    }
    // The whole body is in memory by now: the size announced is the size received.
    addLine(QStringLiteral(".. łącznie %1 kB").arg(KilobytesRounded(response.Body.size())));
    // The bar shows no progress during the download and jumps to full once the body arrives. The
    // maximum is at least 1 because a QProgressBar with equal minimum and maximum shows a busy
    // indicator.
    m_progress->setMaximum(int(qMax<qsizetype>(1, response.Body.size())));
    m_progress->setValue(m_progress->maximum());

    // QSaveFile writes to a temporary file and replaces update.zip only on commit, so a failed
    // write leaves no partial package under that name.
    QSaveFile zip(QDir(m_programDir).filePath(QStringLiteral("update.zip")));
    if (!zip.open(QIODevice::WriteOnly) || zip.write(response.Body) != response.Body.size() ||
        !zip.commit()) {
        addLine(QStringLiteral("Wystąpił błąd w czasie aktualizacji!"));
        MyMessage(QStringLiteral("Nie można zapisać pliku update.zip w katalogu programu: %1")
                      .arg(zip.errorString()),
                  QStringLiteral("Błąd"));
        return;
    }
    install();
}

void TUpdaterForm::install() {
    // Moving and Unpacking failures tell the user to unpack update.zip by hand. Every other
    // failure names the mismatching entry, or update.zip when no entry is given, and says the
    // program was left unchanged.
    const TInstallResult result =
        InstallUpdatePackage(QDir(m_programDir).filePath(QStringLiteral("update.zip")), m_files,
                             m_programDir, m_programFile);
    if (!result.Ok) {
        addLine(QStringLiteral("Wystąpił błąd w czasie aktualizacji!"));
        QString text;
        switch (result.Failure) {
            case TInstallFailure::Moving:
                text = QStringLiteral(
                    "Wystąpił błąd w czasie kopiowania pliku. Aby dokończyc aktualizację, rozpakuj "
                    "ręcznie plik update.zip, do głównego katalogu Kurinosa lub ponow "
                    "aktualizację.");
                break;
            case TInstallFailure::Unpacking:
                text = QStringLiteral(
                    "Wystąpił błąd w czasie rozpakowywania pliku. Aby dokończyc aktualizację, "
                    "rozpakuj ręcznie plik update.zip, do głównego katalogu Kurinosa lub ponow "
                    "aktualizację.");
                break;
            default:
                text =
                    QStringLiteral(
                        "Pobrany pakiet nie zgadza się z podpisaną listą plików (%1). Aktualizacja "
                        "nie została zainstalowana, program pozostał bez zmian.")
                        .arg(result.Entry.isEmpty() ? QStringLiteral("update.zip") : result.Entry);
                break;
        }
        addLine(text);
        MyMessage(text, QStringLiteral("Błąd"));
        return;
    }
    // RunUpdater reads this through Installed after the modal loop ends.
    m_installed = true;
    MyWarning(
        QStringLiteral("Zakończono aktualizację. Kliknij OK aby ponownie uruchomić program!"));
    // The restart is only requested here, for after exit. It uses the program file path and the
    // current arguments without the program name.
    RequestRestartAfterExit(TRestartRequest{ProgramFilePath(m_programDir, m_programFile),
                                            QCoreApplication::arguments().mid(1)});
    accept();
}

void RunUpdater(TMainForm& main, TUpdaterStart reason) {
    // Function-level flag: any call made while the modal dialog runs returns at once.
    static bool running = false;
    TProfileContext* context = main.Context();
    if (running || !context)
        return;
    const TProfileEnvironment& env = context->Environment();
    if (ServerSetting(*context).isEmpty()) {
        // Nothing goes to the vendor without a server set.
        if (!Silent(reason)) {
            MyMessage(QStringLiteral("Nie ustawiono serwera aktualizacji (SerwerProducenta)."),
                      QStringLiteral("Informacja"));
        }
        return;
    }
    if (!CanUpdateProgramDir(env.ProgramDir, env.ProgramFile)) {
        if (!Silent(reason)) {
            MyMessage(QStringLiteral("Program jest zainstalowany w katalogach systemowych: "
                                     "aktualizacje przychodzą przez menedżer pakietów systemu."),
                      QStringLiteral("Informacja"));
        }
        return;
    }
    // Without a vendor key, a silent check is skipped with only a log line; a manual start goes on
    // regardless.
    if (Silent(reason) &&
        context->Configuration().ConfigString(QStringLiteral("KluczProducenta")).isEmpty()) {
        LogMessage(
            QStringLiteral("Sprawdzanie wersji pominięte: nie ustawiono klucza producenta "
                           "(KluczProducenta), więc żadnej aktualizacji nie można "
                           "zainstalować."));
        return;
    }
    running = true;
    bool installed = false;
    {
        TUpdaterForm form(*context, &main);
        form.Begin();
        form.exec();
        installed = form.Installed();
    }
    // The queued close runs only once control is back in the event loop, after this call has
    // returned.
    running = false;
    // The restart waits for the end of the shut-down sequence, which closing starts.
    if (installed)
        QMetaObject::invokeMethod(&main, &QWidget::close, Qt::QueuedConnection);
}

/*
 * Shows and edits the open profile's settings on a page of the configuration window, and lists the
 * profiles under the profile root. Each action reads the open profile from the main window through
 * context() and does nothing when there is none. loadControls fills the controls from the profile
 * when the page is built. The auto-login and encryption check boxes write straight into the
 * profile's objects, while the directory choice is stored only by ZapiszBtnClick. Switching
 * profiles goes through the main window, and the page then asks for its window to close, because
 * what it shows belonged to the old profile.
 */
#include "ui/ProfilePage.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QUrl>

#include "store/DataFiles.h"
#include "store/ProfileContext.h"
#include "store/ProfileManager.h"
#include "store/Prompts.h"
#include "ui/MainForm.h"
#include "ui_ProfilePage.h"

namespace {

// Shared by the export and import dialogs, so both offer only .zip archives.
const QString kArchiveFilter = QStringLiteral("Plik profilu programu Kurinos R2 (*.zip)");

}  // namespace

TProfilePage::TProfilePage(TMainForm& main, QWidget* parent)
    : QWidget(parent), m_main(main), m_ui(std::make_unique<Ui::TProfilePage>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("ProfilePage"));
    m_ui->KatalogPomocLabel->setText(
        QStringLiteral("Ścieżkę możesz również rozpocząć od:\n. - katalog programu\n.. - katalog "
                       "z danymi aplikacji"));

    // The switch command lives in the list's context menu: with ActionsContextMenu the list shows
    // the actions added to it when right-clicked.
    m_przelaczItem = new QAction(QStringLiteral("Przełącz na ten profil"), m_ui->ProfileList);
    m_przelaczItem->setObjectName(QStringLiteral("PrzelaczItem"));
    m_ui->ProfileList->addAction(m_przelaczItem);
    m_ui->ProfileList->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_przelaczItem, &QAction::triggered, this, &TProfilePage::PrzelaczItemClick);
    // Enabled only while a profile is selected; PrzelaczItemClick still checks the name itself.
    connect(m_ui->ProfileList, &QListWidget::itemSelectionChanged, this,
            [this] { m_przelaczItem->setEnabled(!selectedProfile().isEmpty()); });

    connect(m_ui->DodajBtn, &QPushButton::clicked, this, &TProfilePage::DodajBtnClick);
    connect(m_ui->AutoLoginCheckBox, &QCheckBox::clicked, this,
            &TProfilePage::AutoLoginCheckBoxClick);
    connect(m_ui->OtworzKatalogBtn, &QPushButton::clicked, this,
            &TProfilePage::OtworzKatalogBtnClick);
    connect(m_ui->ZmienHasloBtn, &QPushButton::clicked, this, &TProfilePage::ZmienHasloBtnClick);
    connect(m_ui->SzyfrujCheckBox, &QCheckBox::clicked, this, &TProfilePage::SzyfrujCheckBoxClick);
    // Both radios call the same slot on toggled. It reads the radio's state rather than the
    // signal's argument, so either signal firing gives the same result.
    connect(m_ui->DomyslnyRadio, &QRadioButton::toggled, this, &TProfilePage::KatalogRadioClick);
    connect(m_ui->UzytkownikaRadio, &QRadioButton::toggled, this, &TProfilePage::KatalogRadioClick);
    connect(m_ui->ZapiszBtn, &QPushButton::clicked, this, &TProfilePage::ZapiszBtnClick);
    connect(m_ui->EksportujBtn, &QPushButton::clicked, this, &TProfilePage::EksportujBtnClick);
    connect(m_ui->ImportujBtn, &QPushButton::clicked, this, &TProfilePage::ImportujBtnClick);

    loadControls();
}

TProfilePage::~TProfilePage() = default;

TProfileContext* TProfilePage::context() const {
    return m_main.Context();
}

void TProfilePage::loadControls() {
    TProfileContext* profile = context();
    // Without an open profile the whole page is disabled, and its controls keep the values the
    // form file gave them.
    setEnabled(profile != nullptr);
    if (!profile)
        return;
    const TProfilKonfig& konfig = profile->ProfilKonfig();
    m_ui->KatalogEdit->setText(konfig.Katalog);
    // An empty Katalog selects the default-directory radio; any text selects the user-directory
    // one and shows that text.
    if (konfig.Katalog.isEmpty())
        m_ui->DomyslnyRadio->setChecked(true);
    else
        m_ui->UzytkownikaRadio->setChecked(true);
    // Called directly because setChecked emits toggled only on a change; a radio that was already
    // checked would otherwise leave the path edit's enabled state unset.
    KatalogRadioClick();
    m_ui->SzyfrujCheckBox->setChecked(profile->Index().Szyfruj());
    m_ui->AutoLoginCheckBox->setChecked(konfig.AutoLogin);
    const QString name = profile->Paths().ProfileName;
    m_ui->NazwaEdit->setText(name);
    m_ui->AktualnyLabel->setText(QStringLiteral("Aktualny profil: ") + name);
    fillProfileList();
}

void TProfilePage::fillProfileList() {
    QListWidget* list = m_ui->ProfileList;
    list->clear();
    TProfileContext* profile = context();
    if (!profile)
        return;
    // Reselects the open profile by exact name. If that name is not among the listed entries,
    // nothing is selected and the switch action is disabled.
    list->addItems(ListProfiles(profile->Paths().ProfileRoot));
    const QList<QListWidgetItem*> current =
        list->findItems(profile->Paths().ProfileName, Qt::MatchExactly);
    if (!current.isEmpty())
        list->setCurrentItem(current.front());
    m_przelaczItem->setEnabled(!selectedProfile().isEmpty());
}

QString TProfilePage::selectedProfile() const {
    const QList<QListWidgetItem*> selected = m_ui->ProfileList->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text();
}

void TProfilePage::DodajBtnClick() {
    if (TProfileContext* profile = context()) {
        // The new profile's name comes from the name field, which loadControls filled with the
        // open profile's name until the user edits it.
        AddProfile(profile->Paths(), m_ui->NazwaEdit->text());
        fillProfileList();
    }
}

void TProfilePage::PrzelaczItemClick() {
    const QString name = selectedProfile();
    if (name.isEmpty() || !context())
        return;
    // The main window closes this profile and opens the chosen one; what this page showed
    // belonged to the old one, so the configuration window goes.
    m_main.SwitchProfile(name);
    // Emitted whatever SwitchProfile returned: on failure the main window has either reopened the
    // earlier profile or closed, and either way the page no longer matches.
    Q_EMIT CloseRequested();
}

void TProfilePage::AutoLoginCheckBoxClick() {
    if (TProfileContext* profile = context())
        profile->ProfilKonfig().AutoLogin = m_ui->AutoLoginCheckBox->isChecked();
}

void TProfilePage::OtworzKatalogBtnClick() {
    if (TProfileContext* profile = context())
        QDesktopServices::openUrl(QUrl::fromLocalFile(profile->Paths().ProfileRoot));
}

void TProfilePage::ZmienHasloBtnClick() {
    if (TProfileContext* profile = context())
        ChangeProfilePassword(profile->Index(), profile->Paths().ProfileName);
}

void TProfilePage::SzyfrujCheckBoxClick() {
    if (TProfileContext* profile = context())
        profile->Index().SetSzyfruj(m_ui->SzyfrujCheckBox->isChecked());
}

void TProfilePage::KatalogRadioClick() {
    // The path edit is usable only with the user-directory radio. Its text is kept either way, and
    // ZapiszBtnClick passes it together with the default radio's state.
    m_ui->KatalogEdit->setEnabled(m_ui->UzytkownikaRadio->isChecked());
}

void TProfilePage::ZapiszBtnClick() {
    TProfileContext* profile = context();
    if (!profile)
        return;
    const TProfilePaths& paths = profile->Paths();
    // Passes the default radio's state, the typed path, and the program and application-data
    // directories, which the help label offers as the "." and ".." starts of a path.
    StoreProfileRoot(profile->ProfilKonfig(), m_ui->DomyslnyRadio->isChecked(),
                     m_ui->KatalogEdit->text(), paths.ProgramDir, paths.AppDataDir);
}

QString TProfilePage::chooseArchive(bool forSaving) {
    // Qt's own dialog rather than the desktop's, so that it looks the same everywhere.
    QFileDialog dialog(
        this, forSaving ? QStringLiteral("Eksportuj profil") : QStringLiteral("Importuj profil"));
    dialog.setObjectName(forSaving ? QStringLiteral("EksportDialog")
                                   : QStringLiteral("ImportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(kArchiveFilter);
    dialog.setDirectory(QDir::homePath());
    if (forSaving) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Appends .zip when the typed name has none, so the saved archive matches the filter.
        dialog.setDefaultSuffix(QStringLiteral("zip"));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // A cancel, or no file selected, gives an empty text, and both callers stop on an empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

void TProfilePage::EksportujBtnClick() {
    if (!context())
        return;
    const QString archive = chooseArchive(true);
    if (archive.isEmpty())
        return;
    const QString password = AskExportPassword();
    // The files as they are on disk now: settings changed in the open configuration window
    // reach the file only when it closes.
    if (TProfileContext* profile = context())
        ExportProfile(profile->Paths().ProfileDir, archive, password);
}

void TProfilePage::ImportujBtnClick() {
    if (!context())
        return;
    const QString archive = chooseArchive(false);
    if (archive.isEmpty())
        return;
    const TMyInputResult answer = MyInputBox(
        QStringLiteral("Import profilu"),
        QStringLiteral("Podaj nazwę profilu do jakiego rozpakować archiwum. Jeżeli podasz nazwę "
                       "istnijącego profilu to zostanie on zastąpiony importowanym."),
        QString(), {}, {}, false, true);
    // "Anuluj" counts as no name, which the import refuses with its message.
    const QString name = answer.IsOk() ? answer.Text : QString();
    if (TProfileContext* profile = context())
        ImportProfile(profile->Paths().ProfileRoot, archive, name);
    // The list is refilled whatever the import did, so a newly created or replaced profile shows
    // at once; without an open profile it is simply cleared.
    fillProfileList();
}

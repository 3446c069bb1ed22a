#include "ui/ImportForm.h"

#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>

#include "messages/ContactReaders.h"
#include "messages/Contacts.h"
#include "messages/ImportContacts.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "ui/models/ContactItemDelegate.h"
#include "ui_ImportForm.h"

namespace {

// "description|pattern" as a name filter of a file dialog: "description (pattern)", unless the
// description shows its pattern already.
QString DialogFilter(const QString& filter) {
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    const QString description = filter.left(bar);
    const QString pattern = filter.mid(bar + 1);
    if (description.endsWith(u')') && description.contains(u'('))
        return description;
    return description + QStringLiteral(" (") + pattern + u')';
}

}  // namespace

TImportForm::TImportForm(TProfileContext& context, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TImportForm>()),
      m_context(context),
      m_contacts(*context.Contacts()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(241, 126);

    QPalette grey = m_ui->ZrodloCombo->palette();
    grey.setColor(QPalette::Base, ContactListBackground());
    m_ui->ZrodloCombo->setPalette(grey);
    for (const TContactSourceInfo& source : ContactSources())
        m_ui->ZrodloCombo->addItem(source.Name);
    // A typed source must match exactly: completion keeps to the letter case typed.
    m_ui->ZrodloCombo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    // Nothing is chosen at first: the user picks a source or types one.
    m_ui->ZrodloCombo->setCurrentIndex(-1);
    m_ui->ZrodloCombo->lineEdit()->clear();

    m_ui->OKBtn->setAutoDefault(false);
    m_ui->AnulujBtn->setAutoDefault(false);
    connect(m_ui->OKBtn, &QPushButton::clicked, this, &TImportForm::OKBtnClick);
    connect(m_ui->AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TImportForm::~TImportForm() = default;

QString TImportForm::chooseFile(const char* objectName, const QString& title,
                                const QString& directory, const QString& fileName,
                                const QString& extension, const QString& filter) {
    QFileDialog dialog(this, title, directory, DialogFilter(filter));
    dialog.setObjectName(QLatin1String(objectName));
    // Our own dialog, so that it looks and behaves the same everywhere (and tests can fill it).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(extension);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void TImportForm::OKBtnClick() {
    const TContactSourceInfo* source = FindContactSource(m_ui->ZrodloCombo->currentText());
    if (!source) {
        MyWarning(UnknownContactSourceText());
        return;
    }
    TContactImportOptions options;
    options.Groups = m_ui->GrupyCheckbox->isChecked();
    options.Overwrite = m_ui->NadpisujCheckbox->isChecked();

    const QString path =
        chooseFile("ZrodloDialog", source->DialogTitle, m_context.Environment().ProgramDir,
                   source->FileName, source->Extension, source->Filter);
    if (path.isEmpty())
        return;
    QString groupsPath;
    if (source->HasGroupsFile() && options.Groups) {
        // The groups file usually lies beside the contacts file.
        groupsPath =
            chooseFile("GrupyDialog", source->GroupsDialogTitle, QFileInfo(path).absolutePath(),
                       source->GroupsFileName, source->GroupsExtension, source->GroupsFilter);
        if (groupsPath.isEmpty())
            return;
    }
    // A failure has been shown; the window stays for another try.
    if (ImportContacts(m_contacts, source->Source, path, groupsPath, options).Ok)
        accept();
}

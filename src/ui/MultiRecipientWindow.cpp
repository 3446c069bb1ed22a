/*
 * Runs the many-recipients dialog. The combo box picks a source, and choiceChanged fills the
 * checkable list model with that source's children, or with nothing for the number file. okClick
 * then turns the checked entries, or a chosen text file, into m_recipients before accepting.
 * Choose builds the dialog on the stack, runs it modally and copies Recipients() out only after
 * OK. The model holds pointers into the address book, so the address book's deletion and
 * group-change signals keep it in step while the dialog is open.
 */
#include "ui/MultiRecipientWindow.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include "messages/Contacts.h"
#include "ui/SeveralAccountsWindow.h"
#include "ui/models/NodeListModel.h"
#include "ui_MultiRecipientWindow.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// The order matches the three combo items added in the constructor, so a combo index compares
// directly with these values; index -1 (nothing chosen) matches none of them.
enum TChoice { Contacts, Groups, NumberFile };

}  // namespace

TDoWieluForm::TDoWieluForm(TContacts& contacts, QWidget* parent)
    : QDialog(parent), m_contacts(contacts), m_ui(std::make_unique<Ui::TDoWieluForm>()) {
    m_ui->setupUi(this);
    m_model = new TNodeListModel(this);
    m_model->SetCheckable(true);
    m_ui->AdresaciList->setModel(m_model);
    AddCheckListMenu(m_ui->AdresaciList, m_model);
    m_ui->AdresaciCombo->addItems({QStringLiteral("Wyślij do wybranych kontaktów"),
                                   QStringLiteral("Wyślij do wybranych grup"),
                                   QStringLiteral("Wyślij na numery z pliku tekstowego..")});
    // With no source chosen the list stays empty, and OK falls to the switch's default branch,
    // accepting with an empty recipient list.
    m_ui->AdresaciCombo->setCurrentIndex(-1);
    connect(m_ui->AdresaciCombo, &QComboBox::currentIndexChanged, this,
            &TDoWieluForm::choiceChanged);
    connect(m_model, &TNodeListModel::CheckedCountChanged, this, [this] { updateStatus(); });
    connect(m_ui->OkBtn, &QPushButton::clicked, this, &TDoWieluForm::okClick);
    connect(m_ui->AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The list points into the address book: a contact or group freed meanwhile leaves it.
    connect(&m_contacts, &TContacts::ContactDeleted, this,
            [this](TxdataNode* contact) { m_model->Remove(contact); });
    // The list is rebuilt from the current source, so every entry is reloaded as choiceChanged
    // creates it, with false as its third field.
    connect(&m_contacts, &TContacts::GroupsChanged, this,
            [this] { choiceChanged(m_ui->AdresaciCombo->currentIndex()); });
    updateStatus();
}

TDoWieluForm::~TDoWieluForm() = default;

bool TDoWieluForm::Choose(TContacts& contacts, std::vector<TComposeRecipient>* recipients,
                          QWidget* parent) {
    TDoWieluForm window(contacts, parent);
    if (window.exec() != QDialog::Accepted)
        return false;
    *recipients = window.Recipients();
    return true;
}

void TDoWieluForm::choiceChanged(int choice) {
    std::vector<TNodeListModel::TEntry> entries;
    // Only the contacts and groups choices have a root; the number file choice and -1 leave the
    // list empty.
    const TxdataNode* root = choice == Contacts ? m_contacts.ContactsRoot()
                             : choice == Groups ? m_contacts.GroupsRoot()
                                                : nullptr;
    if (root) {
        entries.reserve(size_t(root->ChildCount()));
        for (const auto& node : root->Children())
            entries.push_back({node.get(), node->GetValue(QStringLiteral("Nazwa")), false});
    }
    m_model->Reset(std::move(entries));
    updateStatus();
}

void TDoWieluForm::updateStatus() {
    // For the number file there is nothing to check, so the label asks for OK; otherwise it shows
    // the model's count, e.g. "Zaznaczono: 3".
    m_ui->StatusLabel->setText(m_ui->AdresaciCombo->currentIndex() == NumberFile
                                   ? QStringLiteral("Kliknij OK aby wczytać numery z pliku")
                                   : QStringLiteral("Zaznaczono: ") +
                                         QString::number(m_model->CheckedCount()));
}

void TDoWieluForm::okClick() {
    // Cleared first; if the file dialog is then cancelled, the window stays open with the list
    // empty.
    m_recipients.clear();
    auto add = [this](const TxdataNode* contact) {
        AddRecipient(m_recipients, contact->GetValue(QStringLiteral("Kraj")),
                     contact->GetValue(QStringLiteral("Numer")));
    };
    switch (m_ui->AdresaciCombo->currentIndex()) {
        case Contacts:
            for (const TxdataNode* contact : m_model->Checked())
                add(contact);
            break;
        case Groups:
            // Each checked group's contacts are looked up by the group's Nazwa value, and each one
            // is added through the same lambda as a checked contact.
            for (const TxdataNode* group : m_model->Checked()) {
                for (const TxdataNode* contact :
                     m_contacts.ContactsInGroup(group->GetValue(QStringLiteral("Nazwa")))) {
                    add(contact);
                }
            }
            break;
        case NumberFile: {
            const QString path = QFileDialog::getOpenFileName(
                this, QString(), QString(), QStringLiteral("Plik tekstowy (*.txt)"));
            // A cancelled file dialog returns before accept(), so the window stays open for
            // another choice.
            if (path.isEmpty())
                return;
            QFile file(path);
            // A file that cannot be opened leaves m_recipients empty, yet the window still closes
            // as accepted. An opened file is decoded from CP-1250 before the numbers are read.
            if (file.open(QIODevice::ReadOnly))
                m_recipients = RecipientsFromNumberFile(Cp1250::Decode(file.readAll()));
            break;
        }
        default:
            break;
    }
    accept();
}

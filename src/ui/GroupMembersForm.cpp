/*
 * A modal dialog that lists every contact of the address book with a check box and pre-ticks those
 * for which TContacts::InGroup is true for the named group. A label shows how many are ticked and
 * follows every tick change. Assign builds the dialog on the stack and runs it. ZmienBtnClick
 * compares each row's tick with the contact's current membership, changes only the rows that
 * differ, notifies the contacts store once per changed contact and then accepts. Cancel rejects
 * without touching any contact.
 */
#include "ui/GroupMembersForm.h"

#include "messages/Contacts.h"
#include "ui/models/ContactListModel.h"
#include "ui_GroupMembersForm.h"
#include "xml/XmlNode.h"

TPrzypiszKDoGForm::TPrzypiszKDoGForm(TContacts& contacts, const QString& groupName, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TPrzypiszKDoGForm>()),
      m_contacts(contacts),
      m_group(groupName) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_ui->GrupaLabel->setText(QStringLiteral("Przypisywanie kontaktów do grupy\r\n") + groupName +
                              u':');
    m_model = new TContactListModel(contacts, this);
    m_model->SetCheckable(true);
    // With a null root, no contact is pre-ticked, but the model is still installed below.
    if (const TxdataNode* root = contacts.ContactsRoot()) {
        for (const auto& contact : root->Children()) {
            if (TContacts::InGroup(contact.get(), groupName))
                m_model->SetChecked(contact.get(), true);
        }
    }
    m_ui->KontaktyCheckListBox->setModel(m_model);
    // Ticks set above happen before this connection exists, so the explicit showCount call at the
    // end is what shows their count.
    connect(m_model, &TContactListModel::CheckedChanged, this, &TPrzypiszKDoGForm::showCount);
    connect(m_ui->ZmienBtn, &QPushButton::clicked, this, &TPrzypiszKDoGForm::ZmienBtnClick);
    connect(m_ui->AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    showCount();
}

TPrzypiszKDoGForm::~TPrzypiszKDoGForm() = default;

// An empty name returns false before any window is built; otherwise the result is true only when
// ZmienBtnClick reached accept.
bool TPrzypiszKDoGForm::Assign(TContacts& contacts, const QString& groupName, QWidget* parent) {
    if (groupName.isEmpty())
        return false;
    TPrzypiszKDoGForm form(contacts, groupName, parent);
    return form.exec() == QDialog::Accepted;
}

void TPrzypiszKDoGForm::showCount() {
    m_ui->PrzypisanychLabel->setText(QStringLiteral("Przypisanych kontaktów: ") +
                                     QString::number(m_model->CheckedCount()));
}

void TPrzypiszKDoGForm::ZmienBtnClick() {
    // If the group cannot be found, no contact changes, yet the dialog still accepts and Assign
    // returns true.
    if (const TxdataNode* group = m_contacts.FindGroup(m_group)) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            TxdataNode* contact = m_model->Contact(row);
            const bool member = TContacts::InGroup(contact, m_group);
            const bool checked = m_model->IsChecked(contact);
            // Rows whose tick already matches membership are skipped, so confirming without
            // changes notifies no one. Example: a member left unticked goes to RemoveFromGroup; a
            // non-member ticked goes to AddToGroup.
            if (member == checked)
                continue;
            if (checked)
                TContacts::AddToGroup(contact, group);
            else
                TContacts::RemoveFromGroup(contact, group);
            m_contacts.NotifyContactChanged(contact);
        }
    }
    accept();
}

/*
 * Builds a modal dialog that lists one gateway's accounts as checkable rows in a TNodeListModel,
 * with a context menu to check or uncheck them all and a status label counting the checked rows.
 * The constructor fills the model once from the account book. CheckedAccounts reads the checked
 * nodes back and maps each to its value under the book's key field. ChooseAccounts wraps it all:
 * it skips the dialog for a null gateway or one with no accounts, runs it modally, and returns
 * names only on OK.
 */
#include "ui/SeveralAccountsWindow.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>

#include "reference/Accounts.h"
#include "ui/models/NodeListModel.h"
#include "ui_SeveralAccountsWindow.h"
#include "xml/XmlNode.h"

// Qt emits customContextMenuRequested only while the list's context menu policy is
// Qt::CustomContextMenu.
void AddCheckListMenu(QListView* list, TNodeListModel* model) {
    QObject::connect(list, &QWidget::customContextMenuRequested, list,
                     [list, model](const QPoint& at) {
                         // The menu lives on the stack and exec blocks, so it is gone when the
                         // lambda returns. A scroll area reports the point in viewport
                         // coordinates, which is why the viewport maps it to the screen.
                         QMenu menu(list);
                         menu.addAction(QStringLiteral("Odznacz wszystko"), list,
                                        [model] { model->SetAllChecked(false); });
                         menu.addAction(QStringLiteral("Zaznacz wszysko"), list,
                                        [model] { model->SetAllChecked(true); });
                         menu.exec(list->viewport()->mapToGlobal(at));
                     });
}

TPrzezWieluForm::TPrzezWieluForm(const TAccountBook& book, const TxdataNode* gateway,
                                 QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TPrzezWieluForm>()) {
    m_ui->setupUi(this);
    m_model = new TNodeListModel(this);
    m_model->SetCheckable(true);
    m_ui->UzytkownicyList->setModel(m_model);
    AddCheckListMenu(m_ui->UzytkownicyList, m_model);
    m_ui->OpisLabel->setText(gateway->GetValue(QStringLiteral("Opis")));
    // Kept so that CheckedAccounts names the accounts by the same field the rows were labelled
    // with.
    m_keyField = book.AccountKeyField(gateway);
    std::vector<TNodeListModel::TEntry> entries;
    for (TxdataNode* account : book.AccountList(gateway))
        entries.push_back({account, account->GetValue(m_keyField), false});
    m_model->Reset(std::move(entries));
    // This is connected after Reset, so nothing Reset emits reaches the label.
    connect(m_model, &TNodeListModel::CheckedCountChanged, this, [this](int count) {
        m_ui->StatusLabel->setText(QStringLiteral("Zaznaczono: ") + QString::number(count));
    });
    connect(m_ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TPrzezWieluForm::~TPrzezWieluForm() = default;

QStringList TPrzezWieluForm::CheckedAccounts() const {
    QStringList names;
    for (const TxdataNode* account : m_model->Checked())
        names.append(account->GetValue(m_keyField));
    return names;
}

QStringList TPrzezWieluForm::ChooseAccounts(const TAccountBook& book, const TxdataNode* gateway,
                                            QWidget* parent) {
    // Checked before the window is built, so no empty dialog appears. Both cases give an empty
    // list, the same as a cancel.
    if (!gateway || book.AccountList(gateway).empty())
        return {};
    TPrzezWieluForm window(book, gateway, parent);
    if (window.exec() != QDialog::Accepted)
        return {};
    return window.CheckedAccounts();
}

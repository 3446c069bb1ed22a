/*
 * Shows an account's "Info" child entries as a two-column table of description and value.
 * ShowAccount calls HasInfo first, so the window only opens for an account with at least one
 * entry. The constructor also accepts a null account or one without an "Info" node, and then
 * leaves the grid with no rows.
 */
#include "ui/UserInfoForm.h"

#include <QHeaderView>
#include <QTableWidgetItem>

#include "ui_UserInfoForm.h"
#include "xml/XmlNode.h"

namespace {

// Null when the account itself is null or has no "Info" child; both callers test the result before
// using it.
const TxdataNode* InfoEntries(const TxdataNode* account) {
    return account ? account->FindChild(QStringLiteral("Info")) : nullptr;
}

}  // namespace

TUserInfoForm::TUserInfoForm(const TxdataNode* account, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TUserInfoForm>()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QTableWidget* grid = m_ui->InfoGrid;
    grid->setColumnCount(2);
    grid->setHorizontalHeaderLabels({QStringLiteral("Opis"), QStringLiteral("Wartość")});
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 360);
    // Edits in the grid are allowed but go nowhere.
    if (const TxdataNode* entries = InfoEntries(account)) {
        for (const auto& entry : entries->Children()) {
            QString value = entry->GetValue(QStringLiteral("Wartosc"));
            // An entry whose Format is "Tak/Nie" shows "Tak" only for the exact value "1"; any
            // other value, the empty one included, becomes "Nie".
            if (entry->GetValue(QStringLiteral("Format")) == QLatin1String("Tak/Nie"))
                value = value == QLatin1String("1") ? QStringLiteral("Tak") : QStringLiteral("Nie");
            // Rows are appended in the order of the entries' children.
            const int row = grid->rowCount();
            grid->insertRow(row);
            grid->setItem(row, 0, new QTableWidgetItem(entry->GetValue(QStringLiteral("Opis"))));
            grid->setItem(row, 1, new QTableWidgetItem(value));
        }
    }
    connect(m_ui->ZamknijBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TUserInfoForm::~TUserInfoForm() = default;

bool TUserInfoForm::HasInfo(const TxdataNode* account) {
    const TxdataNode* entries = InfoEntries(account);
    // An "Info" node with no children counts as no information, so ShowAccount opens nothing for
    // it.
    return entries && entries->ChildCount() > 0;
}

bool TUserInfoForm::ShowAccount(const TxdataNode* account, QWidget* parent) {
    if (!HasInfo(account))
        return false;
    TUserInfoForm form(account, parent);
    form.exec();
    return true;
}

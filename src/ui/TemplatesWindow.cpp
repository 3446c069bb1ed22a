/*
 * Edits the entries of the configuration's "Szablony" node and lets the user pick one text. The
 * list shows each entry's "Nazwa", and a click copies that entry's name and text into the edit
 * fields. The buttons add, change or delete entries directly in the configuration tree. After each
 * change, refill rebuilds the model from the tree and reselects an entry, because the model holds
 * node pointers that additions and deletions leave out of date. "Wstaw" or a double click stores
 * the edited text and accepts the dialog; Choose runs the dialog modally and hands that text out.
 */
#include "ui/TemplatesWindow.h"

#include <algorithm>

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "rules/MessageText.h"
#include "store/Configuration.h"
#include "store/Prompts.h"
#include "ui/models/NodeListModel.h"
#include "ui_TemplatesWindow.h"
#include "xml/XmlNode.h"

TSzablonyForm::TSzablonyForm(TKonfiguracja& config, QWidget* parent)
    : QDialog(parent), m_config(config), m_ui(std::make_unique<Ui::TSzablonyForm>()) {
    m_ui->setupUi(this);
    m_model = new TNodeListModel(this);
    m_ui->SzablonyList->setModel(m_model);
    connect(m_ui->SzablonyList, &QListView::clicked, this,
            [this](const QModelIndex& index) { showTemplate(m_model->Node(index.row())); });
    connect(m_ui->SzablonyList, &QListView::doubleClicked, this, [this] { wstawClick(); });
    connect(m_ui->DodajBtn, &QPushButton::clicked, this, [this] { dodajClick(); });
    connect(m_ui->ZmienBtn, &QPushButton::clicked, this, [this] { zmienClick(); });
    connect(m_ui->UsunBtn, &QPushButton::clicked, this, [this] { usunClick(); });
    connect(m_ui->WstawBtn, &QPushButton::clicked, this, [this] { wstawClick(); });
    connect(m_ui->AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Starts with no current row and empty edit fields.
    refill(nullptr);
}

TSzablonyForm::~TSzablonyForm() = default;

bool TSzablonyForm::Choose(TKonfiguracja& config, QString* text, QWidget* parent) {
    TSzablonyForm window(config, parent);
    if (window.exec() != QDialog::Accepted)
        return false;
    *text = window.Text();
    return true;
}

TxdataNode* TSzablonyForm::selected() const {
    const QModelIndex current = m_ui->SzablonyList->currentIndex();
    return current.isValid() ? m_model->Node(current.row()) : nullptr;
}

void TSzablonyForm::refill(const TxdataNode* select) {
    std::vector<TNodeListModel::TEntry> entries;
    // A configuration without the node gives an empty list and a count of 0.
    if (const TxdataNode* list = m_config.Szablony()) {
        for (const auto& entry : list->Children())
            entries.push_back({entry.get(), entry->GetValue(QStringLiteral("Nazwa")), false});
    }
    const int count = int(entries.size());
    m_model->Reset(std::move(entries));
    m_ui->StatusLabel->setText(QStringLiteral("Szablonów: ") + QString::number(count));
    // When RowOf gives a negative row, the list is left with no current row.
    const int row = m_model->RowOf(select);
    if (row >= 0)
        m_ui->SzablonyList->setCurrentIndex(m_model->index(row));
}

void TSzablonyForm::showTemplate(const TxdataNode* entry) {
    m_ui->NazwaEdit->setText(entry ? entry->GetValue(QStringLiteral("Nazwa")) : QString());
    m_ui->TrescMemo->setPlainText(entry ? entry->GetValue(QStringLiteral("Tresc")) : QString());
}

void TSzablonyForm::dodajClick() {
    const QString name = m_ui->NazwaEdit->text();
    // The text goes through ToMessageText before the empty check, so emptiness is judged on the
    // converted text.
    const QString text = ToMessageText(m_ui->TrescMemo->toPlainText());
    if (name.isEmpty()) {
        MyWarning(QStringLiteral("Musisz podać nazwę szablonu!"));
        m_ui->NazwaEdit->setFocus();
        return;
    }
    if (text.isEmpty()) {
        MyWarning(QStringLiteral("Musisz podać treść szablonu!"));
        m_ui->TrescMemo->setFocus();
        return;
    }
    // The new entry is created in the configuration, but selected() is read before refill. The
    // entry that was current before the add stays selected, not the new one.
    TxdataNode* entry = m_config.NewTemplate();
    entry->SetValue(QStringLiteral("Nazwa"), name);
    entry->SetValue(QStringLiteral("Tresc"), text);
    refill(selected());
}

void TSzablonyForm::zmienClick() {
    TxdataNode* entry = selected();
    if (!entry) {
        MyWarning(QStringLiteral("Wybierz najpierw szablon z listy!"));
        m_ui->SzablonyList->setFocus();
        return;
    }
    const QString name = m_ui->NazwaEdit->text();
    const QString text = ToMessageText(m_ui->TrescMemo->toPlainText());
    if (name.isEmpty()) {
        MyWarning(QStringLiteral("Nazwa szablonu nie może by pusta!"));
        return;
    }
    if (text.isEmpty()) {
        MyWarning(QStringLiteral("Treść szablonu nie może by pusta!"));
        return;
    }
    entry->SetValue(QStringLiteral("Nazwa"), name);
    entry->SetValue(QStringLiteral("Tresc"), text);
    // Reselects the changed entry so the list stays on it after the rebuild.
    refill(entry);
}

void TSzablonyForm::usunClick() {
    TxdataNode* entry = selected();
    if (!entry)
        return;
    // The row is taken before deletion and refill, so the same position then selects the next
    // entry, or the new last one. Deleting row 4 of rows 0 to 4 leaves 4 rows and selects min(4,
    // 3) = 3. Deleting row 1 selects the entry that was row 2.
    const int row = m_ui->SzablonyList->currentIndex().row();
    entry->Delete();
    refill(nullptr);
    const int count = m_model->rowCount();
    if (count == 0) {
        // When the list is empty, the edit fields are cleared as well.
        showTemplate(nullptr);
        return;
    }
    const int at = std::min(row, count - 1);
    m_ui->SzablonyList->setCurrentIndex(m_model->index(at));
    showTemplate(m_model->Node(at));
}

void TSzablonyForm::wstawClick() {
    // Inserts what the editor holds, which may differ from the stored entry if it was edited
    // without Zmien. An empty text leaves the dialog open.
    const QString text = ToMessageText(m_ui->TrescMemo->toPlainText());
    if (text.isEmpty())
        return;
    m_text = text;
    accept();
}

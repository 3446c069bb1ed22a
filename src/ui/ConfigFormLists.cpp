// The lists of the configuration window: gateways shown and hidden with the information pane,
// operators with their default gateways, prefixes, and the queue list's column editor.
#include <algorithm>
#include <utility>

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QUrl>

#include "messages/QueueColumns.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "store/Configuration.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "ui/ConfigForm.h"
#include "ui/UsersForm.h"
#include "ui/models/LogoListModel.h"
#include "xml/XmlNode.h"

namespace {

// Keys read from the reference elements and the column elements, shared by every list below.
const QString kLogo = QStringLiteral("Logo");
const QString kOpis = QStringLiteral("Opis");
const QString kNazwa = QStringLiteral("Nazwa");
// Longest part of a gateway address shown in the "Adres WWW:" label; anything longer is cut and
// marked with "..".
constexpr int kAddressLength = 30;

// Sort order of every sorted list here: the shown text, ignoring case, so "alfa" sorts before
// "Beta".
bool ByText(const TLogoListModel::TEntry& a, const TLogoListModel::TEntry& b) {
    return QString::compare(a.Text, b.Text, Qt::CaseInsensitive) < 0;
}

// Turns each CRLF pair into a single LF before the text goes into a plain-text box.
QString FromStored(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Maps the gateway's "Platna" code to a caption. Empty and "0" give "brak danych", 1 to 3 give
// their captions, and any other number gives an empty string. Text that is not a number also gives
// an empty string, because toInt then returns 0 with ok false.
QString PaidText(const QString& value) {
    if (value.isEmpty())
        return QStringLiteral("brak danych");
    bool ok = false;
    switch (value.toInt(&ok)) {
        case 0:
            return ok ? QStringLiteral("brak danych") : QString();
        case 1:
            return QStringLiteral("darmowa");
        case 2:
            return QStringLiteral("płatna");
        case 3:
            return QStringLiteral("darmowa/płatna");
        default:
            return QString();
    }
}

// Makes row the current index. A row outside the model, including -1, clears both the selection
// and the current index, so callers can pass a lookup that found nothing.
void SelectRow(QListView* list, int row) {
    if (row < 0 || row >= list->model()->rowCount()) {
        list->clearSelection();
        list->setCurrentIndex(QModelIndex());
        return;
    }
    list->setCurrentIndex(list->model()->index(row, 0));
}

// The selected row; a current item that is not selected (a list that just got the focus) counts
// as none.
int CurrentRow(const QListView* list) {
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

}  // namespace

// Countries are listed by their element name and operators by their "Opis"; each entry keeps a
// pointer to its reference element, so later clicks read straight from the catalogue. A missing
// Prefiksy or Operatorzy branch just leaves that list empty.
void TKonfiguracjaForm::fillReferenceLists() {
    std::vector<TLogoListModel::TEntry> countries;
    if (const TxdataNode* prefiksy = context().Reference()->Prefiksy()) {
        for (const auto& country : prefiksy->Children())
            countries.push_back({country.get(), country->Name(), country->GetValue(kLogo)});
    }
    std::sort(countries.begin(), countries.end(), ByText);
    m_kraje->Reset(std::move(countries));

    std::vector<TLogoListModel::TEntry> operators;
    if (const TxdataNode* operatorzy = context().Reference()->Operatorzy()) {
        for (const auto& op : operatorzy->Children())
            operators.push_back({op.get(), op->GetValue(kOpis), op->GetValue(kLogo)});
    }
    std::sort(operators.begin(), operators.end(), ByText);
    m_operatorzy->Reset(std::move(operators));
}

// --- Bramki ----------------------------------------------------------------------------------

void TKonfiguracjaForm::refillGateways() {
    // Remembers the selected element rather than its row, since sorting the new rows can move it
    // elsewhere.
    const TxdataNode* selected = m_wszystkie->Node(CurrentRow(m_wszystkieList));
    std::vector<TLogoListModel::TEntry> entries;
    for (TxdataNode* gateway : EnabledGateways(context().Reference()->Bramki()))
        entries.push_back({gateway, gateway->GetValue(kOpis), gateway->GetValue(kLogo)});
    std::sort(entries.begin(), entries.end(), ByText);
    // No selection-change signal goes out while the rows are replaced and the old choice is
    // restored.
    const QSignalBlocker blocker(m_wszystkieList->selectionModel());
    m_wszystkie->Reset(std::move(entries));
    // If the element is no longer listed, SelectRow gets a row outside the list and clears the
    // selection.
    SelectRow(m_wszystkieList, m_wszystkie->RowOf(selected));
}

void TKonfiguracjaForm::refillBlocked() {
    const TxdataNode* selected = m_zablokowane->Node(CurrentRow(m_zablokowaneList));
    std::vector<TLogoListModel::TEntry> entries;
    const TxdataNode* catalogue = context().Reference()->Bramki();
    // Each child of the blocked list is named after a gateway ID. IDs missing from the catalogue
    // and gateways that are disabled there are left out.
    if (const TxdataNode* blocked = config().ZablokowaneBramki()) {
        for (const auto& child : blocked->Children()) {
            TxdataNode* gateway = FindGateway(catalogue, child->Name());
            if (gateway && !IsGatewayDisabled(gateway))
                entries.push_back({gateway, gateway->GetValue(kOpis), gateway->GetValue(kLogo)});
        }
    }
    std::sort(entries.begin(), entries.end(), ByText);
    m_zablokowane->Reset(std::move(entries));
    SelectRow(m_zablokowaneList, m_zablokowane->RowOf(selected));
}

void TKonfiguracjaForm::WszystkieListClick() {
    // Fills the information pane from the catalogue element; a click with no selected row leaves
    // the pane as it was.
    const TxdataNode* gateway = m_wszystkie->Node(CurrentRow(m_wszystkieList));
    if (!gateway)
        return;
    m_nazwa->setText(gateway->GetValue(kOpis));
    m_platna->setText(PaidText(gateway->GetValue(QStringLiteral("Platna"))));
    m_szczegoly->setPlainText(FromStored(gateway->GetValue(QStringLiteral("Szczegoly"))));
    const QString address = gateway->GetValue(QStringLiteral("Adres"));
    // The full address is kept for AdresLabelClick even when the label shows a shortened one.
    m_address = address;
    if (address.isEmpty()) {
        m_adres->clear();
        m_adres->setToolTip(QString());
        m_adres->unsetCursor();
        return;
    }
    // A 45-character address shows its first 30 characters plus "..", 32 in all.
    m_adres->setText(address.size() > kAddressLength
                         ? address.left(kAddressLength) + QStringLiteral("..")
                         : address);
    // The address is HTML-escaped because the tooltip is rich text.
    m_adres->setToolTip(QStringLiteral("Kliknij oby odwiedzić witrynę bramki:<br><b>") +
                        address.toHtmlEscaped() + QStringLiteral("</b>"));
    m_adres->setCursor(Qt::PointingHandCursor);
}

void TKonfiguracjaForm::AdresLabelClick() {
    if (m_address.isEmpty())
        return;
    // Only web addresses: a catalogue entry must not make a click run a local program.
    const QUrl url = QUrl::fromUserInput(m_address);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    QDesktopServices::openUrl(url);
}

void TKonfiguracjaForm::WszystkieListDblClick() {
    const TxdataNode* gateway = m_wszystkie->Node(CurrentRow(m_wszystkieList));
    if (!gateway)
        return;
    // The blocked and operator-gateway lists are both rebuilt, because the second shows blocked
    // gateways struck out.
    config().SetGatewayBlocked(gateway->Name(), true);
    refillBlocked();
    refillOperatorGateways();
}

void TKonfiguracjaForm::ZablokowaneListDblClick() {
    const TxdataNode* gateway = m_zablokowane->Node(CurrentRow(m_zablokowaneList));
    if (!gateway)
        return;
    config().SetGatewayBlocked(gateway->Name(), false);
    refillBlocked();
    refillOperatorGateways();
}

void TKonfiguracjaForm::UzytkownicyBtnClick() {
    // Without an accounts store the button does nothing; otherwise the users window runs modally
    // on the same profile.
    if (!context().Accounts())
        return;
    TUzytkownicyForm form(context(), this);
    form.exec();
}

// --- Operatorzy, Prefiksy --------------------------------------------------------------------

void TKonfiguracjaForm::OperatorzyListClick() {
    refillOperatorGateways();
}

// Rebuilds the gateways of the selected operator while keeping the selected gateway if it is still
// listed. With no operator the list ends up empty.
void TKonfiguracjaForm::refillOperatorGateways() {
    TxdataNode* op = m_operatorzy->Node(CurrentRow(m_operatorzyList));
    const TxdataNode* selected = m_bramkiOperatora->Node(CurrentRow(m_bramkiOperatoraList));
    std::vector<TLogoListModel::TEntry> entries;
    if (op) {
        const QString defaultId = config().DefaultGatewayName(op);
        const TxdataNode* catalogue = context().Reference()->Bramki();
        // GetOrAddChild creates an empty "Bramki" child on an operator that has none. Each child's
        // value is a gateway ID.
        for (const auto& child : op->GetOrAddChild(QStringLiteral("Bramki"))->Children()) {
            TxdataNode* gateway = FindGateway(catalogue, child->Value());
            if (!gateway || IsGatewayDisabled(gateway))
                continue;
            TLogoListModel::TEntry entry{gateway, gateway->GetValue(kOpis),
                                         gateway->GetValue(kLogo)};
            // The default gateway gets " (Domyślna)" appended before sorting, so the suffix only
            // affects order after the name.
            if (gateway->Name().compare(defaultId, Qt::CaseInsensitive) == 0)
                entry.Text += QStringLiteral(" (Domyślna)");
            // Bold is read from the text, which carries the suffix just appended for the default.
            entry.Bold = entry.Text.contains(QStringLiteral("Domyślna"));
            entry.StrikeOut = config().IsGatewayBlocked(gateway->Name());
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin(), entries.end(), ByText);
    m_bramkiOperatora->Reset(std::move(entries));
    SelectRow(m_bramkiOperatoraList, m_bramkiOperatora->RowOf(selected));
}

void TKonfiguracjaForm::UstawDomyslnaClick() {
    const TxdataNode* op = m_operatorzy->Node(CurrentRow(m_operatorzyList));
    if (!op) {
        MyWarning(QStringLiteral("Wybierz operatora!"));
        return;
    }
    const TxdataNode* gateway = m_bramkiOperatora->Node(CurrentRow(m_bramkiOperatoraList));
    if (!gateway) {
        MyWarning(QStringLiteral("Wybierz bramkę!"));
        return;
    }
    // The list is refilled so that the suffix and the bold moves to the newly chosen gateway.
    config().SetDefaultGateway(op, gateway->Name());
    refillOperatorGateways();
}

void TKonfiguracjaForm::KrajeListClick() {
    const TxdataNode* country = m_kraje->Node(CurrentRow(m_krajeList));
    // The previous prefix is remembered by its text, because another country's list holds
    // different elements; the same text is selected again if it is present.
    const int previous = CurrentRow(m_prefiksyList);
    const QString previousText = previous >= 0 ? m_prefiksy->Entry(previous).Text : QString();
    std::vector<TLogoListModel::TEntry> entries;
    if (country) {
        const TxdataNode* operatorzy = context().Reference()->Operatorzy();
        for (const auto& prefix : country->Children()) {
            QString logo = prefix->GetValue(kLogo);
            // Prefixes without a logo of their own show their operator's.
            if (logo.isEmpty()) {
                if (const TxdataNode* op =
                        FindOperator(operatorzy, prefix->GetValue(QStringLiteral("Operator"))))
                    logo = op->GetValue(kLogo);
            }
            entries.push_back({prefix.get(), prefix->Name(), logo});
        }
    }
    std::sort(entries.begin(), entries.end(), ByText);
    m_prefiksy->Reset(std::move(entries));
    // The operator label is cleared because it describes a prefix from the list just replaced.
    m_operator->clear();
    SelectRow(m_prefiksyList, m_prefiksy->RowOfText(previousText));
}

void TKonfiguracjaForm::PrefiksyListClick() {
    const TxdataNode* prefix = m_prefiksy->Node(CurrentRow(m_prefiksyList));
    if (!prefix)
        return;
    // An operator name not found in the catalogue shows an empty label.
    const TxdataNode* op = FindOperator(context().Reference()->Operatorzy(),
                                        prefix->GetValue(QStringLiteral("Operator")));
    m_operator->setText(op ? op->GetValue(kOpis) : QString());
}

// --- Kolumny ---------------------------------------------------------------------------------

void TKonfiguracjaForm::refillColumns() {
    TQueueColumns* columns = context().QueueColumns();
    const int availableRow = CurrentRow(m_dostepneList);
    const int chosenRow = CurrentRow(m_wybraneList);
    // Chosen columns keep their stored order, which is the queue list's column order; only the
    // available ones are sorted.
    std::vector<TLogoListModel::TEntry> chosen;
    QStringList chosenNames;
    if (columns && columns->Chosen()) {
        for (const auto& column : columns->Chosen()->Children()) {
            chosen.push_back({column.get(), column->GetValue(kNazwa), QString()});
            chosenNames << column->GetValue(kNazwa);
        }
    }
    std::vector<TLogoListModel::TEntry> available;
    const TxdataNode* list = columns && columns->Catalogue()
                                 ? columns->Catalogue()->FindChild(QStringLiteral("Lista"))
                                 : nullptr;
    if (list) {
        for (const auto& column : list->Children()) {
            // Catalogue columns whose "Nazwa" is already chosen are left out of the available
            // list.
            if (!chosenNames.contains(column->GetValue(kNazwa)))
                available.push_back({column.get(), column->GetValue(kNazwa), QString()});
        }
    }
    std::sort(available.begin(), available.end(), ByText);
    {
        const QSignalBlocker blockAvailable(m_dostepneList->selectionModel());
        const QSignalBlocker blockChosen(m_wybraneList->selectionModel());
        m_dostepne->Reset(std::move(available));
        m_wybrane->Reset(std::move(chosen));
    }
    // The same positions stay selected.
    SelectRow(m_dostepneList, std::min(availableRow, m_dostepne->Count() - 1));
    SelectRow(m_wybraneList, std::min(chosenRow, m_wybrane->Count() - 1));
}

void TKonfiguracjaForm::DostepneListClick() {
    const TxdataNode* column = m_dostepne->Node(CurrentRow(m_dostepneList));
    if (!column)
        return;
    // Loads the column's formats and selects the first, with the catalogue default width, ready
    // for "Dodaj".
    m_format->clear();
    if (const TxdataNode* formats = column->FindChild(QStringLiteral("Formaty"))) {
        for (const auto& format : formats->Children())
            m_format->addItem(format->Value());
    }
    m_format->setCurrentIndex(m_format->count() > 0 ? 0 : -1);
    m_szerokosc->setValue(column->GetValue(QStringLiteral("DomyslnaSzerokosc")).toInt());
}

void TKonfiguracjaForm::WybraneListClick() {
    const TxdataNode* column = m_wybrane->Node(CurrentRow(m_wybraneList));
    if (!column)
        return;
    // The spin box sends no change signal while the stored width is shown.
    const QSignalBlocker blocker(m_szerokosc2);
    m_szerokosc2->setValue(QueueColumnWidth(column));
}

void TKonfiguracjaForm::DodajBtnClick() {
    const TxdataNode* column = m_dostepne->Node(CurrentRow(m_dostepneList));
    TQueueColumns* columns = context().QueueColumns();
    // Adding is refused without a selected column or a chosen-columns branch, and also when a
    // chosen column already has the same name.
    if (!column || !columns || !columns->Chosen())
        return;
    const QString name = column->GetValue(kNazwa);
    for (const auto& chosen : columns->Chosen()->Children()) {
        if (chosen->GetValue(kNazwa) == name)
            return;
    }
    // The new column takes the format and width currently set in the controls, and the source
    // field from the catalogue. It goes to the end of the list.
    TxdataNode* added = columns->Chosen()->AddChild(QStringLiteral("Kolumna"));
    added->SetValue(kNazwa, name);
    added->SetValue(QStringLiteral("Format"), m_format->currentText());
    added->SetValue(QStringLiteral("Szerokosc"), QString::number(m_szerokosc->value()));
    added->SetValue(QStringLiteral("Zrodlo"), column->GetValue(QStringLiteral("Zrodlo")));
    refillColumns();
}

void TKonfiguracjaForm::UsunBtnClick() {
    TxdataNode* column = m_wybrane->Node(CurrentRow(m_wybraneList));
    if (!column)
        return;
    // The refill right after takes the freed element out of the list.
    column->Delete();
    refillColumns();
}

void TKonfiguracjaForm::Szerokosc2EditChange(int value) {
    TxdataNode* column = m_wybrane->Node(CurrentRow(m_wybraneList));
    // A width of zero or less is not stored.
    if (column && value > 0)
        column->SetValue(QStringLiteral("Szerokosc"), QString::number(value));
}

void TKonfiguracjaForm::moveChosen(int step) {
    TQueueColumns* columns = context().QueueColumns();
    const int row = CurrentRow(m_wybraneList);
    // Needs a selected chosen column and a target inside the list, so the top row cannot move up
    // and the last row cannot move down.
    if (!columns || !columns->Chosen() || row < 0)
        return;
    TxdataNode* chosen = columns->Chosen();
    const int target = row + step;
    if (target < 0 || target >= chosen->ChildCount())
        return;
    // Children are taken out, two are swapped, and all are added back in the new order. With A, B,
    // C and C selected, step -1 gives A, C, B.
    std::vector<std::unique_ptr<TxdataNode>> children = chosen->TakeChildren();
    std::swap(children[static_cast<size_t>(row)], children[static_cast<size_t>(target)]);
    for (auto& child : children)
        chosen->AddChild(std::move(child));
    // Selecting the target first makes refillColumns read it as the current row, so the moved
    // column stays selected.
    SelectRow(m_wybraneList, target);
    refillColumns();
}

void TKonfiguracjaForm::GoraBtnClick() {
    // Up moves one row toward the start.
    moveChosen(-1);
}

void TKonfiguracjaForm::DolBtnClick() {
    // Down moves one row toward the end.
    moveChosen(1);
}

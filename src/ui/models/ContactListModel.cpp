/*
 * Keeps a sorted vector of contact pointers taken from the address book. It is updated one row at
 * a time on add, change and delete signals, and fully reloaded on reset. The order comes from a
 * case-insensitive collator, with ties broken by plain string comparison so the order is total.
 * reload's sort, less() and insertionRow all use that same rule. Ticks live in a separate set,
 * which reload clears.
 */
#include "ui/models/ContactListModel.h"

#include <algorithm>
#include <utility>

#include "messages/Contacts.h"
#include "xml/XmlNode.h"

namespace {

const QString kNazwa = QStringLiteral("Nazwa");

}  // namespace

TContactListModel::TContactListModel(TContacts& contacts, QObject* parent)
    : QAbstractListModel(parent), m_contacts(contacts) {
    // Lists of names are sorted as a user reads them: letters before case, Polish letters in
    // their alphabet places.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With numeric mode off, digits compare as characters: "Jan 10" sorts before "Jan 2".
    m_collator.setNumericMode(false);
    connect(&m_contacts, &TContacts::ContactAdded, this, &TContactListModel::onAdded);
    connect(&m_contacts, &TContacts::ContactChanged, this, &TContactListModel::onChanged);
    connect(&m_contacts, &TContacts::ContactDeleted, this, &TContactListModel::onDeleted);
    connect(&m_contacts, &TContacts::WasReset, this, &TContactListModel::reload);
    reload();
}

void TContactListModel::SetCheckable(bool checkable) {
    beginResetModel();
    m_checkable = checkable;
    endResetModel();
}

void TContactListModel::SetChecked(const TxdataNode* contact, bool checked) {
    const int row = RowOf(contact);
    // An unlisted contact or an unchanged state does nothing, so CheckedChanged fires only on a
    // real change.
    if (row < 0 || m_checked.contains(contact) == checked)
        return;
    if (checked)
        m_checked.insert(contact);
    else
        m_checked.remove(contact);
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
    Q_EMIT CheckedChanged();
}

void TContactListModel::SetHintFunction(std::function<QString(const TxdataNode*)> hint) {
    m_hint = std::move(hint);
}

TxdataNode* TContactListModel::Contact(const QModelIndex& index) const {
    return index.isValid() ? Contact(index.row()) : nullptr;
}

TxdataNode* TContactListModel::Contact(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<size_t>(row)];
}

int TContactListModel::RowOf(const TxdataNode* contact) const {
    const auto found = std::find(m_rows.begin(), m_rows.end(), contact);
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

int TContactListModel::RowNamed(const QString& name) const {
    if (name.isEmpty())
        return -1;
    // Names are unique and the rows sorted: look where the name would stand, then among its
    // neighbours that compare equal when case is ignored.
    const auto first = std::lower_bound(
        m_rows.begin(), m_rows.end(), name, [this](const TxdataNode* row, const QString& key) {
            return m_collator.compare(row->GetValue(kNazwa), key) < 0;
        });
    // The scan stops at the first name the collator places after the key. For example, rows "anna"
    // and "Anna" both collate equal to the key "Anna", so both are checked until the exact match
    // is found.
    for (auto it = first; it != m_rows.end(); ++it) {
        const QString rowName = (*it)->GetValue(kNazwa);
        if (rowName == name)
            return static_cast<int>(it - m_rows.begin());
        if (m_collator.compare(rowName, name) > 0)
            break;
    }
    return -1;
}

int TContactListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant TContactListModel::data(const QModelIndex& index, int role) const {
    const TxdataNode* contact = Contact(index);
    if (!contact)
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return contact->GetValue(kNazwa);
        case Qt::ToolTipRole:
            return m_hint ? QVariant(m_hint(contact)) : QVariant();
        case Qt::CheckStateRole:
            if (!m_checkable)
                return {};
            // The check state is returned as an int, the form views read.
            return static_cast<int>(m_checked.contains(contact) ? Qt::Checked : Qt::Unchecked);
        case ContactRole:
            // The pointer is passed as void*, so the delegate can draw the contact without another
            // lookup.
            return QVariant::fromValue(static_cast<void*>(const_cast<TxdataNode*>(contact)));
        default:
            return {};
    }
}

bool TContactListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const TxdataNode* contact = Contact(index);
    if (!contact || !m_checkable || role != Qt::CheckStateRole)
        return false;
    SetChecked(contact, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TContactListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (index.isValid() && m_checkable)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void TContactListModel::reload() {
    beginResetModel();
    m_rows.clear();
    // Ticks are dropped on every reload, including one caused by the address book's reset.
    m_checked.clear();
    if (const TxdataNode* root = m_contacts.ContactsRoot()) {
        m_rows.reserve(root->Children().size());
        for (const auto& contact : root->Children())
            m_rows.push_back(contact.get());
        // Sorting by collation keys compares each name's key once instead of collating pairs.
        std::vector<std::pair<QCollatorSortKey, TxdataNode*>> keyed;
        keyed.reserve(m_rows.size());
        for (TxdataNode* contact : m_rows)
            keyed.emplace_back(m_collator.sortKey(contact->GetValue(kNazwa)), contact);
        // Names the collator calls equal are ordered by plain comparison, the same rule less()
        // applies. This way insertionRow and onChanged find the same places the sort produced.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            const int order = a.first.compare(b.first);
            return order < 0 ||
                   (order == 0 && a.second->GetValue(kNazwa) < b.second->GetValue(kNazwa));
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            m_rows[i] = keyed[i].second;
    }
    endResetModel();
}

bool TContactListModel::less(const TxdataNode* a, const TxdataNode* b) const {
    const QString nameA = a->GetValue(kNazwa);
    const QString nameB = b->GetValue(kNazwa);
    const int order = m_collator.compare(nameA, nameB);
    return order < 0 || (order == 0 && nameA < nameB);
}

int TContactListModel::insertionRow(const TxdataNode* contact) const {
    const auto at = std::upper_bound(
        m_rows.begin(), m_rows.end(), contact,
        [this](const TxdataNode* key, const TxdataNode* row) { return less(key, row); });
    return static_cast<int>(at - m_rows.begin());
}

void TContactListModel::onAdded(TxdataNode* contact) {
    // A contact already listed is ignored, so a duplicate signal adds no second row.
    if (!contact || RowOf(contact) >= 0)
        return;
    const int row = insertionRow(contact);
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(m_rows.begin() + row, contact);
    endInsertRows();
}

void TContactListModel::onChanged(TxdataNode* contact) {
    const int row = RowOf(contact);
    // A changed contact that is not yet listed is treated as newly added.
    if (row < 0) {
        onAdded(contact);
        return;
    }
    // A new name may put the contact elsewhere in the order.
    const bool afterPrevious = row == 0 || !less(contact, m_rows[static_cast<size_t>(row - 1)]);
    const bool beforeNext = row + 1 == static_cast<int>(m_rows.size()) ||
                            !less(m_rows[static_cast<size_t>(row + 1)], contact);
    if (afterPrevious && beforeNext) {
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
        return;
    }
    // The contact is removed only to compute its target among the others, then put back, so the
    // list matches the view again before beginMoveRows. For example, with rows A, B, C, D and B
    // renamed to sort after D, the target is 3 and the destination is 4, so B ends at row 3.
    m_rows.erase(m_rows.begin() + row);
    const int target = insertionRow(contact);
    m_rows.insert(m_rows.begin() + row, contact);
    // beginMoveRows takes the destination as the row before which the item lands in the list
    // as it is before the move.
    const int destination = target >= row ? target + 1 : target;
    beginMoveRows(QModelIndex(), row, row, QModelIndex(), destination);
    m_rows.erase(m_rows.begin() + row);
    m_rows.insert(m_rows.begin() + target, contact);
    endMoveRows();
    const QModelIndex at = index(target);
    // The name changed as well, so the moved row is repainted at its new place.
    Q_EMIT dataChanged(at, at);
}

void TContactListModel::onDeleted(TxdataNode* contact) {
    const int row = RowOf(contact);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    // Removing a ticked contact also removes its tick, and that change is reported on its own
    // signal.
    if (m_checked.remove(contact))
        Q_EMIT CheckedChanged();
}

/*
 * Keeps a name-sorted vector of rows, each an entry plus its check state, and shows it to Qt item
 * views as a flat list. Reset and Remove change the rows between the model's begin and end
 * notifications, so views never see a half-changed list. Check states change through SetChecked,
 * SetAllChecked or a view's setData. Each of these ends in setCheckedCount, which keeps
 * m_checkedCount equal to the number of checked rows and signals only when that number moves.
 * SetCheckable and SetDecoration reset the model so that views ask again for every row.
 */
#include "ui/models/NodeListModel.h"

#include <algorithm>

#include <QFont>

TNodeListModel::TNodeListModel(QObject* parent) : QAbstractListModel(parent) {}

// Wrapped in a model reset because turning check boxes on or off changes the flags and data of
// every row at once.
void TNodeListModel::SetCheckable(bool checkable) {
    beginResetModel();
    m_checkable = checkable;
    endResetModel();
}

void TNodeListModel::SetDecoration(std::function<QIcon(const TxdataNode* node)> decoration) {
    beginResetModel();
    m_decoration = std::move(decoration);
    endResetModel();
}

void TNodeListModel::Reset(std::vector<TEntry> entries) {
    // Sorted before beginResetModel, so views see only the finished order. The case-insensitive
    // compare calls "anna" and "Anna" equal, and stable_sort keeps them in the order they came.
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(entries.size());
    for (TEntry& entry : entries)
        m_rows.push_back({std::move(entry), false});
    endResetModel();
    // Every new row starts unchecked, so the count drops to 0; this signals only if some rows had
    // been checked before.
    setCheckedCount(0);
}

bool TNodeListModel::Remove(const TxdataNode* node) {
    const int row = RowOf(node);
    if (row < 0)
        return false;
    // Read before the erase, because the row no longer exists after it.
    const bool wasChecked = m_rows[size_t(row)].Checked;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    if (wasChecked)
        setCheckedCount(m_checkedCount - 1);
    return true;
}

TxdataNode* TNodeListModel::Node(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].Entry.Node : nullptr;
}

QString TNodeListModel::Name(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].Entry.Name : QString();
}

// A linear search over the rows; a null node returns -1 without searching.
int TNodeListModel::RowOf(const TxdataNode* node) const {
    if (!node)
        return -1;
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [node](const TRow& row) { return row.Entry.Node == node; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

QList<TxdataNode*> TNodeListModel::Checked() const {
    QList<TxdataNode*> nodes;
    for (const TRow& row : m_rows) {
        if (row.Checked)
            nodes.append(row.Entry.Node);
    }
    return nodes;
}

void TNodeListModel::SetAllChecked(bool checked) {
    // An empty list has no valid range from index(0) to index(-1) to report, so it returns before
    // emitting.
    if (m_rows.empty())
        return;
    for (TRow& row : m_rows)
        row.Checked = checked;
    // One signal covers every row instead of one signal per row.
    Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {Qt::CheckStateRole});
    setCheckedCount(checked ? int(m_rows.size()) : 0);
}

void TNodeListModel::SetChecked(int row, bool checked) {
    // Setting a row to the state it already has returns early; without this, the plus or minus one
    // below would move the count away from the real number of checked rows.
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].Checked == checked)
        return;
    m_rows[size_t(row)].Checked = checked;
    Q_EMIT dataChanged(index(row), index(row), {Qt::CheckStateRole});
    setCheckedCount(m_checkedCount + (checked ? 1 : -1));
}

int TNodeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TNodeListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TRow& row = m_rows[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return row.Entry.Name;
        case Qt::DecorationRole:
            // The callback runs each time a view asks, so icons are never stored in the model.
            if (m_decoration)
                return m_decoration(row.Entry.Node);
            return {};
        case Qt::FontRole:
            if (row.Entry.Bold) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::CheckStateRole:
            // Without check boxes no check state is returned, so views draw none.
            if (m_checkable)
                return row.Checked ? Qt::Checked : Qt::Unchecked;
            return {};
        default:
            return {};
    }
}

bool TNodeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_checkable || role != Qt::CheckStateRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return false;
    }
    // Any value other than Qt::Checked, Qt::PartiallyChecked included, unchecks the row. True is
    // returned even when the row already had that state.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TNodeListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (m_checkable && index.isValid())
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void TNodeListModel::setCheckedCount(int count) {
    // m_checkedCount changes only here, so CheckedCountChanged fires once for each real change.
    if (count == m_checkedCount)
        return;
    m_checkedCount = count;
    Q_EMIT CheckedCountChanged(count);
}

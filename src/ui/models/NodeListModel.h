#pragma once

#include <functional>
#include <vector>

#include <QAbstractListModel>
#include <QIcon>
#include <QList>
#include <QString>

class TxdataNode;

// A sorted list of the core's elements (contacts, groups, accounts) shown by one name each,
// optionally with check boxes. It holds pointers into the profile's trees: whoever fills it must
// take an element out (Remove) before the element is freed.
class TNodeListModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct TEntry {
        TxdataNode* Node = nullptr;
        QString Name;
        bool Bold = false;
    };

    explicit TNodeListModel(QObject* parent = nullptr);

    void SetCheckable(bool checkable);
    // The picture drawn before an element's name, asked for only when a row is shown.
    void SetDecoration(std::function<QIcon(const TxdataNode* node)> decoration);
    // Replaces the list; the entries are sorted by name (letter case aside), equal names keep
    // their order.
    void Reset(std::vector<TEntry> entries);
    // Takes the element out of the list; false when it was not in it.
    bool Remove(const TxdataNode* node);

    TxdataNode* Node(int row) const;
    QString Name(int row) const;
    int RowOf(const TxdataNode* node) const;
    // Checked elements in list order.
    QList<TxdataNode*> Checked() const;
    int CheckedCount() const { return m_checkedCount; }
    void SetAllChecked(bool checked);
    void SetChecked(int row, bool checked);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void CheckedCountChanged(int count);

private:
    struct TRow {
        TEntry Entry;
        bool Checked = false;
    };
    void setCheckedCount(int count);

    std::vector<TRow> m_rows;
    std::function<QIcon(const TxdataNode*)> m_decoration;
    bool m_checkable = false;
    int m_checkedCount = 0;
};

#pragma once

#include <functional>
#include <vector>

#include <QAbstractListModel>
#include <QCollator>
#include <QSet>

class TContacts;
class TxdataNode;

// The contacts of the address book sorted by name, one row per contact, following the address
// book's change signals. Optionally each row carries a tick (the group-assignment window).
class TContactListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The contact element of a row.
    static constexpr int ContactRole = Qt::UserRole + 1;

    explicit TContactListModel(TContacts& contacts, QObject* parent = nullptr);

    // Rows get a check box; ticks are kept by the model, not in the contacts.
    void SetCheckable(bool checkable);
    bool IsChecked(const TxdataNode* contact) const { return m_checked.contains(contact); }
    void SetChecked(const TxdataNode* contact, bool checked);
    int CheckedCount() const { return static_cast<int>(m_checked.size()); }
    // The tool tip of a row; none by default.
    void SetHintFunction(std::function<QString(const TxdataNode*)> hint);

    TxdataNode* Contact(const QModelIndex& index) const;
    TxdataNode* Contact(int row) const;
    // The row of the contact, or -1.
    int RowOf(const TxdataNode* contact) const;
    // The row whose name is exactly this text, or -1.
    int RowNamed(const QString& name) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void CheckedChanged();

private:
    void reload();
    bool less(const TxdataNode* a, const TxdataNode* b) const;
    int insertionRow(const TxdataNode* contact) const;
    void onAdded(TxdataNode* contact);
    void onChanged(TxdataNode* contact);
    void onDeleted(TxdataNode* contact);

    TContacts& m_contacts;
    QCollator m_collator;
    std::vector<TxdataNode*> m_rows;
    QSet<const TxdataNode*> m_checked;
    bool m_checkable = false;
    std::function<QString(const TxdataNode*)> m_hint;
};

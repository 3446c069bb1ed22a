#pragma once

#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include "messages/Archive.h"

class TContacts;
class TxdataNode;

// The archive list: one row per archived message, newest first, with the columns "#",
// "Odbiorca", "Bramka", "Użytkownik" and "Data wysłania". It follows the archive's signals and
// makes a row's texts only when the row is shown, keeping them until the entry changes, so that
// a large archive opens and scrolls without reading every entry. A filter text narrows the rows
// to the entries whose recipient, text or gateway contains it.
class TArchiveListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { NumberColumn, RecipientColumn, GatewayColumn, UserColumn, SentAtColumn };

    // contacts and catalogue may be null.
    TArchiveListModel(TArchive& archive, const TContacts* contacts, const TxdataNode* catalogue,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The entry shown in a row; null outside the list.
    TxdataNode* Entry(int row) const;
    // Its 1-based position in the stored order; 0 outside the list.
    int Position(int row) const;
    // The row showing the entry, -1 when it is not shown.
    int RowOf(const TxdataNode* entry) const;
    // A cell's text, as the list shows it.
    QString Text(int row, int column) const;

    // Shows only the entries that contain the text (letter case aside) in the recipient's number
    // or contact name, the message text, or the gateway's identifier or description. An empty
    // text shows every entry.
    void SetFilter(const QString& text);
    const QString& Filter() const { return m_filter; }
    // Reads the archive again (after a change made past the archive's signals, an import).
    void Refill();

private:
    struct TCachedTexts {
        QString Recipient;
        QString Gateway;
    };

    const TCachedTexts& texts(const TxdataNode* entry) const;
    bool filtered() const { return !m_filter.isEmpty(); }
    bool matches(const TxdataNode* entry) const;
    void applyFilter();
    int entryCount() const;

    TArchive& m_archive;
    const TContacts* m_contacts;
    TArchiveRowFormatter m_formatter;
    QString m_filter;
    // While filtering: the shown entries, newest first, with their positions.
    std::vector<std::pair<TxdataNode*, int>> m_rows;
    mutable QHash<const TxdataNode*, TCachedTexts> m_cache;
};

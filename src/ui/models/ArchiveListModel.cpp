/*
 * Presents an archive's entries as a five-column table with the newest at row 0. Rows map onto the
 * archive tree's children in reverse order, or onto the filtered list m_rows while a filter is
 * set. The constructor ties each of the archive's "about to" and "done" signal pairs to the
 * model's reset, insert or remove notifications, so every begin call is closed by the signal that
 * follows it. Recipient and gateway texts are formatted only when asked for through texts(), and
 * are kept in m_cache keyed by entry pointer.
 */
#include "ui/models/ArchiveListModel.h"

#include "messages/Contacts.h"
#include "xml/XmlNode.h"

namespace {

// Rows seen while scrolling through a large archive are forgotten past this many.
constexpr int kCacheLimit = 20000;

}  // namespace

TArchiveListModel::TArchiveListModel(TArchive& archive, const TContacts* contacts,
                                     const TxdataNode* catalogue, QObject* parent)
    : QAbstractTableModel(parent),
      m_archive(archive),
      m_contacts(contacts),
      m_formatter(contacts, catalogue) {
    m_archive.Tree();
    connect(&m_archive, &TArchive::AboutToBeReset, this, [this] { beginResetModel(); });
    // A reset drops every cached text, because the old entry pointers may no longer be valid, and
    // rebuilds m_rows before views ask for rows again.
    connect(&m_archive, &TArchive::WasReset, this, [this] {
        m_cache.clear();
        applyFilter();
        endResetModel();
    });
    // A reorder can move any row anywhere, so it is reported as a full reset. The cached texts
    // stay, since they are keyed by entry, not by row.
    connect(&m_archive, &TArchive::AboutToBeReordered, this, [this] { beginResetModel(); });
    connect(&m_archive, &TArchive::Reordered, this, [this] {
        applyFilter();
        endResetModel();
    });
    // Unfiltered, the appended entries become rows 0 to last − first. For example, first 7 and
    // last 9 inserts three rows. While filtering, which of them match is only known after they
    // arrive, so a reset is used instead.
    connect(&m_archive, &TArchive::EntriesAboutToBeAppended, this, [this](int first, int last) {
        // The newest entries come in at the top of the list.
        if (filtered())
            beginResetModel();
        else
            beginInsertRows(QModelIndex(), 0, last - first);
    });
    connect(&m_archive, &TArchive::EntriesAppended, this, [this] {
        if (filtered()) {
            applyFilter();
            endResetModel();
        } else {
            endInsertRows();
        }
    });
    connect(&m_archive, &TArchive::EntryAboutToBeRemoved, this,
            [this](int position, TxdataNode* entry) {
                // The texts are dropped first, so a later entry created at the same address cannot
                // pick them up.
                m_cache.remove(entry);
                if (filtered()) {
                    beginResetModel();
                } else {
                    // position is read as the 1-based stored position that Position() reports.
                    // With 10 entries, position 10 maps to row 0 and position 1 maps to row 9.
                    const int row = entryCount() - position;
                    beginRemoveRows(QModelIndex(), row, row);
                }
            });
    connect(&m_archive, &TArchive::EntryRemoved, this, [this] {
        if (filtered()) {
            applyFilter();
            endResetModel();
        } else {
            endRemoveRows();
        }
    });
}

int TArchiveListModel::entryCount() const {
    // An unloaded archive counts as empty, so row lookups then find nothing.
    const TxdataNode* root = m_archive.IsLoaded() ? m_archive.Tree() : nullptr;
    return root ? root->ChildCount() : 0;
}

int TArchiveListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return filtered() ? int(m_rows.size()) : entryCount();
}

int TArchiveListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

TxdataNode* TArchiveListModel::Entry(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (filtered())
        return m_rows[size_t(row)].first;
    const auto& children = m_archive.Tree()->Children();
    // Row 0 is the last child. With 5 children, row 1 reads child index 3.
    return children[children.size() - 1 - size_t(row)].get();
}

int TArchiveListModel::Position(int row) const {
    if (row < 0 || row >= rowCount())
        return 0;
    // Unfiltered, positions count down from the entry count. With 5 entries, row 0 has position 5
    // and row 4 has position 1.
    return filtered() ? m_rows[size_t(row)].second : entryCount() - row;
}

int TArchiveListModel::RowOf(const TxdataNode* entry) const {
    if (!entry)
        return -1;
    if (filtered()) {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].first == entry)
                return int(i);
        }
        return -1;
    }
    const int index = m_archive.IsLoaded() ? m_archive.Tree()->IndexOf(entry) : -1;
    // Tree index 0 is the oldest entry, which is shown in the last row.
    return index < 0 ? -1 : entryCount() - 1 - index;
}

const TArchiveListModel::TCachedTexts& TArchiveListModel::texts(const TxdataNode* entry) const {
    auto found = m_cache.find(entry);
    if (found != m_cache.end())
        return found.value();
    // Past the limit the whole cache is emptied rather than trimmed. Memory stays bounded, and the
    // rows still in view are simply formatted again.
    if (m_cache.size() >= kCacheLimit)
        m_cache.clear();
    return m_cache.insert(entry, {m_formatter.Recipient(entry), m_formatter.Gateway(entry)})
        .value();
}

QString TArchiveListModel::Text(int row, int column) const {
    const TxdataNode* entry = Entry(row);
    if (!entry)
        return {};
    switch (column) {
        case NumberColumn:
            return QString::number(Position(row));
        case RecipientColumn:
            return texts(entry).Recipient;
        case GatewayColumn:
            return texts(entry).Gateway;
        case UserColumn:
            return entry->GetValue(QStringLiteral("Uzytkownik"));
        case SentAtColumn:
            return entry->GetValue(QStringLiteral("DataWyslania"));
        default:
            return {};
    }
}

QVariant TArchiveListModel::data(const QModelIndex& index, int role) const {
    // Only display text is served; every other role falls back to the view's defaults.
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return Text(index.row(), index.column());
}

QVariant TArchiveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case NumberColumn:
            return QStringLiteral("#");
        case RecipientColumn:
            return QStringLiteral("Odbiorca");
        case GatewayColumn:
            return QStringLiteral("Bramka");
        case UserColumn:
            return QStringLiteral("Użytkownik");
        case SentAtColumn:
            return QStringLiteral("Data wysłania");
        default:
            return {};
    }
}

bool TArchiveListModel::matches(const TxdataNode* entry) const {
    const auto has = [this](const QString& text) {
        return text.contains(m_filter, Qt::CaseInsensitive);
    };
    const QString country = entry->GetValue(QStringLiteral("Kraj"));
    const QString number = entry->GetValue(QStringLiteral("Numer"));
    // Country and number are tested joined, so a filter spanning both of them matches. The
    // contact's name is looked up last, only when the cheaper fields fail and a contact book was
    // given.
    if (has(country + number) || has(entry->GetValue(QStringLiteral("Tresc"))) ||
        has(entry->GetValue(QStringLiteral("Bramka"))) || has(m_formatter.Gateway(entry))) {
        return true;
    }
    const TxdataNode* contact =
        m_contacts ? m_contacts->FindContactByNumber(country, number) : nullptr;
    return contact && has(contact->GetValue(QStringLiteral("Nazwa")));
}

void TArchiveListModel::applyFilter() {
    m_rows.clear();
    // m_rows is emptied first, so an unfiltered or unloaded model never keeps stale rows.
    if (!filtered() || !m_archive.IsLoaded())
        return;
    const auto& children = m_archive.Tree()->Children();
    // The loop walks from the last child down, so m_rows comes out newest first like the
    // unfiltered order. The stored 1-based position is i + 1.
    for (size_t i = children.size(); i-- > 0;) {
        if (matches(children[i].get()))
            m_rows.emplace_back(children[i].get(), int(i) + 1);
    }
}

void TArchiveListModel::SetFilter(const QString& text) {
    // Surrounding spaces are ignored, and an unchanged filter skips the reset and the rescan.
    const QString filter = text.trimmed();
    if (filter == m_filter)
        return;
    beginResetModel();
    m_filter = filter;
    applyFilter();
    endResetModel();
}

void TArchiveListModel::Refill() {
    beginResetModel();
    // The cache is cleared because the entries may have changed without the archive's signals
    // reporting it.
    m_cache.clear();
    applyFilter();
    endResetModel();
}

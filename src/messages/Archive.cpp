/*
 * Keeps the profile's archive of sent messages as one tree read on demand, and moves sent records
 * into it from the queue. TArchive holds the profile context from Load until Shutdown and reads
 * the root on the first Tree call. Each change the class makes to the root is framed by a pair of
 * signals so that views bound to the tree can follow. ArchiveSentMessages writes an identity onto
 * each record to be archived in the queue file before it touches the archive, then moves or
 * deletes sent records, dropping those whose identity the archive already holds.
 * TArchiveRowFormatter and ArchiveListRows turn entries into list rows.
 */
#include "messages/Archive.h"

#include <algorithm>

#include <QSet>

#include "messages/Contacts.h"
#include "messages/NodeOrder.h"
#include "messages/Queue.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"
#include "xml/DateCompare.h"

namespace {

const QString kRootName = QStringLiteral("Wyslane");

bool Flag(const TxdataNode* node, const QString& name) {
    return FlagToBool(node->GetValue(name));
}

}  // namespace

TArchive::TArchive() = default;

TArchive::~TArchive() = default;

void TArchive::Load(TProfileContext& ctx) {
    // Any tree from an earlier profile is dropped here; the new file is read only when Tree is
    // first called.
    Q_EMIT AboutToBeReset();
    m_ctx = &ctx;
    m_root.reset();
    Q_EMIT WasReset();
}

void TArchive::Shutdown(TProfileContext&) {
    // Only a tree that was read is saved. A failed save is logged, and the tree is let go of
    // either way.
    if (m_root) {
        const TDataFileResult saved = Save();
        if (!saved.Ok) {
            LogMessage(QStringLiteral("Nie udało się zapisać archiwum: ") + saved.Error);
        }
    }
    Q_EMIT AboutToBeReset();
    m_root.reset();
    m_ctx = nullptr;
    Q_EMIT WasReset();
}

TxdataNode* TArchive::Tree() {
    if (m_root)
        return m_root.get();
    // Without a profile no tree is made, so callers get null until Load.
    if (!m_ctx)
        return nullptr;
    Q_EMIT AboutToBeReset();
    m_root = TxdataNode::Create(kRootName);
    // A file that cannot be read is kept aside by the loader; the archive starts with what was
    // read and is written anew at the next save.
    m_ctx->LoadProfileDataFile(*m_root, m_ctx->Paths().DataFile(QLatin1String(kArchiveFileName)));
    // Whatever name loading left on the root, it is set back so that the file is saved as
    // "Wyslane".
    m_root->SetName(kRootName);
    Q_EMIT WasReset();
    return m_root.get();
}

TDataFileResult TArchive::Save() {
    if (!m_ctx)
        return {false, QStringLiteral("Żaden profil nie jest otwarty.")};
    // Nothing was read, so there is nothing to write; the default result is what
    // ArchiveSentMessages treats as success.
    if (!m_root)
        return {};
    return SaveDataFile(m_root.get(), m_ctx->Paths().DataFile(QLatin1String(kArchiveFileName)),
                        m_ctx->Index());
}

TxdataNode* TArchive::Append(std::unique_ptr<TxdataNode> message) {
    TxdataNode* root = Tree();
    if (!root || !message)
        return nullptr;
    // The position is 1-based and one past the last entry: with 3 entries the new one is 4.
    const int position = root->ChildCount() + 1;
    Q_EMIT EntriesAboutToBeAppended(position, position);
    TxdataNode* added = root->AddChild(std::move(message));
    Q_EMIT EntriesAppended(position, position);
    return added;
}

void TArchive::Append(std::vector<std::unique_ptr<TxdataNode>> entries) {
    TxdataNode* root = Tree();
    if (!root || entries.empty())
        return;
    // With 3 entries and 2 appended, the signals report positions 4 to 5.
    const int first = root->ChildCount() + 1;
    const int last = root->ChildCount() + int(entries.size());
    Q_EMIT EntriesAboutToBeAppended(first, last);
    for (auto& entry : entries)
        root->AddChild(std::move(entry));
    Q_EMIT EntriesAppended(first, last);
}

void TArchive::Sort(TArchiveSort by) {
    TxdataNode* root = Tree();
    if (!root || root->ChildCount() < 2)
        return;
    // Fields of a queue record are attributes or child elements, so keys are read by path.
    QString key;
    TxdataComparer compare;
    // ArchiveListRows shows the stored order reversed. Text keys are therefore stored descending
    // so that they show ascending, and dates are stored ascending so that the newest shows on top.
    bool ascending = false;
    switch (by) {
        case TArchiveSort::Gateway:
            key = QStringLiteral("Bramka");
            compare = CompareAsText;
            break;
        case TArchiveSort::SentDate:
            key = QStringLiteral("DataWyslania");
            compare = CompareAsDate(LocaleFormats().ShortDate, LocaleFormats().LongTime);
            ascending = true;
            break;
        case TArchiveSort::Recipient:
            key = QStringLiteral("Numer");
            compare = CompareAsText;
            break;
    }
    // Each key is read (and a date converted) once, so a sort stays O(n log n) comparisons of
    // ready values.
    struct TKeyed {
        QString Text;
        qint64 Date = 0;
        TxdataNode* Entry = nullptr;
    };
    const bool byDate = by == TArchiveSort::SentDate;
    std::vector<TKeyed> keyed;
    keyed.reserve(size_t(root->ChildCount()));
    for (const auto& entry : root->Children()) {
        TKeyed item{entry->GetValue(key), 0, entry.get()};
        if (byDate) {
            item.Date =
                DateCompareValue(item.Text, LocaleFormats().ShortDate, LocaleFormats().LongTime);
        }
        keyed.push_back(std::move(item));
    }
    // A stable sort keeps the existing order among equal keys. Dates compare as the converted
    // numbers, so the comparer is used only for text keys.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
        if (byDate)
            return a.Date < b.Date;
        const int c = compare(a.Text, b.Text);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<TxdataNode*> order;
    order.reserve(keyed.size());
    for (const auto& item : keyed)
        order.push_back(item.Entry);
    Q_EMIT AboutToBeReordered();
    ReorderChildren(*root, order);
    Q_EMIT Reordered();
}

bool TArchive::DeleteEntry(TxdataNode* entry) {
    // Only direct children of this archive's root are deleted; an entry from another tree, or one
    // already removed, is refused.
    if (!entry || !m_root || entry->Parent() != m_root.get())
        return false;
    // The position is taken before Delete, while the entry can still be found.
    const int position = m_root->IndexOf(entry) + 1;
    Q_EMIT EntryAboutToBeRemoved(position, entry);
    entry->Delete();
    Q_EMIT EntryRemoved(position);
    return true;
}

bool TArchive::AskDeleteAll() {
    // Tree reads the file if needed, so an unread archive is counted before anyone is asked. An
    // empty archive returns false without a question.
    TxdataNode* root = Tree();
    if (!root || root->ChildCount() == 0)
        return false;
    if (!MyQuestion(QStringLiteral("Czy na pewno chcesz skasować wszystkie wiadomości?"),
                    QStringLiteral("Potwierdzenie"))) {
        return false;
    }
    // Emptying is reported as a reset rather than as removals one by one; the file is written at
    // the next Save.
    Q_EMIT AboutToBeReset();
    root->Clear();
    Q_EMIT WasReset();
    return true;
}

TArchivingResult ArchiveSentMessages(TQueue& queue, TArchive& archive) {
    TArchivingResult result;
    // This pass only decides whether the archive is needed. Unsent records with "Archiwizuj" count
    // too.
    for (const auto& message : queue.Root()->Children()) {
        result.ArchiveUsed |= Flag(message.get(), QStringLiteral("Archiwizuj"));
    }
    // The archive is read before anything leaves the queue, so a record is never in neither.
    TxdataNode* archiveRoot = result.ArchiveUsed ? archive.Tree() : nullptr;
    // A null tree means no profile is open; the queue is left untouched.
    if (result.ArchiveUsed && !archiveRoot) {
        result.ArchiveUsed = false;
        result.Saved = {false, QStringLiteral("Żaden profil nie jest otwarty.")};
        return result;
    }

    // Every record that moves carries its identity on the disk before the archive is written:
    // a crash between the archive's save and the queue's then leaves a record the next
    // archiving recognises instead of taking it twice.
    const QString idName = QLatin1String(kArchiveIdField);
    std::vector<TxdataNode*> stamped;
    // Collects the sent records marked for archiving for which EnsureArchiveId returns true, so
    // that their identity field can be written.
    for (const auto& message : queue.Root()->Children()) {
        if (Flag(message.get(), QStringLiteral("Wyslany")) &&
            Flag(message.get(), QStringLiteral("Archiwizuj")) && EnsureArchiveId(message.get())) {
            stamped.push_back(message.get());
        }
    }
    TDataFileResult kept;
    for (TxdataNode* record : stamped) {
        // After the first failure no further record is written, and that failure is kept.
        if (kept.Ok)
            kept = queue.SaveFields(record, {idName}, TJournalKeep::Written);
    }
    // Identities given by the run itself were written with its outcomes; all go to the disk now.
    if (kept.Ok && result.ArchiveUsed)
        kept = queue.Sync();
    if (!kept.Ok) {
        // Without them on the disk the archive is not touched; the records wait in the queue.
        result.Saved = kept;
        return result;
    }
    // Identities already in the archive. Entries without one cannot be recognised and are ignored.
    QSet<QString> archived;
    if (archiveRoot) {
        for (const auto& entry : archiveRoot->Children()) {
            const QString id = entry->Attribute(idName);
            if (!id.isEmpty())
                archived.insert(id);
        }
    }

    // Walking from the last record means taking record n never moves the records still to visit.
    // In a queue of 3 where #1 and #3 were sent, #3 goes first and #1 is still #1.
    for (int n = queue.Count(); n >= 1; --n) {
        TxdataNode* message = queue.Message(n);
        if (!Flag(message, QStringLiteral("Wyslany")))
            continue;
        if (Flag(message, QStringLiteral("Archiwizuj"))) {
            const QString id = message->Attribute(idName);
            if (!id.isEmpty() && archived.contains(id)) {
                // Already moved by a run that ended before the queue was saved.
                queue.Take(message, n).reset();
                LogMessage(QStringLiteral("SMS #%1 jest już w archiwum").arg(n));
                // A duplicate leaves the queue and counts as deleted, not archived.
                ++result.Deleted;
                continue;
            }
            // archiveRoot is non-null here, because any record with "Archiwizuj" made ArchiveUsed
            // true.
            archive.Append(queue.Take(message, n));
            LogMessage(QStringLiteral("SMS #%1 został przeniesiony do archiwum").arg(n));
            ++result.Archived;
        } else {
            queue.Take(message, n).reset();
            LogMessage(QStringLiteral("SMS #%1 został skasowany").arg(n));
            ++result.Deleted;
        }
    }
    if (result.ArchiveUsed)
        result.Saved = archive.Save();
    if (result.Archived + result.Deleted > 0)
        queue.NotifyChanged();
    return result;
}

TArchiveRowFormatter::TArchiveRowFormatter(const TContacts* contacts, const TxdataNode* catalogue)
    : m_contacts(contacts) {
    if (!catalogue)
        return;
    // Gateway identifiers are matched without regard to case; the first of a name wins.
    for (const auto& gateway : catalogue->Children()) {
        // Keys are lower-cased here and in Gateway. The contains check keeps the first gateway of
        // a repeated name.
        const QString id = gateway->Name().toLower();
        if (!m_gatewayDescriptions.contains(id))
            m_gatewayDescriptions.insert(id, gateway->GetValue(QStringLiteral("Opis")));
    }
}

QString TArchiveRowFormatter::Recipient(const TxdataNode* entry) const {
    const QString country = entry->GetValue(QStringLiteral("Kraj"));
    const QString number = entry->GetValue(QStringLiteral("Numer"));
    const TxdataNode* contact =
        m_contacts ? m_contacts->FindContactByNumber(country, number) : nullptr;
    // Without a matching contact, the country code and the number are joined with nothing between
    // them.
    return contact ? m_contacts->ShortContactName(contact->GetValue(QStringLiteral("Nazwa")))
                   : country + number;
}

QString TArchiveRowFormatter::Gateway(const TxdataNode* entry) const {
    const QString id = entry->GetValue(QStringLiteral("Bramka"));
    // An empty identifier skips the lookup. An unknown one gives the empty text from value().
    return id.isEmpty() ? QString() : m_gatewayDescriptions.value(id.toLower());
}

TArchiveRow TArchiveRowFormatter::Row(const TxdataNode* entry, int number) const {
    TArchiveRow row;
    row.Number = number;
    row.Entry = entry;
    row.Recipient = Recipient(entry);
    row.Gateway = Gateway(entry);
    row.User = entry->GetValue(QStringLiteral("Uzytkownik"));
    row.SentAt = entry->GetValue(QStringLiteral("DataWyslania"));
    return row;
}

std::vector<TArchiveRow> ArchiveListRows(const TxdataNode* archive, const TContacts* contacts,
                                         const TxdataNode* catalogue) {
    std::vector<TArchiveRow> rows;
    if (!archive)
        return rows;
    const TArchiveRowFormatter formatter(contacts, catalogue);
    const auto& entries = archive->Children();
    rows.reserve(entries.size());
    // The loop counts down with `i-- > 0` so that the unsigned index stops at 0. Newest entries
    // come first, each keeping its stored position: with 5 entries the top row is number 5.
    for (size_t i = entries.size(); i-- > 0;)
        rows.push_back(formatter.Row(entries[i].get(), int(i) + 1));
    return rows;
}

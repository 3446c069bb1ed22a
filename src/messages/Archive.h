#pragma once

#include <memory>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>

#include "store/DataFiles.h"
#include "store/ProfileContext.h"

class TContacts;
class TQueue;
class TxdataNode;

// The sent-messages archive file in the profile data directory.
inline constexpr char kArchiveFileName[] = "wyslane.xml";

enum class TArchiveSort {
    // The list then shows ascending gateway identifiers from the top.
    Gateway,
    // The newest on top.
    SentDate,
    // Ascending numbers from the top.
    Recipient,
};

// The archive of sent messages "Wyslane" ("wyslane.xml"), oldest first. It is read on first use
// and then kept for the whole profile session, so that the archive window and the archiving step
// of a send run always work on the same tree.
class TArchive : public QObject, public TProfileSubsystem {
    Q_OBJECT

public:
    TArchive();
    ~TArchive() override;

    // Only remembers the profile; the file is read when the archive is first needed.
    void Load(TProfileContext& ctx) override;
    // Saves the archive if it was read, and lets go of it.
    void Shutdown(TProfileContext& ctx) override;

    // The archive root, read from the file on first use (an unreadable file gives what could
    // be read). Null while no profile is open.
    TxdataNode* Tree();
    bool IsLoaded() const { return m_root != nullptr; }
    // Writes "wyslane.xml" through the encrypted-files index; nothing to do when not read.
    TDataFileResult Save();

    // Appends a message as the newest entry.
    TxdataNode* Append(std::unique_ptr<TxdataNode> message);
    // Appends the entries in their order (an import).
    void Append(std::vector<std::unique_ptr<TxdataNode>> entries);
    // Changes the stored order, as the archive window's sort menu does. Entries keep their
    // relative order where the keys are equal.
    void Sort(TArchiveSort by);
    // Deletes one entry without asking.
    bool DeleteEntry(TxdataNode* entry);
    // Asks "Czy na pewno chcesz skasować wszystkie wiadomości?" unless the archive is empty; on
    // "Tak" deletes every entry. True when something was deleted.
    bool AskDeleteAll();

Q_SIGNALS:
    // Positions are 1-based, in the stored order; the signals come in pairs around each change.
    void EntriesAboutToBeAppended(int first, int last);
    void EntriesAppended(int first, int last);
    void EntryAboutToBeRemoved(int position, TxdataNode* entry);
    void EntryRemoved(int position);
    // The stored order changed (a sort); every entry is still there.
    void AboutToBeReordered();
    void Reordered();
    // The archive was read, emptied or let go of: read it again.
    void AboutToBeReset();
    void WasReset();

private:
    TProfileContext* m_ctx = nullptr;
    std::unique_ptr<TxdataNode> m_root;
};

struct TArchivingResult {
    int Archived = 0;
    int Deleted = 0;
    // The archive was needed (some record asked to be archived) and has been saved.
    bool ArchiveUsed = false;
    TDataFileResult Saved;
};

// After a send run: the sent records leave the queue, last first; those with "Archiwizuj" move
// to the end of the archive ("SMS #n został przeniesiony do archiwum"), the others are deleted
// ("SMS #n został skasowany"), n being the position before the step. The archive is read and
// saved only when some record of the queue has "Archiwizuj".
TArchivingResult ArchiveSentMessages(TQueue& queue, TArchive& archive);

// One row of the archive list.
struct TArchiveRow {
    // 1-based position in the stored order.
    int Number = 0;
    // The contact's (shortened) name, else country code and number.
    QString Recipient;
    // The gateway's "Opis", empty when the catalogue has no such gateway.
    QString Gateway;
    QString User;
    QString SentAt;
    const TxdataNode* Entry = nullptr;
};

// Makes the archive list's texts of single entries, for a list that shows only what is on
// screen. Contacts are found through their number index, gateways through a table built once.
class TArchiveRowFormatter {
public:
    // contacts and catalogue may be null.
    TArchiveRowFormatter(const TContacts* contacts, const TxdataNode* catalogue);

    // The row of an entry at this 1-based position in the stored order.
    TArchiveRow Row(const TxdataNode* entry, int number) const;
    // The contact's (shortened) name, else country code and number.
    QString Recipient(const TxdataNode* entry) const;
    // The gateway's "Opis", empty when the catalogue has no such gateway.
    QString Gateway(const TxdataNode* entry) const;

private:
    const TContacts* m_contacts = nullptr;
    QHash<QString, QString> m_gatewayDescriptions;
};

// The archive list, newest entry first. contacts and catalogue may be null.
std::vector<TArchiveRow> ArchiveListRows(const TxdataNode* archive, const TContacts* contacts,
                                         const TxdataNode* catalogue);

#pragma once

#include <memory>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "store/DataFiles.h"
#include "store/ProfileContext.h"

class TAppendLog;
class TxdataNode;

// Sets a field of a record as the file keeps it: a script's scratch mark ("Temp") on an element
// of that name is dropped, so the value is saved.
void SetStoredField(TxdataNode* record, const QString& name, const QString& value);

// The queue file in the profile data directory.
inline constexpr char kQueueFileName[] = "smsy.xml";
// Beside it, the record changes made since the file was last written whole (see SaveFields).
inline constexpr char kQueueJournalFileName[] = "smsy.dziennik";

// Attribute of a record whose message may be on its way to a gateway: "1" from before its first
// request leaves until its outcome is known. A record that still has it when the queue is
// loaded was cut off by a crash; it is blocked rather than sent a second time.
inline constexpr char kInFlightField[] = "WTrakcieWysylania";
// Attribute naming a sent record once for good, so that the archive never takes it twice.
inline constexpr char kArchiveIdField[] = "IdArchiwum";

// The status of a record whose delivery a crash left unknown.
QString DeliveryUnknownStatus();
// Gives a record its archive identity when it has none yet; true when it was given one now.
bool EnsureArchiveId(TxdataNode* record);

// How soon a journal line must be on the disk.
enum class TJournalKeep {
    // On the disk before SaveFields returns.
    Durable,
    // Written at once, so it outlives a crash of the program; on the disk with the next durable
    // line or save. For what a power loss may cost without harm (it then reads as unknown).
    Written,
};

// Whether the run may take the message now: always unless the program's own timer handles its
// due time ("TerminTimer"); then once "TerminData" plus "TerminGodzina" has come, and at once
// when either of them cannot be read.
bool MessageDue(const TxdataNode* message);

// When the program's own timer is to send the message: "TerminData" plus "TerminGodzina";
// invalid when either cannot be read.
QDateTime ScheduledDueTime(const TxdataNode* message);
// A once-only timed message that a timer run has tried already.
bool TimerAttemptUsed(const TxdataNode* message);

// Fills the "[[path]]" markers of a gateway script's text with the message's values ("[[EOL]]"
// is CR LF). A value is inserted as it is and never scanned for markers again, so the expansion
// ends for every input. With encode set, values are percent-encoded windows-1250 bytes.
QString ExpandMessageTemplate(const TxdataNode* message, const QString& templateText, bool encode);

// A template read once and filled for many messages: Fill gives what ExpandMessageTemplate gives
// for its text, without looking for the markers again.
class TMessageTemplate {
public:
    enum class TEncoding { None, Cp1250, Utf8 };

    TMessageTemplate() = default;
    explicit TMessageTemplate(const QString& templateText);
    const QString& Text() const { return m_text; }
    bool HasMarkers() const { return m_markers; }
    QString Fill(const TxdataNode* message, TEncoding encoding = TEncoding::None) const;

private:
    struct TPart {
        QString Text;
        // A marker's path; otherwise text that stands as it is.
        bool Marker = false;
    };
    QString m_text;
    bool m_markers = false;
    std::vector<TPart> m_parts;
};

// The SMS queue "SMSy": every message written and not yet removed, in creation order. The
// actions of the queue list change the tree only; the queue is written by Save(), at the end of a
// send run, when a compose window is confirmed and at shut-down.
class TQueue : public QObject, public TProfileSubsystem {
    Q_OBJECT

public:
    TQueue();
    ~TQueue() override;

    // Reads "smsy.xml"; an unreadable file leaves what could be read. Changes left in the
    // journal by a program that ended without saving are applied and the queue saved whole.
    void Load(TProfileContext& ctx) override;
    // Logs what loading found (the start clears the log after loading).
    void Opened(TProfileContext& ctx) override;
    // Saves and lets go of the queue.
    void Shutdown(TProfileContext& ctx) override;
    // Writes "smsy.xml" through the encrypted-files index; the journal is then empty.
    TDataFileResult Save();
    // Makes the named fields of a record last at once, without writing the whole file: a
    // plain queue appends them as one line to its journal, on the disk when this returns.
    // An encrypted queue, whose journal would hold them in the clear, and a journal that cannot
    // be written fall back to Save().
    // With TJournalKeep::Written an encrypted queue keeps the change in memory until the next
    // durable line or save. positionHint: where the caller last saw the record (1-based), which
    // spares the search of a long queue while the record is still there; 0 when not known.
    TDataFileResult SaveFields(const TxdataNode* message, const QStringList& names,
                               TJournalKeep keep = TJournalKeep::Durable, int positionHint = 0);
    // Puts every change kept with TJournalKeep::Written on the disk.
    TDataFileResult Sync();

    // Never null; an empty "SMSy" while no profile is open. Records change through this class,
    // so that every listener hears of it.
    const TxdataNode* Root() const { return m_root.get(); }
    int Count() const;
    // 1-based file position; null outside 1..Count().
    TxdataNode* Message(int position) const;
    // 1-based file position of a record of this queue, 0 for any other node.
    int PositionOf(const TxdataNode* message) const;

    // A new empty "SMS" at the end. Whoever fills it in tells NotifyMessageChanged.
    TxdataNode* NewMessage();
    // Appends the records in their order (an import); their element names become "SMS".
    void Append(std::vector<std::unique_ptr<TxdataNode>> records);
    // A new "SMS" at the end holding a complete copy of the record (of this queue or the
    // archive, for "Kopiuj do skrzynki nadawczej"): every attribute and child element, "Wyslany"
    // and "Status" included. Tells Changed().
    TxdataNode* AppendCopy(const TxdataNode* record);
    // Takes a record out of the queue (the archiving step moves it elsewhere). Null for a node
    // that is not in the queue. A caller that knows the record's position passes it, and the
    // record is not looked for.
    std::unique_ptr<TxdataNode> Take(TxdataNode* message, int positionHint = 0);

    // The queue list's actions. Each returns false (or null, or 0) and changes nothing when the
    // record is not in the queue.

    // "Archiwizuj" becomes "0" when it is "1", else "1".
    bool ToggleArchive(TxdataNode* message);
    // "NieWysylaj" becomes "0" when it is "1", else "1" (so a record without it is blocked).
    bool ToggleBlocked(TxdataNode* message);
    // Appends a complete copy; a sent record gives a sent copy.
    TxdataNode* Duplicate(const TxdataNode* message);
    // One row up on the list, which shows the newest first: exchanged with the next record in
    // file order. False for the last record.
    bool MoveUp(TxdataNode* message);
    // One row down: exchanged with the previous record. False for the first record.
    bool MoveDown(TxdataNode* message);
    // Deletes without asking.
    bool Delete(TxdataNode* message);
    // Deletes every sent record, last first, logging "SMS #<position> został skasowany" with the
    // position it had before. Returns how many were deleted.
    int DeleteSent();
    // Deletes every record without asking.
    void DeleteAll();
    // Asks "Czy na pewno chcesz skasować wszystkie wiadomości?" unless the queue is empty, and on
    // "Tak" deletes every record. True when something was deleted.
    bool AskDeleteAll();

    // Tells the listeners that fields of a record of the queue changed (SaveFields does so
    // itself).
    void NotifyMessageChanged(const TxdataNode* message);
    // Tells the listeners of Changed() that a batch of changes is complete.
    void NotifyChanged();

Q_SIGNALS:
    // Positions are 1-based file positions; the signals come in pairs around each change, in
    // the shape an item model needs.

    // Records are about to be appended at positions first..last, and were.
    void MessagesAboutToBeAppended(int first, int last);
    void MessagesAppended(int first, int last);
    // A record is about to leave the queue (deleted or taken out): drop every reference to it.
    // Then it is gone and the records after it moved up by one.
    void MessageAboutToBeRemoved(int position, TxdataNode* message);
    void MessageRemoved(int position);
    // The records at the two neighbouring positions are about to change places, and did.
    void MessagesAboutToBeExchanged(int first, int second);
    void MessagesExchanged(int first, int second);
    // Fields of the record at the position changed.
    void MessageChanged(int position);
    // The whole queue is about to be replaced (a profile opens or closes), and was.
    void AboutToBeReset();
    void WasReset();
    // After every change or batch of changes: the due-time scheduler re-arms.
    void Changed();

private:
    // Appends the records (at least one) with the signals around it; the last one added.
    TxdataNode* append(std::vector<std::unique_ptr<TxdataNode>> records);
    void remove(TxdataNode* message);
    bool exchange(TxdataNode* message, int offset);
    QString journalPath() const;
    void closeJournal();
    // Applies the journal's complete lines to the tree; returns how many changed a record.
    int replayJournal(const QByteArray& bytes);
    // Blocks the records a crash left on their way to a gateway; returns how many changed.
    int settleInterrupted();

    TProfileContext* m_ctx = nullptr;
    std::unique_ptr<TxdataNode> m_root;
    std::unique_ptr<TAppendLog> m_journal;
    // An encrypted queue holds changes kept with TJournalKeep::Written for its next save.
    bool m_unsynced = false;
    // Log lines of the load, for Opened().
    QStringList m_loadNotes;
};

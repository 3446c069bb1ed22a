#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include "store/ProfileContext.h"

class TContacts;
class TKonfiguracja;
class TxdataNode;

// Usage statistics in "Stats" of the configuration tree: sent messages in total, per recipient
// and per gateway, written messages in total, each broken down by year, month, ISO week and day.
// Nothing is counted while the key "Statystyki" is not "1".
class TStatistics : public TProfileSubsystem {
public:
    TStatistics() = default;
    ~TStatistics() override;
    TStatistics(const TStatistics&) = delete;
    TStatistics& operator=(const TStatistics&) = delete;

    void Load(TProfileContext& ctx) override;
    void Shutdown(TProfileContext& ctx) override;
    // Gets or creates "Stats" in the configuration.
    void Attach(TKonfiguracja& config);

    // Null while no profile is open.
    TxdataNode* Stats() const {
        Settle();
        return m_stats;
    }
    bool Collecting() const;

    // One sent message: the total, its recipient ("Kraj", "Numer") and its gateway ("Bramka").
    void CountSent(const TxdataNode* message);
    // The same count at the same moment, made in the tree when Settle runs or before anything
    // reads or saves the statistics: the sender puts it off until its next request is on its
    // way. At most one count waits; the next one makes it first.
    void CountSentLater(const TxdataNode* message);
    // Makes the count CountSentLater put off, if one waits.
    void Settle() const;
    // n messages written in the compose window.
    void CountWritten(int n);
    // The per-recipient count; 0 when that recipient was never counted.
    int SentToCount(const QString& country, const QString& number) const;
    // When the recipient was last counted, or "b/d".
    QString LastSentTo(const QString& country, const QString& number) const;

    // Discards every counter: a new empty "Stats" at the end of the configuration.
    void Clear();
    // The configuration window's "Prowadź statystyki". Switching on only sets the key; switching
    // off asks first and on "Tak" clears the statistics. Returns whether statistics are kept now.
    bool SetCollecting(bool on);

private:
    // One moment as the counters name and stamp it, worked out once for all the counters one
    // message moves.
    struct TMoment {
        explicit TMoment(const QDateTime& now);
        QString Stamp;
        QString Year;
        QString Month;
        QString Week;
        QString Day;
    };
    // What one sent message counts.
    struct TSentCount {
        QString Country;
        QString Number;
        QString Gateway;
        QDateTime When;
    };
    static TSentCount sentCount(const TxdataNode* message);
    void count(const TSentCount& sent) const;
    // Counts at one moment: the counters one message moves all show the same time.
    void increment(TxdataNode* counter, int amount, const TMoment& moment) const;
    TxdataNode* recipient(const QString& country, const QString& number) const;

    TKonfiguracja* m_config = nullptr;
    TxdataNode* m_stats = nullptr;
    // The count CountSentLater put off.
    mutable std::optional<TSentCount> m_waiting;
    QMetaObject::Connection m_settleBeforeSave;
    // The first recipient counter of every country and number, for the list it was made from
    // as it was then (its revision): the windows ask for one recipient after another.
    mutable const TxdataNode* m_indexedNumbers = nullptr;
    mutable quint64 m_indexedRevision = 0;
    mutable QHash<std::pair<QString, QString>, TxdataNode*> m_recipients;
};

// The element name of a per-recipient or per-gateway counter: the value itself as long as it can
// name an element; characters that cannot are replaced by "_". Empty for an empty value.
QString CounterName(const QString& value);

// Reads a count, empty or unreadable as 0.
int CounterValue(const QString& text);

// Divides count by the days from "since" to "now" (whole days, plus one) and writes it with two
// decimals and the locale's decimal separator.
QString AveragePerDay(int count, const QDateTime& since, const QDateTime& now);

// What the general statistics window shows.
struct TGeneralStatistics {
    // "U" of the total, or "b/d".
    QString Since;
    int Sent = 0;
    // "0" when counting has no start date.
    QString Average;
    // Recipient (contact name with the number, or the counter's name) and count, most first.
    std::vector<std::pair<QString, QString>> Recipients;

    // The window's texts line by line, for the terminal.
    QStringList Lines() const;
};

// Fills the general statistics from "Stats". Like the window, it sorts the per-recipient counters
// in the tree by count, highest first.
TGeneralStatistics ComputeGeneralStatistics(TxdataNode* stats, const TContacts* contacts,
                                            const QDateTime& now);

/*
 * Computes what the archive statistics window shows from the archive root's entries: the entry
 * count, the average per day, the three busiest days and the five most frequent recipients.
 * ComputeArchiveStatistics tallies entries into TDay and TRecipient vectors, using hashes from a
 * day name or a country-plus-number key to the vector index. It then stable-sorts those vectors to
 * pick the top entries. The TArchiveStatistics methods only format the stored lists, for the
 * window labels and for the terminal.
 */
#include "messages/ArchiveStatistics.h"

#include <algorithm>
#include <vector>

#include <QHash>

#include "messages/Contacts.h"
#include "messages/Statistics.h"
#include "platform/Platform.h"
#include "xml/XmlNode.h"

namespace {

// One calendar day's tally. Name is the formatted date and serves as the grouping key; Last is the
// send time of the latest processed entry of that day and orders the days in time.
struct TDay {
    QString Name;
    int Count = 0;
    QDateTime Last;
};

// Tally of the entries sent to one pair of country code and number.
struct TRecipient {
    QString Country;
    QString Number;
    int Count = 0;
};

// Day -1 of the old date type, which an unreadable date converted to.
QDateTime UnreadableDate() {
    return QDateTime(QDate(1899, 12, 29), QTime(0, 0));
}

// Tries the date-and-time reading first, then the date alone at midnight. If neither works, the
// entry gets UnreadableDate, so all such entries fall on one day.
QDateTime SentAt(const TxdataNode* entry) {
    const QString text = entry->GetValue(QStringLiteral("DataWyslania")).trimmed();
    QDateTime at = ParseDateTime(text);
    if (at.isValid())
        return at;
    const QDate date = ParseDate(text);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : UnreadableDate();
}

QString JoinedOrZero(const QStringList& lines) {
    // Same "0" rule as Lines, so the window labels and the terminal agree on an empty list.
    return lines.isEmpty() ? QStringLiteral("0") : lines.join(QLatin1String("\r\n"));
}

}  // namespace

QString MessagesWord(int count) {
    // Only exactly 1 takes the singular; 0, 2, 5 and every other count take the plural.
    return count == 1 ? QStringLiteral("wiadomość") : QStringLiteral("wiadomości");
}

QString TArchiveStatistics::TopDaysText() const {
    return JoinedOrZero(TopDays);
}

QString TArchiveStatistics::TopRecipientsText() const {
    return JoinedOrZero(TopRecipients);
}

QStringList TArchiveStatistics::Lines() const {
    QStringList lines;
    lines << Caption;
    lines << QStringLiteral("Wiadomości w archiwum: ") + QString::number(Count);
    lines << QStringLiteral("Średnio wiadomości/dzień: ") + Average;
    lines << QStringLiteral("Najwięcej w dniach:");
    lines << (TopDays.isEmpty() ? QStringList{QStringLiteral("0")} : TopDays);
    lines << QStringLiteral("Najwięcej do:");
    lines << (TopRecipients.isEmpty() ? QStringList{QStringLiteral("0")} : TopRecipients);
    return lines;
}

TArchiveStatistics ComputeArchiveStatistics(const TxdataNode* archive, const TContacts* contacts,
                                            const QString& profileName, const QDateTime& now) {
    TArchiveStatistics result;
    result.Caption = QStringLiteral("Statystyki dla profilu '") + profileName + u'\'';

    std::vector<TDay> days;
    std::vector<TRecipient> recipients;
    // Maps a key to its index in the vector, giving constant-time lookup while the vectors keep
    // first-seen order for the stable sorts below.
    QHash<QString, size_t> dayIndex;
    QHash<QString, size_t> recipientIndex;
    if (archive) {
        for (const auto& entry : archive->Children()) {
            ++result.Count;
            const QDateTime at = SentAt(entry.get());
            const QString dayName = FormatDate(at.date());
            auto day = dayIndex.find(dayName);
            if (day == dayIndex.end()) {
                // The index is taken before push_back, so it equals the new element's position.
                day = dayIndex.insert(dayName, days.size());
                days.push_back({dayName, 0, at});
            }
            TDay& d = days[day.value()];
            ++d.Count;
            // Last follows archive order, so it is the time of the latest processed entry of that
            // day, not necessarily its greatest time.
            d.Last = at;

            const QString country = entry->GetValue(QStringLiteral("Kraj"));
            const QString number = entry->GetValue(QStringLiteral("Numer"));
            // The key is the plain concatenation of country code and number.
            auto who = recipientIndex.find(country + number);
            if (who == recipientIndex.end()) {
                who = recipientIndex.insert(country + number, recipients.size());
                recipients.push_back({country, number, 0});
            }
            TRecipient& r = recipients[who.value()];
            // The latest entry's values are the ones kept, as for the days.
            r.Country = country;
            r.Number = number;
            ++r.Count;
        }
    }

    // Days in calendar order first, so that busy days of equal count are listed oldest first.
    std::stable_sort(days.begin(), days.end(),
                     [](const TDay& a, const TDay& b) { return a.Last < b.Last; });
    // After the sort by time, the front day is the one with the earliest Last, and its name is
    // parsed back to a date. With no entries, or a name that cannot be parsed, the average runs
    // from now to now.
    QDate first = days.empty() ? QDate() : ParseDate(days.front().Name);
    const QDateTime start = first.isValid() ? QDateTime(first, QTime(0, 0)) : now;
    result.Average = AveragePerDay(result.Count, start, now);

    // Stable, so days of equal count keep their time order: two days with 4 entries each list the
    // older one first.
    std::stable_sort(days.begin(), days.end(),
                     [](const TDay& a, const TDay& b) { return a.Count > b.Count; });
    // At most three lines; fewer days give fewer lines.
    for (size_t i = 0; i < days.size() && i < 3; ++i) {
        result.TopDays << days[i].Name + QStringLiteral(" - ") + QString::number(days[i].Count) +
                              u' ' + MessagesWord(days[i].Count);
    }

    // Stable, so recipients of equal count stay in the order they were first met in the archive.
    std::stable_sort(recipients.begin(), recipients.end(),
                     [](const TRecipient& a, const TRecipient& b) { return a.Count > b.Count; });
    for (size_t i = 0; i < recipients.size() && i < 5; ++i) {
        const TRecipient& r = recipients[i];
        QString line = r.Country + r.Number;
        // The contact's name is added only when contacts is given and a contact matches the stored
        // country code and number.
        const TxdataNode* contact =
            contacts ? contacts->FindContactByNumber(r.Country, r.Number) : nullptr;
        if (contact) {
            line += QStringLiteral(" (") + contact->GetValue(QStringLiteral("Nazwa")) + u')';
        }
        line += QStringLiteral(" - ") + QString::number(r.Count) + u' ' + MessagesWord(r.Count);
        result.TopRecipients << line;
    }
    return result;
}

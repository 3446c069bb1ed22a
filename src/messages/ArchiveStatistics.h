#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class TContacts;
class TxdataNode;

// What the archive statistics window shows, computed from the archive entries.
struct TArchiveStatistics {
    // "Statystyki dla profilu '<name>'".
    QString Caption;
    int Count = 0;
    // Entries per day since the first day with entries, two decimals.
    QString Average;
    // "<day> - <n> wiadomości" for the three busiest days, busiest first.
    QStringList TopDays;
    // "<country code><number>[ (<contact>)] - <n> wiadomości" for the five most frequent
    // recipients.
    QStringList TopRecipients;

    // The window's label texts: the lines joined by CR LF, "0" for an empty list.
    QString TopDaysText() const;
    QString TopRecipientsText() const;
    // The window's texts line by line, for the terminal.
    QStringList Lines() const;
};

// "wiadomość" for one, else "wiadomości".
QString MessagesWord(int count);

// Counts the entries of the archive root by the day of "DataWyslania" (a date that cannot be read
// counts as 29 December 1899) and by recipient. contacts may be null.
TArchiveStatistics ComputeArchiveStatistics(const TxdataNode* archive, const TContacts* contacts,
                                            const QString& profileName, const QDateTime& now);

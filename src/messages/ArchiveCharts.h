#pragma once

#include <vector>

#include <QDate>
#include <QDateTime>
#include <QString>

class TxdataNode;

// One bar of a chart: its label under the axis and the number of messages.
struct TChartBar {
    QString Label;
    int Count = 0;

    bool operator==(const TChartBar& other) const = default;
};

// The three charts of the statistics windows: messages sent per day over the last 30 days and
// per month over the last 12 months (oldest first, today's day and month last, days and months
// without messages included with 0), and per gateway (most first, then by name).
struct TSentCharts {
    std::vector<TChartBar> Days;
    std::vector<TChartBar> Months;
    std::vector<TChartBar> Gateways;

    int DaysTotal() const;
    int MonthsTotal() const;
};

inline constexpr int kChartDays = 30;
inline constexpr int kChartMonths = 12;

// Labels: a day "dd.MM", a month "MM.yyyy".
QString ChartDayLabel(const QDate& day);
QString ChartMonthLabel(const QDate& month);

// From the archive entries: "DataWyslania" read in the locale's formats (an entry whose date
// cannot be read, or that lies in the future, is left out of the day and month charts) and
// "Bramka" (the gateway's identifier as stored; an empty one is labelled "(brak)").
TSentCharts ArchiveCharts(const TxdataNode* archive, const QDateTime& now);

// From the statistics tree "Stats": the day and month counters under "Wyslane/Razem" and the
// gateway counters under "Wyslane/Bramki". These count every sent message, also those that were
// not archived.
TSentCharts StatisticsCharts(const TxdataNode* stats, const QDateTime& now);

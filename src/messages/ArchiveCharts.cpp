/*
 * Builds the per-day, per-month and per-gateway bar charts of sent messages from one of two trees.
 * ArchiveCharts counts each archive entry by its send date and gateway, while StatisticsCharts
 * reads counters already stored in the statistics tree. Both first call LayOutPeriods to create
 * zero bars for every period and then raise counts by index. So Days and Months always hold
 * kChartDays and kChartMonths bars, even for a null input. Gateway counts are gathered in a hash
 * keyed by label, and SortedGateways turns them into ordered bars.
 */
#include "messages/ArchiveCharts.h"

#include <algorithm>

#include <QHash>

#include "messages/Statistics.h"
#include "platform/Platform.h"
#include "xml/XmlNode.h"

namespace {

// Name of the value that holds a counter's number in the statistics tree; Count reads it through
// CounterValue.
const QString kL = QStringLiteral("L");

QDate FirstChartDay(const QDate& today) {
    // Steps back kChartDays - 1 days, so with 30 bars the first is 29 days before today and the
    // last bar is today itself.
    return today.addDays(-(kChartDays - 1));
}

QDate FirstChartMonth(const QDate& today) {
    // Moves to the first of the current month before stepping back, so if today is in the fifth
    // month, the first chart month is the sixth month of the previous year.
    return QDate(today.year(), today.month(), 1).addMonths(-(kChartMonths - 1));
}

// Empty bars for every day and month of the charts, oldest first.
void LayOutPeriods(TSentCharts& charts, const QDate& today) {
    // Bars are laid out by offset from the first period, and the callers rely on that when they
    // write Days[i] and Months[i] directly.
    const QDate firstDay = FirstChartDay(today);
    for (int i = 0; i < kChartDays; ++i)
        charts.Days.push_back({ChartDayLabel(firstDay.addDays(i)), 0});
    const QDate firstMonth = FirstChartMonth(today);
    for (int i = 0; i < kChartMonths; ++i)
        charts.Months.push_back({ChartMonthLabel(firstMonth.addMonths(i)), 0});
}

int MonthIndex(const QDate& first, const QDate& date) {
    // Whole calendar months between the two dates, ignoring the day. From the eleventh month of
    // one year to the second month of the next gives 1 * 12 + 2 - 11 = 3; it is negative when date
    // is earlier than first.
    return (date.year() - first.year()) * 12 + date.month() - first.month();
}

std::vector<TChartBar> SortedGateways(const QHash<QString, int>& counts) {
    std::vector<TChartBar> bars;
    bars.reserve(size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        bars.push_back({it.key(), it.value()});
    // Highest count first and ties by label ascending, so the result does not depend on the hash's
    // iteration order.
    std::sort(bars.begin(), bars.end(), [](const TChartBar& a, const TChartBar& b) {
        return a.Count != b.Count ? a.Count > b.Count : a.Label < b.Label;
    });
    return bars;
}

QString GatewayLabel(const QString& id) {
    // An empty identifier would give an unlabelled bar, so it is shown as "(brak)" instead.
    return id.isEmpty() ? QStringLiteral("(brak)") : id;
}

const TxdataNode* Child(const TxdataNode* node, const QString& name) {
    // Passes null on, so in a chain like Child(Child(a, x), y) a missing node anywhere gives null
    // instead of a dereference.
    return node ? node->FindChild(name) : nullptr;
}

int Count(const TxdataNode* counter) {
    // A missing counter node counts as 0, so absent days, months or gateways leave zero bars.
    return counter ? CounterValue(counter->GetValue(kL)) : 0;
}

}  // namespace

int TSentCharts::DaysTotal() const {
    // Sums only the bars inside the chart window, so the total can be lower than the number of
    // archive entries.
    int total = 0;
    for (const TChartBar& bar : Days)
        total += bar.Count;
    return total;
}

int TSentCharts::MonthsTotal() const {
    int total = 0;
    for (const TChartBar& bar : Months)
        total += bar.Count;
    return total;
}

QString ChartDayLabel(const QDate& day) {
    return day.toString(QStringLiteral("dd.MM"));
}

QString ChartMonthLabel(const QDate& month) {
    return month.toString(QStringLiteral("MM.yyyy"));
}

TSentCharts ArchiveCharts(const TxdataNode* archive, const QDateTime& now) {
    TSentCharts charts;
    const QDate today = now.date();
    // Bars are laid out before the null check, so a null archive still gives full zero-filled day
    // and month charts and an empty gateway chart.
    LayOutPeriods(charts, today);
    if (!archive)
        return charts;
    const QDate firstDay = FirstChartDay(today);
    const QDate firstMonth = FirstChartMonth(today);
    QHash<QString, int> gateways;
    for (const auto& entry : archive->Children()) {
        // The gateway is counted for every entry before the date check, so entries with unreadable
        // or future dates still appear in the gateway chart.
        ++gateways[GatewayLabel(entry->GetValue(QStringLiteral("Bramka")))];
        const QString text = entry->GetValue(QStringLiteral("DataWyslania")).trimmed();
        QDate date = ParseDateTime(text).date();
        // Falls back to reading the text as a date alone when it has no readable date-and-time
        // form.
        if (!date.isValid())
            date = ParseDate(text);
        if (!date.isValid() || date > today)
            continue;
        // Offset 0 is the first chart day and kChartDays - 1 is today; older entries give a
        // negative offset and miss the day chart but may still land in a month.
        const qint64 day = firstDay.daysTo(date);
        if (day >= 0 && day < kChartDays)
            ++charts.Days[size_t(day)].Count;
        const int month = MonthIndex(firstMonth, date);
        if (month >= 0 && month < kChartMonths)
            ++charts.Months[size_t(month)].Count;
    }
    charts.Gateways = SortedGateways(gateways);
    return charts;
}

TSentCharts StatisticsCharts(const TxdataNode* stats, const QDateTime& now) {
    TSentCharts charts;
    const QDate today = now.date();
    LayOutPeriods(charts, today);
    // Each Child call accepts null, so a missing Wyslane, Razem or Lata node leaves every bar at
    // 0.
    const TxdataNode* sent = Child(stats, QStringLiteral("Wyslane"));
    const TxdataNode* years = Child(Child(sent, QStringLiteral("Razem")), QStringLiteral("Lata"));
    // Looks up Lata/<year>/Miesiace/<month>, with the numbers written by QString::number, so the
    // third month is "3" and not "03".
    auto month = [&](const QDate& date) {
        return Child(Child(Child(years, QString::number(date.year())), QStringLiteral("Miesiace")),
                     QString::number(date.month()));
    };
    const QDate firstDay = FirstChartDay(today);
    for (int i = 0; i < kChartDays; ++i) {
        const QDate date = firstDay.addDays(i);
        // The day counter sits under the month node's Dni child, keyed by the day of the month,
        // again without a leading zero.
        charts.Days[size_t(i)].Count =
            Count(Child(Child(month(date), QStringLiteral("Dni")), QString::number(date.day())));
    }
    const QDate firstMonth = FirstChartMonth(today);
    for (int i = 0; i < kChartMonths; ++i)
        charts.Months[size_t(i)].Count = Count(month(firstMonth.addMonths(i)));

    QHash<QString, int> gateways;
    if (const TxdataNode* list = Child(sent, QStringLiteral("Bramki"))) {
        for (const auto& gateway : list->Children()) {
            const int count = Count(gateway.get());
            // Gateways whose counter is 0 or below get no bar at all.
            if (count > 0)
                gateways[GatewayLabel(gateway->Name())] += count;
        }
    }
    charts.Gateways = SortedGateways(gateways);
    return charts;
}

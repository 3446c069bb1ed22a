// The series of the statistics windows' charts, from an archive and from the statistics
// counters that the sending counts into.
#include <gtest/gtest.h>

#include <QDateTime>

#include "messages/ArchiveCharts.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// A fixed moment handed to the chart functions in place of the current time, so the periods do not
// depend on when the tests run.
const QDateTime kNow(QDate(2024, 5, 6), QTime(12, 0));

class ArchiveChartsTest : public ::testing::Test {
protected:
    // The locale formats are saved and replaced so archived stamps are read as "yyyy-MM-dd
    // HH:mm:ss", and TearDown puts the saved ones back.
    void SetUp() override {
        m_saved = LocaleFormats();
        SetLocaleFormats({S("yyyy-MM-dd"), S("HH:mm:ss")});
        m_archive = TxdataNode::Create(S("Wyslane"));
    }
    void TearDown() override { SetLocaleFormats(m_saved); }

    // Each entry carries its gateway as the Bramka attribute and its sent time as the DataWyslania
    // element's text, unread until the chart is built.
    void Archived(const QString& sentAt, const char* gateway = "Demo") {
        TxdataNode* sms = m_archive->AddChild(S("SMS"));
        sms->SetAttribute(S("Bramka"), S(gateway));
        sms->AddChild(S("DataWyslania"))->SetNodeValue(sentAt);
    }
    static QString At(const QDate& day) { return day.toString(S("yyyy-MM-dd")) + S(" 10:00:00"); }

    TLocaleFormats m_saved;
    std::unique_ptr<TxdataNode> m_archive;
};

std::vector<int> Counts(const std::vector<TChartBar>& bars) {
    std::vector<int> counts;
    for (const TChartBar& bar : bars)
        counts.push_back(bar.Count);
    return counts;
}

// The days run from today minus 29 to today, labelled dd.MM, and the months from eleven months
// back to the current month, labelled MM.yyyy. For 15 January 2025 the days start at 17 December
// and the months at 02.2024, crossing the year.
TEST_F(ArchiveChartsTest, PeriodsEndTodayAndCrossYearsAndShortMonths) {
    const struct {
        QDate today;
        const char* firstDay;
        const char* lastDay;
        const char* firstMonth;
        const char* lastMonth;
    } cases[] = {
        {QDate(2024, 5, 6), "07.04", "06.05", "06.2023", "05.2024"},
        {QDate(2024, 3, 31), "02.03", "31.03", "04.2023", "03.2024"},
        {QDate(2025, 1, 15), "17.12", "15.01", "02.2024", "01.2025"},
    };
    for (const auto& c : cases) {
        // A null archive still gives full-length series, only with zero counts and no gateways.
        const TSentCharts charts = ArchiveCharts(nullptr, QDateTime(c.today, QTime(9, 0)));
        ASSERT_EQ(charts.Days.size(), 30u);
        ASSERT_EQ(charts.Months.size(), 12u);
        EXPECT_EQ(charts.Days.front().Label, S(c.firstDay)) << c.today.toString().toStdString();
        EXPECT_EQ(charts.Days.back().Label, S(c.lastDay));
        EXPECT_EQ(charts.Months.front().Label, S(c.firstMonth));
        EXPECT_EQ(charts.Months.back().Label, S(c.lastMonth));
        EXPECT_EQ(charts.DaysTotal() + charts.MonthsTotal(), 0);
        EXPECT_TRUE(charts.Gateways.empty());
    }
}

// Today holds the two 10:00 entries plus the time-less "2024-05-06", so 3 in the last day; the day
// 29 back is the first bar. The entry 30 days back, 6 April, misses the days but counts in April.
// The future and the unreadable dates fall in no period.
TEST_F(ArchiveChartsTest, ArchivedMessagesFallIntoTheirDayMonthAndGateway) {
    const QDate today = kNow.date();
    Archived(At(today), "Demo");
    Archived(At(today), "SMSAPI");
    Archived(At(today.addDays(-1)), "Demo");
    Archived(At(today.addDays(-29)), "Kannel");  // first day of the chart
    Archived(At(today.addDays(-30)), "Kannel");  // a month ago: months only
    Archived(At(QDate(2023, 6, 1)), "");         // first month of the chart
    Archived(At(QDate(2023, 5, 31)), "Twilio");  // too old for either
    Archived(At(today.addDays(1)), "Demo");      // in the future
    Archived(S("wczoraj"), "Demo");              // unreadable date
    Archived(S("2024-05-06"), "SMSAPI");         // a date without time counts as that day

    const TSentCharts charts = ArchiveCharts(m_archive.get(), kNow);
    std::vector<int> days(30, 0);
    days[0] = 1;
    days[28] = 1;
    days[29] = 3;
    EXPECT_EQ(Counts(charts.Days), days);
    // 06.2023 .. 05.2024: 01.06.2023 in the first; 06.04 (a month ago) and 07.04 in April.
    EXPECT_EQ(Counts(charts.Months), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4}));
    // Every entry counts for its gateway, whatever its date; most first, then by name.
    EXPECT_EQ(charts.Gateways, (std::vector<TChartBar>{{S("Demo"), 4},
                                                       {S("Kannel"), 2},
                                                       {S("SMSAPI"), 2},
                                                       {S("(brak)"), 1},
                                                       {S("Twilio"), 1}}));
}

// The switch is on and the test clock is installed, so CountSent files each message under the time
// set just before it.
TEST_F(ArchiveChartsTest, StatisticsChartsReadTheCountersTheSendingMoves) {
    TKonfiguracja config;
    config.SetConfigBool(S("Statystyki"), true);
    TStatistics stats;
    stats.Attach(config);
    TTestClock clock;
    TScopedClock scopedClock{&clock};
    const auto sendAt = [&](const QDateTime& when, const char* gateway) {
        clock.Set(when);
        auto sms = TxdataNode::Create(S("SMS"));
        sms->SetAttribute(S("Kraj"), S("48"));
        sms->SetAttribute(S("Numer"), S("601000001"));
        sms->SetAttribute(S("Bramka"), S(gateway));
        stats.CountSent(sms.get());
    };
    sendAt(kNow, "Demo");
    sendAt(kNow, "Demo");
    sendAt(kNow.addDays(-2), "SMSAPI");
    // 45 days before 6 May is 22 March, index 9 in the June-to-May months.
    sendAt(kNow.addDays(-45), "Demo");      // March: months only
    // May 2023 is outside both series yet still counts for Kannel, since gateway totals are not
    // limited to a period.
    sendAt(kNow.addMonths(-12), "Kannel");  // May 2023: outside both

    const TSentCharts charts = StatisticsCharts(stats.Stats(), kNow);
    std::vector<int> days(30, 0);
    days[27] = 1;
    days[29] = 2;
    EXPECT_EQ(Counts(charts.Days), days);
    EXPECT_EQ(Counts(charts.Months), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3}));
    EXPECT_EQ(charts.Gateways,
              (std::vector<TChartBar>{{S("Demo"), 3}, {S("Kannel"), 1}, {S("SMSAPI"), 1}}));

    // Cleared statistics give empty charts.
    stats.Clear();
    // Cleared counters and a null Stats node both give zero series, the latter still 30 days long.
    const TSentCharts cleared = StatisticsCharts(stats.Stats(), kNow);
    EXPECT_EQ(cleared.DaysTotal() + cleared.MonthsTotal(), 0);
    EXPECT_TRUE(cleared.Gateways.empty());
    EXPECT_EQ(StatisticsCharts(nullptr, kNow).Days.size(), 30u);
}

}  // namespace

#include "ui/SentChartsView.h"

#include <algorithm>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QValueAxis>

namespace {

// Gateways past this many are left off the chart, the least used ones.
constexpr size_t kMaxGatewayBars = 15;

QChartView* MakeView(const QString& name, QWidget* parent) {
    auto* view = new QChartView(parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    // Wide enough for the thirty day labels side by side.
    view->setMinimumSize(480, 240);
    return view;
}

void Fill(QChartView* view, const QString& title, const std::vector<TChartBar>& bars,
          bool slantedLabels) {
    auto* chart = new QChart();
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* set = new QBarSet(QStringLiteral("Wiadomości"));
    // The axis leaves out the labels of its first and last category, which stand at its very
    // edges: an empty slot at each end keeps every real bar labelled.
    QStringList labels{QStringLiteral(" ")};
    *set << 0;
    int highest = 0;
    for (const TChartBar& bar : bars) {
        *set << bar.Count;
        labels << bar.Label;
        highest = std::max(highest, bar.Count);
    }
    *set << 0;
    labels << QStringLiteral("  ");
    auto* series = new QBarSeries();
    series->append(set);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis();
    x->append(labels);
    if (slantedLabels) {
        x->setLabelsAngle(-90);
        x->setTruncateLabels(false);
    }
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis();
    y->setLabelFormat(QStringLiteral("%d"));
    y->setRange(0, std::max(highest, 1));
    y->setTickCount(std::min(std::max(highest, 1), 5) + 1);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

}  // namespace

TSentChartsView::TSentChartsView(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("WykresyTabs"));
    addTab(MakeView(QStringLiteral("DniChart"), this), QStringLiteral("Dni"));
    addTab(MakeView(QStringLiteral("MiesiaceChart"), this), QStringLiteral("Miesiące"));
    addTab(MakeView(QStringLiteral("BramkiChart"), this), QStringLiteral("Bramki"));
}

void TSentChartsView::Show(const TSentCharts& charts) {
    m_charts = charts;
    Fill(static_cast<QChartView*>(widget(0)), QStringLiteral("Wiadomości w ostatnich 30 dniach"),
         charts.Days, true);
    Fill(static_cast<QChartView*>(widget(1)),
         QStringLiteral("Wiadomości w ostatnich 12 miesiącach"), charts.Months, true);
    std::vector<TChartBar> gateways = charts.Gateways;
    if (gateways.size() > kMaxGatewayBars)
        gateways.resize(kMaxGatewayBars);
    Fill(static_cast<QChartView*>(widget(2)), QStringLiteral("Wiadomości według bramek"), gateways,
         false);
}

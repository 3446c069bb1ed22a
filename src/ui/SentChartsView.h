#pragma once

#include <QTabWidget>

#include "messages/ArchiveCharts.h"

// The statistics windows' charts, one tab each: "Dni" (the last 30 days), "Miesiące" (the last
// 12 months) and "Bramki" (per gateway). The chart views are named "DniChart", "MiesiaceChart"
// and "BramkiChart".
class TSentChartsView : public QTabWidget {
    Q_OBJECT

public:
    explicit TSentChartsView(QWidget* parent = nullptr);

    void Show(const TSentCharts& charts);
    const TSentCharts& Charts() const { return m_charts; }

private:
    TSentCharts m_charts;
};

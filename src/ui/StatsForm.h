#pragma once

#include <QDialog>

class QLabel;
class QGroupBox;
class TProfileContext;
class TSentChartsView;

// The archive statistics window "Kurinos R2 - Statystyki": figures computed from the archive
// entries (count, average per day, busiest days, most frequent recipients) beside charts of the
// archived messages per day, month and gateway. It changes nothing.
class TStatsForm : public QDialog {
    Q_OBJECT

public:
    explicit TStatsForm(TProfileContext& context, QWidget* parent = nullptr);

private:
    QGroupBox* m_frame = nullptr;
    TSentChartsView* m_charts = nullptr;
};

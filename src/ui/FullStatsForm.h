#pragma once

#include <QDialog>

class QLabel;
class QTreeWidget;
class TProfileContext;
class TSentChartsView;

// The general statistics window "Kurinos R2 - Statystyki ogólne": the running counters of sent
// messages (since when, how many, the average per day, per recipient) beside charts of the sent
// messages per day, month and gateway, and "Wyczyść statystyki".
class TFullStatsForm : public QDialog {
    Q_OBJECT

public:
    explicit TFullStatsForm(TProfileContext& context, QWidget* parent = nullptr);

    // Handlers.
    void WyczyscBtnClick();

private:
    void refill();

    TProfileContext& m_context;
    QLabel* m_since = nullptr;
    QLabel* m_sent = nullptr;
    QLabel* m_average = nullptr;
    QTreeWidget* m_recipients = nullptr;
    TSentChartsView* m_charts = nullptr;
};

/*
 * Builds the read-only statistics dialog entirely in its constructor. A single reading of the
 * clock drives both the figures computed from the archive tree and the chart data, so both
 * describe the same moment. The left group box holds caption and value label rows added by AddRow.
 * The right side holds a TSentChartsView, and a Close button below spans both columns.
 */
#include "ui/StatsForm.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "messages/Archive.h"
#include "messages/ArchiveCharts.h"
#include "messages/ArchiveStatistics.h"
#include "platform/Clock.h"
#include "store/ProfileContext.h"
#include "ui/SentChartsView.h"

namespace {

// Lines of a label: the stored texts end their lines with CR LF.
QString LabelLines(const QString& text) {
    // The text is copied first, because replace works in place and text is const.
    return QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QLabel* AddRow(QGridLayout* grid, const QString& title, const char* name) {
    // Each call appends a row below those already in the grid, so rows appear in call order.
    const int row = grid->rowCount();
    auto* caption = new QLabel(title);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* value = new QLabel();
    value->setObjectName(QLatin1String(name));
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Values can be selected and copied with the mouse but not edited.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

}  // namespace

TStatsForm::TStatsForm(TProfileContext& context, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TStatsForm"));
    setWindowTitle(QStringLiteral("Kurinos R2 - Statystyki"));
    const QDateTime now = CurrentClock().Now();
    // A profile without an archive passes null, and both ComputeArchiveStatistics and
    // ArchiveCharts receive it as it is.
    const TxdataNode* archive = context.Archive() ? context.Archive()->Tree() : nullptr;
    const TArchiveStatistics stats =
        ComputeArchiveStatistics(archive, context.Contacts(), context.Paths().ProfileName, now);

    m_frame = new QGroupBox(stats.Caption, this);
    m_frame->setObjectName(QStringLiteral("StatystykiFrame"));
    auto* grid = new QGridLayout(m_frame);
    AddRow(grid, QStringLiteral("Wiadomości w archiwum:"), "IloscLabel")
        ->setText(QString::number(stats.Count));
    AddRow(grid, QStringLiteral("Średnio wiadomości/dzień:"), "SrednioLabel")
        ->setText(stats.Average);
    AddRow(grid, QStringLiteral("Najwięcej w dniach:"), "DniLabel")
        ->setText(LabelLines(stats.TopDaysText()));
    AddRow(grid, QStringLiteral("Najwięcej do:"), "OdbiorcyLabel")
        ->setText(LabelLines(stats.TopRecipientsText()));
    // An extra stretching row below the last one keeps the rows at the top of the frame instead of
    // spreading them out.
    grid->setRowStretch(grid->rowCount(), 1);
    grid->setColumnStretch(1, 1);

    m_charts = new TSentChartsView(this);
    m_charts->Show(ArchiveCharts(archive, now));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Zamknij"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_frame, 0, 0);
    layout->addWidget(m_charts, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    // Only the chart column stretches, so widening the window grows the charts while the figures
    // keep their width.
    layout->setColumnStretch(1, 1);
    resize(1080, 420);
}

/*
 * Shows the profile's sent-message statistics in a dialog: three figures and a recipient table on
 * the left, the sent charts on the right. The constructor lays out the widgets and then calls
 * refill, which computes everything from the statistics node and the contacts at one moment. The
 * window is filled only then and after the user clears the statistics, so it does not follow sends
 * made while it is open.
 */
#include "ui/FullStatsForm.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "messages/ArchiveCharts.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "ui/SentChartsView.h"

namespace {

// Appends a caption and an empty, mouse-selectable value label as one row, in the row the grid's
// rowCount gives, and returns the value label for the caller to fill.
QLabel* AddRow(QGridLayout* grid, const QString& title, const char* name) {
    const int row = grid->rowCount();
    auto* value = new QLabel();
    value->setObjectName(QLatin1String(name));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(new QLabel(title), row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

}  // namespace

TFullStatsForm::TFullStatsForm(TProfileContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("TFullStatsForm"));
    setWindowTitle(QStringLiteral("Kurinos R2 - Statystyki ogólne"));

    auto* figures = new QGridLayout();
    m_since = AddRow(figures, QStringLiteral("Statystyki od:"), "OdLabel");
    m_sent = AddRow(figures, QStringLiteral("Wysłane wiadomości:"), "WyslaneLabel");
    m_average = AddRow(figures, QStringLiteral("Średnio wiadomości/dzień:"), "SrednioLabel");
    figures->setColumnStretch(1, 1);

    m_recipients = new QTreeWidget(this);
    m_recipients->setObjectName(QStringLiteral("OdbiorcyList"));
    m_recipients->setRootIsDecorated(false);
    m_recipients->setHeaderLabels({QStringLiteral("Odbiorca"), QStringLiteral("Ilość wiadomości")});
    // Names take what is left once the counts are whole.
    m_recipients->header()->setStretchLastSection(false);
    m_recipients->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_recipients->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_recipients->setMinimumWidth(440);

    auto* clear = new QPushButton(QStringLiteral("Wyczyść statystyki"), this);
    clear->setObjectName(QStringLiteral("WyczyscBtn"));
    connect(clear, &QPushButton::clicked, this, &TFullStatsForm::WyczyscBtnClick);

    auto* left = new QVBoxLayout();
    left->addLayout(figures);
    left->addWidget(new QLabel(QStringLiteral("Wysłane wiadomości:")));
    left->addWidget(m_recipients, 1);
    left->addWidget(clear, 0, Qt::AlignLeft);

    m_charts = new TSentChartsView(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Zamknij"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QGridLayout(this);
    layout->addLayout(left, 0, 0);
    layout->addWidget(m_charts, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    // Column 1 holds the charts, so they take any width beyond what the left column needs.
    layout->setColumnStretch(1, 1);
    resize(1000, 420);
    refill();
}

void TFullStatsForm::refill() {
    TStatistics* statistics = m_context.Statistics();
    // Without a statistics object, a null node is passed on to both computations below.
    TxdataNode* stats = statistics ? statistics->Stats() : nullptr;
    // One clock reading serves both the figures and the charts, so the average per day and the
    // charts count up to the same instant.
    const QDateTime now = CurrentClock().Now();
    const TGeneralStatistics general = ComputeGeneralStatistics(stats, m_context.Contacts(), now);
    m_since->setText(general.Since);
    m_sent->setText(QString::number(general.Sent));
    m_average->setText(general.Average);
    // Cleared first, since refill also runs after clearing and would otherwise add the rows a
    // second time.
    m_recipients->clear();
    for (const auto& [name, count] : general.Recipients)
        m_recipients->addTopLevelItem(new QTreeWidgetItem(QStringList{name, count}));
    m_charts->Show(StatisticsCharts(stats, now));
}

void TFullStatsForm::WyczyscBtnClick() {
    if (!MyQuestion(QStringLiteral("Czy na pewno chcesz wyczyscic statystyki?"),
                    QStringLiteral("Potwierdzenie"))) {
        return;
    }
    // Refill runs even when the profile has no statistics object, so after confirmation the window
    // shows the counters as they now stand.
    if (TStatistics* statistics = m_context.Statistics())
        statistics->Clear();
    refill();
}

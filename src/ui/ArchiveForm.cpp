/*
 * Shows the message archive in a table, backed by a TArchiveListModel built over the profile's
 * archive, contacts and gateway catalogue, with the full text of the selected message in a memo
 * beside it. The menu bar sorts the archive, exports and imports kCSV or tab-separated files and
 * opens the statistics forms; a context menu and the Delete key remove entries or copy one back to
 * the outbox. Model resets and row removals refresh the memo, and column widths are measured on
 * the first show and after each reset. Every change reaches the disk only when the dialog closes,
 * through the Save in done.
 */
#include "ui/ArchiveForm.h"

#include <algorithm>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

#include "engine/Sender.h"
#include "engine/Sending.h"
#include "messages/Archive.h"
#include "messages/Queue.h"
#include "reference/ReferenceData.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "ui/SmsTransfer.h"
#include "ui/StatsForm.h"
#include "ui/FullStatsForm.h"
#include "ui/models/ArchiveListModel.h"
#include "ui_ArchiveForm.h"
#include "xml/XmlNode.h"

namespace {

// Column widths are fitted to this many rows from the top; a large archive is not measured
// whole.
constexpr int kFittedRows = 1000;

}  // namespace

// Expects context.Archive() to be non-null, since it is dereferenced for the model; the gateway
// catalogue may be null when the profile has no reference data.
TArchiwumForm::TArchiwumForm(TProfileContext& context, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TArchiwumForm>()), m_context(context) {
    m_ui->setupUi(this);
    const TxdataNode* catalogue = context.Reference() ? context.Reference()->Bramki() : nullptr;
    m_model = new TArchiveListModel(*context.Archive(), context.Contacts(), catalogue, this);
    QTableView* grid = m_ui->ArchiwumGrid;
    grid->setModel(m_model);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get a fixed height of the font height plus 4 pixels, so they are not measured one by
    // one.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setWordWrap(false);
    // The first pane of the splitter gets three parts of any extra space for every one part the
    // second pane gets.
    m_ui->Splitter->setStretchFactor(0, 3);
    m_ui->Splitter->setStretchFactor(1, 1);

    // The grid would take Delete as the start of a type-ahead search.
    grid->installEventFilter(this);
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TArchiwumForm::showSelectedText);
    // After a reset the old selection is gone and the rows may differ, so the memo is refreshed
    // and the columns are measured again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        showSelectedText();
        fitColumns();
    });
    // When the selected row is deleted, the memo would otherwise keep showing its text.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TArchiwumForm::showSelectedText);
    connect(m_ui->FiltrEdit, &QLineEdit::textChanged, m_model, &TArchiveListModel::SetFilter);
    // A right-click on a row first selects it, so the popup actions work on the clicked row; a
    // click on empty space keeps the current selection. m_popup is created in buildMenus, which
    // runs before any menu can be requested.
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
        const QModelIndex index = grid->indexAt(at);
        if (index.isValid())
            grid->selectRow(index.row());
        m_popup->popup(grid->viewport()->mapToGlobal(at));
    });
    buildMenus();
}

TArchiwumForm::~TArchiwumForm() = default;

// Creates a menu item, gives it an object name and connects it to a member handler; the action
// returned is owned by the menu.
QAction* TArchiwumForm::addAction(QMenu* menu, const char* name, const QString& text,
                                  void (TArchiwumForm::*handler)()) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TArchiwumForm::buildMenus() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MenuBar"));
    // Relies on setupUi having given the dialog a layout, since layout() is used without a check.
    layout()->setMenuBar(bar);

    QMenu* sort = bar->addMenu(QStringLiteral("Posortuj według"));
    sort->setObjectName(QStringLiteral("SortujMenu"));
    addAction(sort, "BramkiItem", QStringLiteral("Bramki"), &TArchiwumForm::BramkiClick);
    addAction(sort, "DatyWyslaniaItem", QStringLiteral("Daty wysłania"),
              &TArchiwumForm::DatyWyslaniaClick);
    addAction(sort, "OdbiorcyItem", QStringLiteral("Odbiorcy"), &TArchiwumForm::OdbiorcyClick);

    QMenu* exports = bar->addMenu(QStringLiteral("Eksportuj"));
    exports->setObjectName(QStringLiteral("EksportujMenu"));
    addAction(exports, "EksportKCSVItem", QStringLiteral("Do pliku kCSV.."),
              &TArchiwumForm::EksportKCSVClick);
    addAction(exports, "EksportTabItem", QStringLiteral("Do pliku rozdzielonego tabulatorami.."),
              &TArchiwumForm::EksportTabClick);

    QMenu* imports = bar->addMenu(QStringLiteral("Importuj"));
    imports->setObjectName(QStringLiteral("ImportujMenu"));
    addAction(imports, "ImportKCSVItem", QStringLiteral("Z pliku kCSV.."),
              &TArchiwumForm::ImportKCSVClick);
    addAction(imports, "ImportTabItem", QStringLiteral("Z pliku rozdzielonego tabulatorami.."),
              &TArchiwumForm::ImportTabClick);

    QMenu* stats = bar->addMenu(QStringLiteral("Statystyki"));
    stats->setObjectName(QStringLiteral("StatystykiMenu"));
    addAction(stats, "StatystykiArchiwumItem", QStringLiteral("Statystyki archiwum.."),
              &TArchiwumForm::StatystykiArchiwumClick);
    addAction(stats, "StatystykiOgolneItem", QStringLiteral("Statystyki ogólne.."),
              &TArchiwumForm::StatystykiOgolneClick);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("ArchiwumPopup"));
    addAction(m_popup, "SkasujItem", QStringLiteral("&Skasuj"), &TArchiwumForm::SkasujClick);
    addAction(m_popup, "SkasujWszystkieItem", QStringLiteral("S&kasuj wszystkie"),
              &TArchiwumForm::SkasujWszystkieClick);
    m_popup->addSeparator();
    addAction(m_popup, "KopiujDoSkrzynkiItem", QStringLiteral("&Kopiuj do skrzynki nadawczej"),
              &TArchiwumForm::KopiujDoSkrzynkiClick);
}

// With several rows selected only the first counts; nullptr when nothing is selected.
TxdataNode* TArchiwumForm::SelectedEntry() const {
    const QModelIndexList rows = m_ui->ArchiwumGrid->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_model->Entry(rows.first().row());
}

void TArchiwumForm::showSelectedText() {
    const TxdataNode* entry = SelectedEntry();
    // Line breaks are stored as CR LF.
    const QString text = entry ? entry->GetValue(QStringLiteral("Tresc")) : QString();
    m_ui->TrescMemo->setPlainText(
        QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

// Each column gets the widest of its header and its cells in the first kFittedRows rows, plus 10
// pixels and the focus frame margin on both sides, and at least 10. For example, a 40-pixel
// header, a 120-pixel longest cell and a 1-pixel margin give 120 + 10 + 2 = 132.
void TArchiwumForm::fitColumns() {
    QTableView* grid = m_ui->ArchiwumGrid;
    const QFontMetrics cells(grid->font());
    const QFontMetrics titles(grid->horizontalHeader()->font());
    const int rows = std::min(m_model->rowCount(), kFittedRows);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        int width =
            titles.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < rows; ++row)
            width = std::max(width, cells.horizontalAdvance(m_model->Text(row, column)));
        grid->setColumnWidth(
            column, std::max(10, width + 10 +
                                     2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin)));
    }
}

void TArchiwumForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The flag limits this to the first show, so hiding and showing again does not undo widths the
    // user set; later refits come only from model resets.
    if (!m_columnsFitted) {
        m_columnsFitted = true;
        fitColumns();
    }
}

void TArchiwumForm::BramkiClick() {
    // Sorts the archive itself, so the new order is also what Save writes when the dialog closes.
    m_context.Archive()->Sort(TArchiveSort::Gateway);
}

void TArchiwumForm::DatyWyslaniaClick() {
    m_context.Archive()->Sort(TArchiveSort::SentDate);
}

void TArchiwumForm::OdbiorcyClick() {
    m_context.Archive()->Sort(TArchiveSort::Recipient);
}

void TArchiwumForm::SkasujClick() {
    m_context.Archive()->DeleteEntry(SelectedEntry());
}

void TArchiwumForm::SkasujWszystkieClick() {
    m_context.Archive()->AskDeleteAll();
}

// Does nothing when nothing is selected or the profile has no queue; the archive entry itself
// stays.
void TArchiwumForm::KopiujDoSkrzynkiClick() {
    const TxdataNode* entry = SelectedEntry();
    if (entry && m_context.Queue())
        m_context.Queue()->AppendCopy(entry);
}

// True only when a sending object and its sender both exist and the sender reports a run in
// progress; the flag is passed to the import and export dialogs.
bool TArchiwumForm::sendRunActive() const {
    const TSending* sending = m_context.Sending();
    return sending && sending->Sender() && sending->Sender()->IsSending();
}

void TArchiwumForm::exportTo(TSmsFileFormat format) {
    // When the archive has no tree there is nothing to export and no dialog appears.
    if (TxdataNode* root = m_context.Archive()->Tree())
        ExportMessagesWithDialog(this, m_context, *root, format, sendRunActive());
}

void TArchiwumForm::importFrom(TSmsFileFormat format) {
    TxdataNode* root = m_context.Archive()->Tree();
    if (!root)
        return;
    // The import appends to the tree directly, past the archive's signals.
    ImportMessagesWithDialog(this, m_context, *root, format, sendRunActive());
    // Without this refill the grid would not show the imported messages, because the model was not
    // told of them.
    m_model->Refill();
}

void TArchiwumForm::EksportKCSVClick() {
    exportTo(TSmsFileFormat::KCsv);
}

void TArchiwumForm::EksportTabClick() {
    exportTo(TSmsFileFormat::Tab);
}

void TArchiwumForm::ImportKCSVClick() {
    importFrom(TSmsFileFormat::KCsv);
}

void TArchiwumForm::ImportTabClick() {
    importFrom(TSmsFileFormat::Tab);
}

void TArchiwumForm::StatystykiArchiwumClick() {
    // Both statistics forms run modally on the stack and are gone when exec returns.
    TStatsForm form(m_context, this);
    form.exec();
}

void TArchiwumForm::StatystykiOgolneClick() {
    TFullStatsForm form(m_context, this);
    form.exec();
}

void TArchiwumForm::keyPressEvent(QKeyEvent* event) {
    // Only a plain Delete deletes, so Delete with Shift or other modifiers keeps its usual
    // meaning.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        SkasujClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TArchiwumForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->ArchiwumGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            SkasujClick();
            // Returning true stops the grid from ever seeing the key.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// done is reached on OK, Cancel, Escape and the close button alike, so every way out saves; a
// failed save only warns and the dialog still closes.
void TArchiwumForm::done(int result) {
    // Deletions, sorting and imports reach the disk when the window closes.
    const TDataFileResult saved = m_context.Archive()->Save();
    if (!saved.Ok)
        MyWarning(QStringLiteral("Nie udało się zapisać archiwum: ") + saved.Error);
    QDialog::done(result);
}

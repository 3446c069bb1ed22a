/*
 * Paints and drives the queue list, a self-drawn widget that shows the open profile's queue
 * records newest first, one 16-pixel row each, in the profile's chosen columns, beside its own
 * vertical scroll bar. SetProfile swaps the queue whose change signals call RefreshList, which
 * repaints, clamps the first visible row, sets the scroll range and announces the selected record.
 * Keys, mouse and wheel end in SelectRow. The menu actions work on SelectedRecord, ask the
 * SetSendingCheck callback first, and refresh and reschedule after changing the queue. Hints are
 * built for the hovered row and shown on a ToolTip event; header borders can be dragged to resize
 * columns.
 */
#include "ui/QueueList.h"

#include <algorithm>

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>

#include "engine/DueTimeScheduler.h"
#include "engine/Sending.h"
#include "messages/QueueColumns.h"
#include "messages/Queue.h"
#include "reference/GatewayCatalogue.h"
#include "store/Configuration.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

// Height of the header band and of every row; the row, scroll and hit-test arithmetic below all
// step or divide by it.
constexpr int kRowHeight = 16;
// The hint window is never wider than this.
constexpr int kHintMaxWidth = 300;
// Fill of the whole list area before anything else is drawn; a loaded background picture covers it
// below the header.
const QColor kListBackground(0xEF, 0xEF, 0xEF);
const QColor kHeaderBackground(0xDD, 0xDD, 0xDD);
const QColor kGridLine(0x80, 0x80, 0x80);
// Text colour of the selected row, which is marked by colour alone, with no highlight band.
const QColor kSelectedText(0xFF, 0x00, 0x00);

// Warnings refusedWhileSending shows, one for each action that is locked during a send run.
const QString kDeleteLocked = QStringLiteral("Nie można usuwać SMSów w czasie wysyłania!");
const QString kBlockLocked = QStringLiteral("Nie można blokować SMSów w czasie wysyłania!");
const QString kArchiveLocked =
    QStringLiteral("Nie można zmieniać archiwizowania SMSów w czasie wysyłania!");
const QString kPrintLocked = QStringLiteral("Nie można drukować SMSów w czasie wysyłania!");
const QString kEditLocked = QStringLiteral("Nie można edytować SMSów w czasie wysyłania!");
const QString kExportLocked = QStringLiteral("Nie można eksportować SMSów w czasie wysyłania!");
const QString kImportLocked = QStringLiteral("Nie można importować SMSów w czasie wysyłania!");

QFont ListFont() {
    // Tahoma where it is installed; elsewhere Qt falls back to a sans-serif font.
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// A cell's text at the left of its rectangle, cut off at its edges, never wrapped.
void DrawCell(QPainter& painter, const QRect& rect, const QString& text) {
    if (rect.width() <= 0 || text.isEmpty())
        return;
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// The hint as the label shows it: the text as it is, its line breaks kept, and the picture
// references <img src="N"> (N as "%lb" gives it) showing the N-th picture of the picture list.
QString HintMarkup(const QString& hint, const TProfileContext* context) {
    // Matches a picture reference in the already escaped text, so its brackets and quotes appear
    // as entities; the quotes around N and a closing slash are optional, and case is ignored.
    static const QRegularExpression picture(
        QStringLiteral("&lt;img\\s+src=(?:&quot;)?(-?\\d+)(?:&quot;)?\\s*/?&gt;"),
        QRegularExpression::CaseInsensitiveOption);
    // Escaping first means nothing else in the hint can act as markup: only the picture references
    // found below become real tags.
    const QString escaped = hint.toHtmlEscaped();
    QString markup;
    qsizetype done = 0;
    for (QRegularExpressionMatchIterator it = picture.globalMatch(escaped); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text between the previous match and this one; done then moves past the
        // matched reference.
        markup += QStringView(escaped).mid(done, match.capturedStart() - done);
        done = match.capturedEnd();
        const int index = match.captured(1).toInt();
        // An unknown picture shows nothing.
        if (context && index >= 0 && index < context->PictureNames().size()) {
            // The path is the profile's picture folder prefixed to the file name, escaped again
            // since it lands inside an attribute.
            const QString path = context->Paths().PictureDir + context->PictureNames()[index];
            markup += QStringLiteral("<img src=\"%1\">").arg(path.toHtmlEscaped());
        }
    }
    // The tail after the last reference, or the whole text when nothing matched.
    markup += QStringView(escaped).mid(done);
    // CRLF is replaced first so a Windows break becomes one <br>, not two; lone LF and CR follow.
    markup.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    markup.replace(u'\n', QLatin1String("<br>"));
    markup.replace(u'\r', QLatin1String("<br>"));
    return markup;
}

}  // namespace

TQueueList::TQueueList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Lista"));
    setFont(ListFont());
    // Mouse tracking delivers moves without a pressed button, which the hint and the resize cursor
    // rely on; the opaque flag fits paintList, which fills the whole surface on each paint.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // resizeEvent lays the scroll bar over the right edge; its range stays 0..0 until RefreshList
    // knows the count, and it takes no focus so keys keep going to the list.
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("ListaScroll"));
    m_scroll->setRange(0, 0);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    connect(m_scroll, &QScrollBar::valueChanged, this, &TQueueList::onScrolled);

    // A separate tool-tip window owned by the list; it stays hidden until event() gets a ToolTip
    // event with a hint to show.
    m_hintLabel = new QLabel(this, Qt::ToolTip);
    m_hintLabel->setObjectName(QStringLiteral("ListaHint"));
    m_hintLabel->setFont(ListFont());
    m_hintLabel->setTextFormat(Qt::RichText);
    m_hintLabel->setMaximumWidth(kHintMaxWidth);
    m_hintLabel->setMargin(3);
    m_hintLabel->setStyleSheet(
        QStringLiteral("QLabel { background-color: #EFEFEF; color: black; border: 1px solid "
                       "#808080; }"));
    m_hintLabel->hide();

    buildMenu();
}

TQueueList::~TQueueList() = default;

void TQueueList::buildMenu() {
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu2"));
    // Each item gets an object name so it can be found by name, and its triggered signal runs the
    // given lambda on this list.
    auto add = [this](QMenu* menu, const char* name, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(m_menu, "ArchiwizujItem", QStringLiteral("&Archiwizuj/Nie archiwizuj"),
        [this] { ToggleArchiveSelected(); });
    add(m_menu, "DrukujItem", QStringLiteral("&Drukuj"), [this] { PrintSelected(); });
    add(m_menu, "EdytujItem", QStringLiteral("&Edytuj"), [this] { EditSelected(); });
    QMenu* exportMenu = m_menu->addMenu(QStringLiteral("Eksp&ortuj"));
    exportMenu->setObjectName(QStringLiteral("EksportujMenu"));
    // The submenu's own action is named too, so the export item can be found like the others.
    exportMenu->menuAction()->setObjectName(QStringLiteral("EksportujItem"));
    add(exportMenu, "EksportujKcsvItem", QStringLiteral("Do pliku kCSV.."),
        [this] { ExportQueue(true); });
    add(exportMenu, "EksportujTekstItem", QStringLiteral("Do pliku rozdzielonego tabulatorami.."),
        [this] { ExportQueue(false); });
    QMenu* importMenu = m_menu->addMenu(QStringLiteral("&Importuj"));
    importMenu->setObjectName(QStringLiteral("ImportujMenu"));
    importMenu->menuAction()->setObjectName(QStringLiteral("ImportujItem"));
    add(importMenu, "ImportujKcsvItem", QStringLiteral("Z pliku kCSV.."),
        [this] { ImportQueue(true); });
    add(importMenu, "ImportujTekstItem", QStringLiteral("Z pliku rozdzielonego tabulatorami.."),
        [this] { ImportQueue(false); });
    add(m_menu, "PowielItem", QStringLiteral("&Powiel"), [this] { DuplicateSelected(); });
    add(m_menu, "SkasujItem", QStringLiteral("&Skasuj"), [this] { DeleteSelected(); });
    add(m_menu, "SkasujWyslaneItem", QStringLiteral("Skasuj w&ysłane"), [this] { DeleteSent(); });
    add(m_menu, "SkasujWszystkieItem", QStringLiteral("S&kasuj wszystkie"),
        [this] { DeleteAll(); });
    add(m_menu, "ZablokujItem", QStringLiteral("Za&blokuj/Odblokuj"),
        [this] { ToggleBlockSelected(); });
}

void TQueueList::SetProfile(TProfileContext* context) {
    // Drops the previous queue's connections first, so its changes no longer repaint this list.
    for (const QMetaObject::Connection& connection : std::as_const(m_queueConnections))
        disconnect(connection);
    m_queueConnections.clear();
    m_context = context;
    // Hover, hint and an unfinished column drag belonged to the old profile; selection and first
    // visible row are kept and clamped later by SelectRow and RefreshList.
    m_hoveredRow = -1;
    m_hint.clear();
    hideHint();
    m_resizedColumn = -1;
    m_dragStartX = -1;
    connectQueue();
    // Loading the background ends in RefreshList, so the new queue is painted and announced at
    // once.
    ReloadBackground();
}

void TQueueList::connectQueue() {
    // Without a profile or queue nothing is connected and the list stays empty.
    TQueue* queue = m_context ? m_context->Queue() : nullptr;
    if (!queue)
        return;
    // A send run, the command line's commands run for another process and imports change the
    // queue behind the list's back; each change repaints it.
    auto refresh = [this] {
        // Forgetting the hovered row makes the next mouse move rebuild the hint, since that row
        // may now show another record.
        m_hoveredRow = -1;
        RefreshList();
    };
    // The connections are kept so SetProfile can undo exactly these five.
    m_queueConnections << connect(queue, &TQueue::MessagesAppended, this, refresh)
                       << connect(queue, &TQueue::MessageRemoved, this, refresh)
                       << connect(queue, &TQueue::MessagesExchanged, this, refresh)
                       << connect(queue, &TQueue::MessageChanged, this, refresh)
                       << connect(queue, &TQueue::WasReset, this, refresh);
}

void TQueueList::SetSendingCheck(std::function<bool()> isSending) {
    m_isSending = std::move(isSending);
}

int TQueueList::messageCount() const {
    const TQueue* queue = m_context ? m_context->Queue() : nullptr;
    // 0 without a profile or without a queue, so the empty-list paths never touch a null queue.
    return queue ? queue->Count() : 0;
}

TxdataNode* TQueueList::columns() const {
    // Null both without a profile and when it has no column node; paintList and columnBorderAt
    // then draw or find no columns.
    if (!m_context || !m_context->QueueColumns())
        return nullptr;
    return m_context->QueueColumns()->Chosen();
}

int TQueueList::clientWidth() const {
    // The scroll bar's width is taken off; a widget narrower than the bar gives 0.
    return std::max(0, width() - m_scroll->width());
}

void TQueueList::RefreshList() {
    update();
    const int count = messageCount();
    // Records deleted below a scrolled view would leave it blank: it shows the last page instead.
    if (count > 0 && m_firstVisibleRow > count)
        m_firstVisibleRow = std::max(1, count - VisibleRows());
    // The scroll value is the 0-based first row, so a maximum of count - 1 lets even the last
    // record reach the top; 0 records give 0.
    m_scroll->setPageStep(std::max(1, VisibleRows()));
    m_scroll->setMaximum(std::max(0, count - 1));
    // Emitted on every refresh, even when nothing changed, so the status bar follows edits of the
    // selected record.
    Q_EMIT SelectedRecordChanged(SelectedRecord());
}

void TQueueList::SelectRow(int row) {
    const int count = messageCount();
    // Clamps to 0..count-1; an empty queue gives min(row, -1) = -1, raised to 0, and
    // SelectedRecord then returns null.
    m_selectedRow = std::max(0, std::min(row, count - 1));
    // The first visible row is 1-based, the selection 0-based. A selection above the view moves
    // the view up to it; one more than VisibleRows below the first row moves it down. Example: 9
    // visible, first 1, selecting 12 sets first to 3.
    if (m_selectedRow + 1 < m_firstVisibleRow)
        m_firstVisibleRow = m_selectedRow + 1;
    else if (VisibleRows() + m_firstVisibleRow < m_selectedRow)
        m_firstVisibleRow = m_selectedRow - VisibleRows();
    RefreshList();
}

TxdataNode* TQueueList::SelectedRecord() const {
    const int count = messageCount();
    if (m_selectedRow < 0 || m_selectedRow >= count)
        return nullptr;
    // Display row r maps to file position count - r: with 5 records row 0 is position 5 and row 4
    // is position 1.
    return m_context->Queue()->Message(count - m_selectedRow);
}

int TQueueList::VisibleRows() const {
    // Rows that fit below the header, two kept in reserve; a height of 200 gives 184 / 16 - 2 = 9.
    // A very low widget gives a negative count, which the page-step callers raise to 1.
    return (height() - 16) / kRowHeight - 2;
}

void TQueueList::ReloadBackground() {
    // Cleared first, so a profile without a Tlo setting does not keep the previous profile's
    // picture.
    m_background = QPixmap();
    if (m_context) {
        const QString path = m_context->Configuration().ConfigString(QStringLiteral("Tlo"));
        // A picture that cannot be loaded simply leaves the list without one.
        if (!path.isEmpty())
            m_background.load(path);
    }
    RefreshList();
}

void TQueueList::onScrolled(int value) {
    // The scroll value is 0-based, the first visible row 1-based.
    m_firstVisibleRow = value + 1;
    RefreshList();
}

// Rows start at y = 2 under the frame: with first row 1, y 2 to 17 is the header (0) and 18 to 33
// is row 1; scrolled to first row 4, the header gives 3.
int TQueueList::rowAt(int y) const {
    // Integer division truncates towards zero, as the row arithmetic expects for y < 2.
    return (y - 2) / kRowHeight + m_firstVisibleRow - 1;
}

int TQueueList::columnBorderAt(int x) const {
    const TxdataNode* chosen = columns();
    if (!chosen)
        return 0;
    // Borders are summed from the left frame at x = 1; with widths 50 and 80 they lie at 51 and
    // 131, and only an exact hit counts.
    int border = 1;
    for (int i = 1; i <= chosen->ChildCount(); ++i) {
        border += QueueColumnWidth(chosen->Child(i));
        if (x == border)
            return i;
    }
    return 0;
}

// --- keys ------------------------------------------------------------------------------------

bool TQueueList::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
    // Alt+Up and Alt+Down move the selected record itself; Alt with any other key, and every Ctrl
    // combination, is left to the caller.
    if (modifiers & Qt::AltModifier) {
        if (key != Qt::Key_Up && key != Qt::Key_Down)
            return false;
        moveSelected(key == Qt::Key_Up);
        return true;
    }
    if (modifiers & Qt::ControlModifier)
        return false;
    const int count = messageCount();
    switch (key) {
        case Qt::Key_PageUp:
            // Paging steps one more than VisibleRows; SelectRow clamps the result, so paging past
            // either end stops at the first or last row.
            if (m_selectedRow > 0)
                SelectRow(m_selectedRow - VisibleRows() - 1);
            return true;
        case Qt::Key_PageDown:
            if (m_selectedRow < count - 1)
                SelectRow(m_selectedRow + VisibleRows() + 1);
            return true;
        case Qt::Key_End:
            if (m_selectedRow < count - 1)
                SelectRow(count - 1);
            return true;
        case Qt::Key_Home:
            if (m_selectedRow > 0)
                SelectRow(0);
            return true;
        case Qt::Key_Up:
            if (m_selectedRow > 0)
                SelectRow(m_selectedRow - 1);
            return true;
        case Qt::Key_Down:
            if (m_selectedRow < count - 1)
                SelectRow(m_selectedRow + 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EditSelected();
            return true;
        case Qt::Key_Delete:
            DeleteSelected();
            return true;
        // Plain letters, Enter and Delete run the same actions as the menu, with the same send-run
        // checks.
        case Qt::Key_B:
            ToggleBlockSelected();
            return true;
        case Qt::Key_P:
            DuplicateSelected();
            return true;
        default:
            break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // The digits name file positions, not rows: 1 to 9, and 0 for the tenth.
        editPosition(key == Qt::Key_0 ? 10 : key - Qt::Key_0);
        return true;
    }
    return false;
}

void TQueueList::keyPressEvent(QKeyEvent* event) {
    // Inside the main window its filter has offered the key already; alone the list acts itself.
    if (!HandleKey(event->key(), event->modifiers()))
        QWidget::keyPressEvent(event);
}

void TQueueList::moveSelected(bool up) {
    TxdataNode* record = SelectedRecord();
    if (!record)
        return;
    TQueue* queue = m_context->Queue();
    // The queue reports whether the move happened; only then does the selection follow the record
    // one row in the key's direction, so a record at either end keeps its row.
    if (up ? queue->MoveUp(record) : queue->MoveDown(record))
        SelectRow(m_selectedRow + (up ? -1 : 1));
}

void TQueueList::editPosition(int position) {
    // A digit without its record does nothing, not even during a run.
    TxdataNode* record = m_context ? m_context->Queue()->Message(position) : nullptr;
    if (!record || refusedWhileSending(kEditLocked))
        return;
    Q_EMIT EditRequested(record);
}

// --- actions ---------------------------------------------------------------------------------

bool TQueueList::refusedWhileSending(const QString& warning) const {
    // Without a check installed, or outside a run, nothing is refused.
    if (!m_isSending || !m_isSending())
        return false;
    MyWarning(warning);
    return true;
}

void TQueueList::reschedule() {
    // Reschedule is called only when the profile has a sending object with a scheduler; every
    // queue-changing action calls this afterwards.
    if (!m_context || !m_context->Sending())
        return;
    if (TTerminTimer* scheduler = m_context->Sending()->Scheduler())
        scheduler->Reschedule();
}

void TQueueList::ToggleArchiveSelected() {
    if (refusedWhileSending(kArchiveLocked))
        return;
    TxdataNode* record = SelectedRecord();
    if (!record)
        return;
    m_context->Queue()->ToggleArchive(record);
    RefreshList();
    reschedule();
}

void TQueueList::PrintSelected() {
    if (refusedWhileSending(kPrintLocked))
        return;
    const TxdataNode* record = SelectedRecord();
    if (!record)
        return;
    // Printing goes to the system's default printer without a dialog; with none installed the user
    // gets a message instead.
    const QPrinterInfo target = QPrinterInfo::defaultPrinter();
    if (target.isNull()) {
        MyMessage(QStringLiteral("Nie można wydrukować wiadomości: w systemie nie ma "
                                 "zainstalowanej drukarki."),
                  QStringLiteral("Informacja"));
        return;
    }
    QPrinter printer(target);
    // With a record given, PrintRecord fails only when the painter cannot start on the printer or
    // finish; the message then names the printer.
    if (!PrintRecord(record, printer)) {
        MyMessage(QStringLiteral("Nie można wydrukować wiadomości na drukarce %1.")
                      .arg(target.printerName()),
                  QStringLiteral("Informacja"));
    }
}

bool TQueueList::PrintRecord(const TxdataNode* record, QPrinter& printer) const {
    if (!record)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    QFont font(QStringLiteral("Tahoma"), 10);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Metrics for the printer as paint device, so line heights are in its resolution, the same
    // units as the fixed offsets below.
    const QFontMetrics metrics(font, &printer);
    const TQueueTextSources sources =
        m_context ? QueueTextSources(*m_context) : TQueueTextSources{};
    // The gateway is looked up by the record's Bramka value; without a catalogue or a match the
    // gateway line ends empty.
    const TxdataNode* gateway =
        sources.Gateways ? FindGateway(sources.Gateways, record->GetValue(QStringLiteral("Bramka")))
                         : nullptr;
    // Only the exact value 1 counts as timed and adds the date and time line.
    const bool timed = record->GetValue(QStringLiteral("Termin")) == QLatin1String("1");
    QStringList lines;
    lines << QStringLiteral("Numer odbiorcy: ") + record->GetValue(QStringLiteral("Kraj")) +
                 record->GetValue(QStringLiteral("Numer"));
    lines << QStringLiteral("Bramka: ") +
                 (gateway ? gateway->GetValue(QStringLiteral("Opis")) : QString());
    lines << QStringLiteral("Termin: ") + (timed ? QStringLiteral("Tak") : QStringLiteral("Nie"));
    if (timed) {
        lines << QStringLiteral("Termin data, godzina: ") +
                     record->GetValue(QStringLiteral("TerminData")) + QStringLiteral(", ") +
                     record->GetValue(QStringLiteral("TerminGodzina"));
    }
    lines << QStringLiteral("Treść: ") + record->GetValue(QStringLiteral("Tresc"));
    // Lines start 150 device units down and 50 in; drawText at a point takes the baseline, so the
    // ascent is added to each line's top.
    int y = 150;
    for (QString line : std::as_const(lines)) {
        // Every line stays one line: breaks inside the text are not followed.
        line.replace(QLatin1String("\r\n"), QLatin1String(" "));
        line.replace(u'\n', u' ');
        line.replace(u'\r', u' ');
        painter.drawText(50, y + metrics.ascent(), line);
        y += metrics.height();
    }
    // The result of end() becomes the result: false when the page could not be finished.
    return painter.end();
}

void TQueueList::EditSelected() {
    if (refusedWhileSending(kEditLocked))
        return;
    if (TxdataNode* record = SelectedRecord())
        Q_EMIT EditRequested(record);
}

void TQueueList::DuplicateSelected() {
    // Duplicating has no send-run check, unlike the other record actions.
    const TxdataNode* record = SelectedRecord();
    if (!record)
        return;
    m_context->Queue()->Duplicate(record);
    RefreshList();
    reschedule();
}

void TQueueList::DeleteSelected() {
    if (refusedWhileSending(kDeleteLocked))
        return;
    TxdataNode* record = SelectedRecord();
    if (!record)
        return;
    m_context->Queue()->Delete(record);
    // After a delete the selection may point past the end: with 3 records and row 2 selected it
    // moves to row 1; an emptied queue clamps to row 0 with no record.
    if (m_selectedRow > messageCount() - 1)
        SelectRow(messageCount() - 1);
    RefreshList();
    reschedule();
}

void TQueueList::DeleteSent() {
    if (refusedWhileSending(kDeleteLocked))
        return;
    if (!m_context || !m_context->Queue())
        return;
    m_context->Queue()->DeleteSent();
    RefreshList();
    reschedule();
}

void TQueueList::DeleteAll() {
    if (refusedWhileSending(kDeleteLocked))
        return;
    if (!m_context || !m_context->Queue())
        return;
    // The queue asks for confirmation itself; a false answer leaves the list as it was, with no
    // refresh or reschedule.
    if (!m_context->Queue()->AskDeleteAll())
        return;
    RefreshList();
    reschedule();
}

void TQueueList::ToggleBlockSelected() {
    if (refusedWhileSending(kBlockLocked))
        return;
    TxdataNode* record = SelectedRecord();
    if (!record)
        return;
    m_context->Queue()->ToggleBlocked(record);
    RefreshList();
    reschedule();
}

void TQueueList::ExportQueue(bool kcsv) {
    // Only the kCSV export is locked during a run; the tab-separated export passes without a
    // check.
    if (kcsv && refusedWhileSending(kExportLocked))
        return;
    // Without a profile nothing is requested; the receiver of the signal does the writing.
    if (m_context)
        Q_EMIT ExportRequested(kcsv);
}

void TQueueList::ImportQueue(bool kcsv) {
    // As with export, only the kCSV import is locked during a run.
    if (kcsv && refusedWhileSending(kImportLocked))
        return;
    if (m_context)
        Q_EMIT ImportRequested(kcsv);
}

// --- painting --------------------------------------------------------------------------------

void TQueueList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintList(painter);
}

void TQueueList::paintList(QPainter& painter) const {
    const int surfaceWidth = clientWidth();
    const int surfaceHeight = height();
    painter.setFont(font());
    painter.fillRect(0, 0, surfaceWidth, surfaceHeight, kListBackground);
    painter.setPen(Qt::black);
    // Frame around the client area; rows and header live inside it, from x = 1 to the width minus
    // 2.
    painter.drawRect(0, 0, surfaceWidth - 1, surfaceHeight - 1);
    const int left = 1;
    const int top = 1;
    const int right = surfaceWidth - 2;
    const int bottom = surfaceHeight - 2;

    painter.fillRect(QRect(left, top, right - left, kRowHeight), kHeaderBackground);
    painter.setPen(kGridLine);
    // The header spans y 1 to 16; this line at 17 is also the top of the first row.
    painter.drawLine(0, top + kRowHeight, right, top + kRowHeight);

    if (!m_background.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is stretched over the whole area under the header, without keeping its
        // proportions.
        painter.drawPixmap(QRect(QPoint(left, top + kRowHeight),
                                 QPoint(surfaceWidth - left - 1, surfaceHeight - 1)),
                           m_background);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }

    const int count = messageCount();
    // One horizontal line under each record from the first visible row on, until the next would
    // pass the bottom.
    int y = top + kRowHeight;
    for (int row = m_firstVisibleRow; row <= count; ++row) {
        y += kRowHeight;
        if (y > bottom)
            break;
        painter.drawLine(0, y, right, y);
    }

    // Without chosen columns only the frame, header band and grid are painted; as columns() is
    // null without a profile, m_context is also non-null below.
    const TxdataNode* chosen = columns();
    if (!chosen)
        return;
    const int columnCount = chosen->ChildCount();
    int x = left;
    for (int i = 1; i <= columnCount; ++i) {
        const TxdataNode* column = chosen->Child(i);
        // A column whose right edge passes the client right is still titled but ends the header
        // loop without a border line.
        const int edge = x + QueueColumnWidth(column);
        painter.setPen(Qt::black);
        // Text is inset 4 pixels on each side, so a column 8 pixels wide or less has an empty
        // rectangle and shows no text.
        DrawCell(painter, QRect(QPoint(x + 4, top + 1), QPoint(edge - 4 - 1, top + 15 - 1)),
                 column->GetValue(QStringLiteral("Nazwa")));
        if (edge > right)
            break;
        painter.setPen(kGridLine);
        painter.drawLine(edge, 0, edge, bottom);
        x = edge;
    }

    // Straight from the records: only the rows that fit, only the columns up to the right edge.
    const TQueue* queue = m_context->Queue();
    const TQueueTextSources sources = QueueTextSources(*m_context);
    y = top + kRowHeight;
    // Display rows are 0-based here while the first visible row is 1-based; the file position
    // count - row also goes to the cell text as the record's number.
    for (int row = std::max(0, m_firstVisibleRow - 1); row < count && y <= bottom; ++row) {
        const TxdataNode* record = queue->Message(count - row);
        painter.setPen(row == m_selectedRow ? kSelectedText : QColor(Qt::black));
        x = left;
        // A column is still drawn when it starts at or before the right edge, even if it ends
        // beyond it.
        for (int i = 1; i <= columnCount && x <= right; ++i) {
            const TxdataNode* column = chosen->Child(i);
            const int width = QueueColumnWidth(column);
            DrawCell(painter, QRect(QPoint(x + 4, y + 1), QPoint(x + width - 4 - 1, y + 15 - 1)),
                     QueueCellText(column, record, count - row, sources));
            x += width;
        }
        y += kRowHeight;
    }
}

void TQueueList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bar keeps its preferred width at the right edge, full height; clientWidth subtracts its
    // width.
    const int scrollWidth = m_scroll->sizeHint().width();
    m_scroll->setGeometry(width() - scrollWidth, 0, scrollWidth, height());
    m_scroll->setPageStep(std::max(1, VisibleRows()));
}

// --- mouse -----------------------------------------------------------------------------------

void TQueueList::mousePressEvent(QMouseEvent* event) {
    // A press hides the hint; it is built again only after the mouse moves, since the hovered row
    // is forgotten here.
    setFocus(Qt::MouseFocusReason);
    m_hoveredRow = -1;
    hideHint();
    const QPoint pos = event->position().toPoint();
    // m_resizePossible comes from the last move; a left press on a border starts a drag from the
    // current x and the column's current width.
    if (m_resizePossible && event->button() == Qt::LeftButton) {
        m_resizedColumn = columnBorderAt(pos.x());
        if (m_resizedColumn > 0) {
            m_dragStartX = pos.x();
            m_dragStartWidth = QueueColumnWidth(columns()->Child(m_resizedColumn));
        }
    }
    const int row = rowAt(pos.y());
    // rowAt is 1-based: a click on a row other than the selected one selects it; a click on the
    // selected row, the header or below the records only announces the current selection again.
    if (row != m_selectedRow + 1 && row >= 1 && row <= messageCount())
        SelectRow(row - 1);
    else
        Q_EMIT SelectedRecordChanged(SelectedRecord());
}

void TQueueList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_resizedColumn = -1;
        m_dragStartX = -1;
    }
}

void TQueueList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press too, as the window system has it.
    mousePressEvent(event);
    const int row = rowAt(event->position().toPoint().y());
    // The press already selected the row, so Edit works on it; a double click below the records or
    // on the header does nothing more.
    if (row >= 1 && row <= messageCount())
        EditSelected();
}

void TQueueList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    // The hint is built only when the mouse enters another row, and the shown label is hidden so
    // the next ToolTip event shows the new text.
    if (row != m_hoveredRow) {
        const int count = messageCount();
        // 1-based hover row r maps to file position count - r + 1, the same record SelectedRecord
        // finds for display row r - 1.
        const TxdataNode* record =
            row >= 1 && row <= count ? m_context->Queue()->Message(count - row + 1) : nullptr;
        m_hint = m_context ? QueueHintText(*m_context, record) : QString();
        hideHint();
        m_hoveredRow = row;
    }

    // During a drag the width follows the mouse; a move without the left button, such as after a
    // release outside the widget, changes nothing.
    if (m_resizedColumn > 0 && m_dragStartX >= 0) {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        TxdataNode* column = columns() ? columns()->Child(m_resizedColumn) : nullptr;
        if (!column)
            return;
        // Example: dragging from x 131 with width 80 to x 151 gives 100; the width never drops
        // below 1.
        const int newWidth = std::max(1, pos.x() + m_dragStartWidth - m_dragStartX);
        column->SetValue(QStringLiteral("Szerokosc"), QString::number(newWidth), true);
        update();
        return;
    }
    // Resizing is offered only over an exact border in row 0, which rowAt yields for the header
    // only while the list is scrolled to the top.
    m_resizePossible =
        pos.x() >= 0 && pos.x() < clientWidth() && row == 0 && columnBorderAt(pos.x()) > 0;
    if (m_resizePossible)
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
}

void TQueueList::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A standard notch is 120: each full notch moves the selection one row, a finer step still
    // moves one, and 0 moves nothing; rolling up selects rows above.
    const int notches = std::max(1, std::abs(delta) / 120);
    for (int i = 0; delta != 0 && i < notches; ++i)
        SelectRow(m_selectedRow + (delta < 0 ? 1 : -1));
    event->accept();
}

void TQueueList::contextMenuEvent(QContextMenuEvent* event) {
    // Without a profile there is no menu at all.
    if (!m_context)
        return;
    hideHint();
    // popup does not block; the chosen item runs through the connections made in buildMenu.
    m_menu->popup(event->globalPos());
}

void TQueueList::leaveEvent(QEvent* event) {
    hideHint();
    QWidget::leaveEvent(event);
}

void TQueueList::hideHint() {
    if (m_hintLabel)
        m_hintLabel->hide();
}

bool TQueueList::event(QEvent* event) {
    // Qt sends ToolTip after the mouse rests; the list answers with its own label and returns true
    // so no standard tool tip appears.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (m_hint.isEmpty()) {
            hideHint();
        } else {
            // As wide as the text needs, up to the limit; longer lines wrap.
            m_hintLabel->setWordWrap(false);
            m_hintLabel->setText(HintMarkup(m_hint, m_context));
            // The natural size is measured unwrapped; a 450-pixel line then wraps at 300 and gets
            // the height the label needs at that width.
            const QSize natural = m_hintLabel->sizeHint();
            if (natural.width() > kHintMaxWidth) {
                m_hintLabel->setWordWrap(true);
                m_hintLabel->resize(kHintMaxWidth, m_hintLabel->heightForWidth(kHintMaxWidth));
            } else {
                m_hintLabel->resize(natural);
            }
            // Placed just right of and below the pointer, in global coordinates since the label is
            // its own window.
            m_hintLabel->move(help->globalPos() + QPoint(2, 18));
            m_hintLabel->show();
        }
        return true;
    }
    return QWidget::event(event);
}

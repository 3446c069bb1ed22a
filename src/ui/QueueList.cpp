#include "ui/QueueList.h"

#include <QMenu>
#include <QScrollBar>

TQueueList::TQueueList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Lista"));
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("ListaScroll"));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu2"));
}

TQueueList::~TQueueList() = default;

void TQueueList::SetProfile(TProfileContext* context) {
    m_context = context;
}
void TQueueList::SetSendingCheck(std::function<bool()> isSending) {
    m_isSending = std::move(isSending);
}
void TQueueList::RefreshList() {
    update();
}
void TQueueList::SelectRow(int row) {
    m_selectedRow = row;
}
TxdataNode* TQueueList::SelectedRecord() const {
    return nullptr;
}
int TQueueList::VisibleRows() const {
    return (height() - 16) / 16 - 2;
}
void TQueueList::ReloadBackground() {}
bool TQueueList::HandleKey(int, Qt::KeyboardModifiers) {
    return false;
}
void TQueueList::ToggleArchiveSelected() {}
void TQueueList::PrintSelected() {}
void TQueueList::PrintRecord(const TxdataNode*, QPrinter&) const {}
void TQueueList::EditSelected() {}
void TQueueList::DuplicateSelected() {}
void TQueueList::DeleteSelected() {}
void TQueueList::DeleteSent() {}
void TQueueList::DeleteAll() {}
void TQueueList::ToggleBlockSelected() {}
void TQueueList::paintEvent(QPaintEvent*) {}
void TQueueList::resizeEvent(QResizeEvent*) {}
void TQueueList::mousePressEvent(QMouseEvent*) {}
void TQueueList::mouseReleaseEvent(QMouseEvent*) {}
void TQueueList::mouseDoubleClickEvent(QMouseEvent*) {}
void TQueueList::mouseMoveEvent(QMouseEvent*) {}
void TQueueList::wheelEvent(QWheelEvent*) {}
void TQueueList::contextMenuEvent(QContextMenuEvent*) {}
void TQueueList::leaveEvent(QEvent*) {}
bool TQueueList::event(QEvent* event) {
    return QWidget::event(event);
}

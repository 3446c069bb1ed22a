#pragma once

#include <functional>

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QPrinter;
class QScrollBar;
class TProfileContext;
class TxdataNode;

// The queue list of the main window: the queue painted newest first, in the chosen columns of
// "WybraneKolumny", with its own selection, scrolling, hints, column resizing by mouse, keys,
// context menu and print-out. Only the rows that fit are painted, straight from the queue
// records. It follows the queue through its change signals; nothing polls.
//
// Display row r (0-based, top to bottom) shows the record at file position n - r.
class TQueueList : public QWidget {
    Q_OBJECT

public:
    explicit TQueueList(QWidget* parent = nullptr);
    ~TQueueList() override;

    // The open profile whose queue, columns, catalogue, contacts and configuration the list
    // shows; null while no profile is open. The view state (selection, first visible row) stays
    // and is clamped when next used.
    void SetProfile(TProfileContext* context);
    // Answers whether a send run is in progress: the locked actions then only warn.
    void SetSendingCheck(std::function<bool()> isSending);

    // Repaints, sets the scroll range and announces the selected record.
    void RefreshList();
    // Selects a display row and keeps it visible.
    void SelectRow(int row);
    // 0-based display row of the selection, -1 for none.
    int SelectedRow() const { return m_selectedRow; }
    // 1-based display row drawn under the header.
    int FirstVisibleRow() const { return m_firstVisibleRow; }
    // The record shown in the selected row; null when the selection is outside the queue.
    TxdataNode* SelectedRecord() const;
    int VisibleRows() const;
    // The background picture of the "Tlo" setting; loaded again and repainted.
    void ReloadBackground();
    // The hint for the row under the mouse as it was last built (empty: no hint).
    QString CurrentHint() const { return m_hint; }

    // Handles a key the main window saw first: moving, paging, Enter, Delete, B, P and the
    // digit keys. False for a key the list does not act on (the main window's letters).
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

    // The context menu's actions; each works on the selected record and, where the action is
    // locked, only warns during a send run.
    void ToggleArchiveSelected();
    void PrintSelected();
    // Prints to the given printer instead of the default one (the tests print to PDF); false
    // when the printer could not be started.
    bool PrintRecord(const TxdataNode* record, QPrinter& printer) const;
    void EditSelected();
    void DuplicateSelected();
    void DeleteSelected();
    void DeleteSent();
    void DeleteAll();
    void ToggleBlockSelected();
    // "Eksp&ortuj" and "&Importuj" of the whole queue.
    void ExportQueue(bool kcsv);
    void ImportQueue(bool kcsv);
    // The context menu as it is shown (its items carry the object names listed in the .cpp).
    QMenu* ContextMenu() const { return m_menu; }

Q_SIGNALS:
    // The selection or the selected record changed: the status bar shows its "Status".
    void SelectedRecordChanged(const TxdataNode* record);
    // The user asked to edit a record (Enter, double click, "&Edytuj", a digit key); the
    // lock-out was checked already.
    void EditRequested(TxdataNode* record);
    // "Eksp&ortuj" and "&Importuj": kcsv true for "Do pliku kCSV.."/"Z pliku kCSV..", false for
    // the tab-separated text; the lock-out of kCSV was checked already.
    void ExportRequested(bool kcsv);
    void ImportRequested(bool kcsv);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int messageCount() const;
    // The client area the rows are painted in: the widget without the scroll bar.
    int clientWidth() const;
    // The 1-based display row under a client y (0: the header while at the top).
    int rowAt(int y) const;
    // The chosen columns' node; null without a profile.
    TxdataNode* columns() const;
    // 1-based column whose right border lies exactly at x in the header; 0 for none.
    int columnBorderAt(int x) const;
    void paintList(QPainter& painter) const;
    void buildMenu();
    void onScrolled(int value);
    // Shows the warning when a send run is in progress: the locked action then does nothing.
    bool refusedWhileSending(const QString& warning) const;
    void reschedule();
    void connectQueue();
    void hideHint();
    void editPosition(int position);
    void moveSelected(bool up);

    TProfileContext* m_context = nullptr;
    std::function<bool()> m_isSending;
    QScrollBar* m_scroll = nullptr;
    QMenu* m_menu = nullptr;
    QLabel* m_hintLabel = nullptr;
    QList<QMetaObject::Connection> m_queueConnections;
    QPixmap m_background;
    QString m_hint;
    int m_firstVisibleRow = 1;
    int m_selectedRow = -1;
    int m_hoveredRow = -1;
    bool m_resizePossible = false;
    int m_resizedColumn = -1;
    int m_dragStartX = -1;
    int m_dragStartWidth = 0;
};

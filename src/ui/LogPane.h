#pragma once

#include <QTextBrowser>

#include "store/Log.h"

// The log pane of the main window (`Log`): read-only rich text on light grey, always scrolled to
// its last line, web addresses shown as links that open in the system's browser, and a context
// menu with "&Wyczyść..". Installed as the program's log sink while the main window lives.
class TLogPane : public QTextBrowser, public ILogSink {
    Q_OBJECT

public:
    explicit TLogPane(QWidget* parent = nullptr);

    void AddLine(const QString& line) override;
    void Clear() override;
    // The lines as shown, without markup.
    QStringList Lines() const;

    // The log line as markup: the text escaped, every web address a link.
    static QString LineMarkup(const QString& line);

Q_SIGNALS:
    // A link was clicked; the pane opens it itself, tests listen here.
    void LinkOpened(const QUrl& url);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void openLink(const QUrl& url);
};

/*
 * A read-only text browser that serves as the log sink. Each line becomes escaped HTML, with web
 * addresses turned into links, and is appended in a span that preserves whitespace and then
 * scrolled into view. Link clicks go through openLink instead of the browser's own navigation. The
 * context menu offers only clearing.
 */
#include "ui/LogPane.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>

TLogPane::TLogPane(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("Log"));
    setReadOnly(true);
    // The browser follows no link itself; anchorClicked reaches openLink, which decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setStyleSheet(QStringLiteral("QTextBrowser#Log { background: #EFEFEF; }"));
    document()->setDocumentMargin(2);
    connect(this, &QTextBrowser::anchorClicked, this, &TLogPane::openLink);
}

QString TLogPane::LineMarkup(const QString& line) {
    // Addresses run to the first blank or quote; a closing full stop or comma stays text.
    static const QRegularExpression address(
        QStringLiteral(R"((https?://|www\.)[^\s<>"']*[^\s<>"'.,;:!?)])"),
        QRegularExpression::CaseInsensitiveOption);
    QString markup;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        markup += line.mid(from, match.capturedStart() - from).toHtmlEscaped();
        QString target = match.captured();
        // Only the href gains a scheme; the visible text keeps the address as written.
        if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            target.prepend(QLatin1String("http://"));
        markup += QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(target.toHtmlEscaped(), match.captured().toHtmlEscaped());
        from = match.capturedEnd();
    }
    markup += line.mid(from).toHtmlEscaped();
    return markup;
}

void TLogPane::AddLine(const QString& line) {
    // Blanks stay as they were written: the log aligns some of its lines with them.
    append(QStringLiteral("<span style=\"white-space: pre-wrap\">%1</span>").arg(LineMarkup(line)));
    // Jumping to the maximum after each append keeps the newest line visible.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TLogPane::Clear() {
    clear();
}

QStringList TLogPane::Lines() const {
    // An empty document splits into one empty string; that case becomes an empty list, so after
    // Clear there are no lines.
    QStringList lines = toPlainText().split(u'\n');
    if (lines.size() == 1 && lines.front().isEmpty())
        lines.clear();
    return lines;
}

void TLogPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* clearAction = menu.addAction(QStringLiteral("&Wyczyść.."));
    clearAction->setObjectName(QStringLiteral("WyczyscItem"));
    connect(clearAction, &QAction::triggered, this, &TLogPane::Clear);
    menu.exec(event->globalPos());
}

void TLogPane::openLink(const QUrl& url) {
    // Only web addresses are made links, so nothing else can be opened from here.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    // The signal fires only for http and https links, just before the system browser is asked to
    // open them.
    Q_EMIT LinkOpened(url);
    QDesktopServices::openUrl(url);
}

/*
 * Shows the vendor's banner page in a borderless text browser with no scroll bars, focus or
 * context menu. Load builds the address from the configured vendor server, the area's kind and its
 * screen size, and asks the loader only when no load is under way. The loader's signals then fill
 * or clear the area and are passed on as Finished or Failed. Clicked links are resolved against
 * the last loaded address.
 */
#include "ui/BannerArea.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "store/Configuration.h"

TBannerArea::TBannerArea(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Links are never followed inside the area; clicks arrive only through anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, &TBannerArea::onLinkClicked);
    connect(&m_loader, &TBannerLoader::PageLoaded, this, &TBannerArea::onPageLoaded);
    connect(&m_loader, &TBannerLoader::LoadFailed, this, [this] {
        clear();
        Q_EMIT Failed();
    });
}

bool TBannerArea::Load(const TKonfiguracja& config) {
    // Before the widget is on a screen the primary screen stands in; with neither, the size is
    // empty.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize size = shown ? shown->size() : QSize();
    const QString url =
        BannerUrl(config.ConfigString(QStringLiteral("SerwerProducenta")), m_kind, size);
    if (url.isEmpty())
        return false;
    // A call during a load starts nothing new but still reports true.
    if (!m_loader.InFlight())
        m_loader.Load(url, ConfiguredProxy(config));
    return true;
}

void TBannerArea::Stop() {
    m_loader.Cancel();
    clear();
}

void TBannerArea::KeepOnScreen(QWidget* window) {
    const QScreen* shown = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect area = shown->availableGeometry();
    const QRect frame = window->frameGeometry();
    QPoint to = frame.topLeft();
    // Example: with the area's right edge at 1919 and the frame's at 2019, the window moves 100
    // pixels left. The clamps that follow keep the top-left corner on the area, even for a window
    // larger than it.
    if (frame.right() > area.right())
        to.rx() -= frame.right() - area.right();
    if (frame.bottom() > area.bottom())
        to.ry() -= frame.bottom() - area.bottom();
    to.setX(qMax(to.x(), area.left()));
    to.setY(qMax(to.y(), area.top()));
    if (to != frame.topLeft())
        window->move(to);
}

QVariant TBannerArea::loadResource(int, const QUrl&) {
    return {};
}

void TBannerArea::onPageLoaded(const TBannerCheck& check, const QString& page) {
    if (check.Valid)
        setHtml(BannerContent(page));
    else
        clear();
    Q_EMIT Finished(check);
}

void TBannerArea::onLinkClicked(const QUrl& link) {
    // Only web and mail addresses leave the program; a banner never starts anything else.
    const QUrl target = QUrl(m_loader.Url()).resolved(link);
    const QString scheme = target.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        QDesktopServices::openUrl(target);
}

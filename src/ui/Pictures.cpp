/*
 * Maps each toolbar and tray picture to an SVG resource path, and turns that path into a QIcon
 * rendered at a fixed list of square sizes. The icons are cached by path in a function-local hash.
 * The three public icon functions all go through this cache, so the tray's Normal picture and the
 * program icon share one entry, since both resolve to the same path.
 */
#include "ui/Pictures.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// The sizes each icon is rendered at: menus, tray (22/24), lists, the toolbar (64) and window
// managers' task switchers. Other sizes are scaled from the nearest one.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Rendered once per picture: the main window asks again for each button and tray change.
QIcon SvgIcon(const QString& path) {
    // Keyed by resource path and kept for the whole run; no entry is ever removed.
    static QHash<QString, QIcon> cache;
    if (const auto it = cache.constFind(path); it != cache.cend())
        return *it;
    QIcon icon;
    QSvgRenderer renderer(path);
    // An invalid or missing SVG gives an empty icon, which is still cached, so the file is not
    // parsed again on later calls.
    if (renderer.isValid()) {
        for (const int size : kIconSizes) {
            QPixmap pixmap(size, size);
            // A new QPixmap's contents are undefined, so it is filled transparent before the SVG
            // is drawn over it.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, size, size));
            // The painter is ended before the pixmap is handed to the icon, so the drawing is
            // complete when it is added.
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    cache.insert(path, icon);
    return icon;
}

}  // namespace

QString ProgramPicturePath() {
    return QStringLiteral(":/icons/kurinos.svg");
}

QString ToolbarPicturePath(TToolbarPicture picture) {
    switch (picture) {
        case TToolbarPicture::Wyslij:
            return QStringLiteral(":/icons/wyslij.svg");
        case TToolbarPicture::Zatrzymaj:
            return QStringLiteral(":/icons/zatrzymaj.svg");
        case TToolbarPicture::NowySms:
            return QStringLiteral(":/icons/nowy_sms.svg");
        case TToolbarPicture::Archiwum:
            return QStringLiteral(":/icons/archiwum.svg");
        case TToolbarPicture::Kontakty:
            return QStringLiteral(":/icons/kontakty.svg");
        case TToolbarPicture::Uzytkownicy:
            return QStringLiteral(":/icons/uzytkownicy.svg");
        case TToolbarPicture::Konfiguracja:
            return QStringLiteral(":/icons/konfiguracja.svg");
        case TToolbarPicture::OProgramie:
            return QStringLiteral(":/icons/o_programie.svg");
        case TToolbarPicture::CentrumObslugi:
            return QStringLiteral(":/icons/centrum_obslugi.svg");
    }
    // Reached only for a value outside the enum; the empty path then gives an empty icon through
    // SvgIcon.
    return {};
}

QString TrayPicturePath(TTrayPicture picture) {
    switch (picture) {
        case TTrayPicture::Normal:
            return ProgramPicturePath();
        case TTrayPicture::Failures:
            return QStringLiteral(":/icons/tray_failures.svg");
        case TTrayPicture::AllSent:
            return QStringLiteral(":/icons/tray_sent.svg");
    }
    return {};
}

QIcon ProgramIcon() {
    return SvgIcon(ProgramPicturePath());
}

QIcon ToolbarIcon(TToolbarPicture picture) {
    return SvgIcon(ToolbarPicturePath(picture));
}

QIcon TrayIcon(TTrayPicture picture) {
    return SvgIcon(TrayPicturePath(picture));
}

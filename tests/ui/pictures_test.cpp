// The program's pictures: every one is built in, renders at the toolbar's and the tray's sizes,
// and differs from the others; each is written out as PNG to be looked at.
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "TestPaths.h"
#include "ui/Pictures.h"

namespace {

// One entry per picture; name labels failures, names the saved PNG files and marks the one pair
// that may look alike, path is checked as SVG, and icon is what gets rendered.
struct TPicture {
    const char* name;
    QString path;
    QIcon icon;
};

// A fresh list on each call; "program" must stay before "tray_normal", because the difference test
// only allows the pair in that order.
std::vector<TPicture> AllPictures() {
    return {
        {"program", ProgramPicturePath(), ProgramIcon()},
        {"wyslij", ToolbarPicturePath(TToolbarPicture::Wyslij),
         ToolbarIcon(TToolbarPicture::Wyslij)},
        {"zatrzymaj", ToolbarPicturePath(TToolbarPicture::Zatrzymaj),
         ToolbarIcon(TToolbarPicture::Zatrzymaj)},
        {"nowy_sms", ToolbarPicturePath(TToolbarPicture::NowySms),
         ToolbarIcon(TToolbarPicture::NowySms)},
        {"archiwum", ToolbarPicturePath(TToolbarPicture::Archiwum),
         ToolbarIcon(TToolbarPicture::Archiwum)},
        {"kontakty", ToolbarPicturePath(TToolbarPicture::Kontakty),
         ToolbarIcon(TToolbarPicture::Kontakty)},
        {"uzytkownicy", ToolbarPicturePath(TToolbarPicture::Uzytkownicy),
         ToolbarIcon(TToolbarPicture::Uzytkownicy)},
        {"konfiguracja", ToolbarPicturePath(TToolbarPicture::Konfiguracja),
         ToolbarIcon(TToolbarPicture::Konfiguracja)},
        {"o_programie", ToolbarPicturePath(TToolbarPicture::OProgramie),
         ToolbarIcon(TToolbarPicture::OProgramie)},
        {"centrum_obslugi", ToolbarPicturePath(TToolbarPicture::CentrumObslugi),
         ToolbarIcon(TToolbarPicture::CentrumObslugi)},
        {"tray_normal", TrayPicturePath(TTrayPicture::Normal), TrayIcon(TTrayPicture::Normal)},
        {"tray_failures", TrayPicturePath(TTrayPicture::Failures),
         TrayIcon(TTrayPicture::Failures)},
        {"tray_sent", TrayPicturePath(TTrayPicture::AllSent), TrayIcon(TTrayPicture::AllSent)},
    };
}

// mkpath also succeeds when the folder already exists, so every test can call this and share the
// one folder.
QString ScreenshotDir() {
    const QString folder = QStringLiteral(KURINOS_SCREENSHOT_DIR) + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    return folder;
}

// The share of the picture's pixels that are not transparent.
double CoveredShare(const QImage& image) {
    // A pixel counts only with alpha above 32, so faint anti-aliased edges do not make a nearly
    // empty picture pass.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 32 ? 1 : 0;
    // Callers pass images already checked to be size by size, so the divisor is never zero.
    return static_cast<double>(covered) / (image.width() * image.height());
}

TEST(Pictures, EveryPictureRendersAtToolbarAndTraySizes) {
    const QString folder = ScreenshotDir();
    for (const TPicture& picture : AllPictures()) {
        SCOPED_TRACE(picture.name);
        EXPECT_TRUE(QSvgRenderer(picture.path).isValid()) << picture.path.toStdString();
        // A null icon would give empty pixmaps, so this stops the picture's checks rather than
        // failing every size after it.
        ASSERT_FALSE(picture.icon.isNull());
        // 64 px is the toolbar size and 22 px the tray size.
        for (const int size : {64, 22}) {
            const QImage image = picture.icon.pixmap(size, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            const double covered = CoveredShare(image);
            // At 22 px that is 484 pixels, so at least 97 of them must be covered.
            EXPECT_GT(covered, 0.2) << size << " px: hardly anything drawn";
            // Gives files such as "wyslij_64.png" and "wyslij_22.png".
            EXPECT_TRUE(image.save(
                folder + QStringLiteral("/%1_%2.png").arg(QLatin1String(picture.name)).arg(size)));
        }
    }
}

TEST(Pictures, AreAllDifferentExceptTheNormalTrayPicture) {
    const std::vector<TPicture> pictures = AllPictures();
    for (size_t i = 0; i < pictures.size(); ++i) {
        for (size_t j = i + 1; j < pictures.size(); ++j) {
            // Compared at the tray size only, where the fewest pixels can tell two pictures apart.
            const bool same = pictures[i].icon.pixmap(22, 22).toImage() ==
                              pictures[j].icon.pixmap(22, 22).toImage();
            const bool mayBeSame = QLatin1String(pictures[i].name) == QLatin1String("program") &&
                                   QLatin1String(pictures[j].name) == QLatin1String("tray_normal");
            EXPECT_EQ(same, mayBeSame) << pictures[i].name << " and " << pictures[j].name;
        }
    }
}

TEST(Pictures, DisabledButtonsAreGreyedOut) {
    const QIcon icon = ToolbarIcon(TToolbarPicture::Wyslij);
    const QImage normal = icon.pixmap(64, 64).toImage();
    const QImage disabled = icon.pixmap(QSize(64, 64), QIcon::Disabled).toImage();
    // Only asks that the disabled rendering differs from the normal one, not how.
    EXPECT_NE(normal, disabled);
}

TEST(Pictures, InstalledProgramIconIsTheBuiltInOne) {
    QFile builtIn(ProgramPicturePath());
    QFile installed(QStringLiteral(KURINOS_SOURCE_DIR "/data/desktop/kurinos.svg"));
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a change in whitespace makes the two files count as
    // different.
    EXPECT_EQ(builtIn.readAll(), installed.readAll());
}

// One sheet with every picture at 64 px on the toolbar's light background and at 22 px on a
// light and a dark panel, as they will be seen.
TEST(Pictures, ContactSheet) {
    const std::vector<TPicture> pictures = AllPictures();
    // Each column is 20 px wider than the largest picture, leaving 10 px on each side.
    const int cell = 84;
    // Below the rows, the 22 px pictures magnified three times, pixel by pixel.
    const int zoomTop = 64 + 20 + 2 * 34;
    // With the 13 pictures the sheet is 1092 px wide and 152 + 66 + 10 + 24 = 252 px high.
    QImage sheet(cell * static_cast<int>(pictures.size()), zoomTop + 3 * 22 + 10 + 24,
                 QImage::Format_RGB32);
    sheet.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&sheet);
    // The dark band starts at 118, right below the light 22 px band.
    painter.fillRect(QRect(0, 64 + 20 + 34, sheet.width(), 34), QColor(0x2B, 0x2E, 0x33));
    QFont font(QStringLiteral("DejaVu Sans"), 6);
    painter.setFont(font);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int x = static_cast<int>(i) * cell;
        painter.drawPixmap(x + (cell - 64) / 2, 10, pictures[i].icon.pixmap(64, 64));
        painter.drawPixmap(x + (cell - 22) / 2, 64 + 20 + 6, pictures[i].icon.pixmap(22, 22));
        painter.drawPixmap(x + (cell - 22) / 2, 64 + 20 + 34 + 6, pictures[i].icon.pixmap(22, 22));
        // FastTransformation repeats each pixel three times without smoothing; the 66 px image is
        // centred 9 px into the cell.
        painter.drawImage(x + (cell - 66) / 2, zoomTop + 5,
                          pictures[i].icon.pixmap(22, 22).toImage().scaled(
                              66, 66, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        painter.setPen(Qt::black);
        // The names go in the bottom 22 px strip, below the magnified row.
        painter.drawText(QRect(x, sheet.height() - 22, cell, 20), Qt::AlignCenter,
                         QLatin1String(pictures[i].name));
    }
    // Ends painting before the image is saved, so the file holds the finished sheet.
    painter.end();
    EXPECT_TRUE(sheet.save(ScreenshotDir() + QStringLiteral("/sheet.png")));
}

}  // namespace

/*
 * Makes random four-digit picture passwords and draws them as a 1-bit-per-pixel Windows bitmap.
 * RenderPictureBmp first paints digits from the kDigits font into a black-and-white pixel grid. A
 * generator seeded with the caller's seed picks each digit's height and scatters noise dots. It
 * then writes the file header, info header, two-colour palette and the pixel rows.
 */
#include "PicturePassword.h"

#include <array>
#include <vector>

#include <QRandomGenerator>

namespace {

// Digits of a 5 x 7 font, one row a byte, the leftmost pixel in bit 4.
constexpr std::array<std::array<quint8, 7>, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

constexpr int kScale = 3;
constexpr int kDigitStep = 22;
constexpr int kLeft = 6;
// Lowest top offset that still leaves the 7-row glyph, scaled 3 times, 2 pixels above the bottom:
// 36 - 21 - 2 = 13.
constexpr int kTopMax = kPictureHeight - 7 * kScale - 2;

void Le16(QByteArray& out, quint32 value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void Le32(QByteArray& out, quint32 value) {
    Le16(out, value & 0xFFFF);
    Le16(out, value >> 16);
}

}  // namespace

// bounded(10000) gives 0..9999, padded with zeros to four digits, so 42 becomes "0042".
QString NewPictureCode() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10,
                                    QLatin1Char('0'));
}

QByteArray RenderPictureBmp(const QString& digits, quint32 seed) {
    QRandomGenerator random(seed);
    std::vector<bool> black(size_t(kPictureWidth) * kPictureHeight, false);
    auto set = [&](int x, int y) {
        if (x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight)
            black[size_t(y) * kPictureWidth + size_t(x)] = true;
    };

    int left = kLeft;
    for (const QChar c : digits) {
        const int digit = c.digitValue();
        // Stops at the first non-digit, or at the first digit that would not fit the width. With
        // kLeft 6 and step 22 the digits start at 6, 28, 50 and 72; a fifth at 94 would need 94 +
        // 15 > 96 pixels.
        if (digit < 0 || left + 5 * kScale > kPictureWidth)
            break;
        // bounded(12) gives 0..11, so top is 2..13 and the glyph's last row is at most 13 + 20 =
        // 33, inside the 36-pixel height.
        const int top = 2 + random.bounded(kTopMax - 1);
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (!(kDigits[size_t(digit)][size_t(row)] & (0x10 >> column)))
                    continue;
                for (int dy = 0; dy < kScale; ++dy) {
                    for (int dx = 0; dx < kScale; ++dx)
                        set(left + column * kScale + dx, top + row * kScale + dy);
                }
            }
        }
        left += kDigitStep;
    }
    // Single dots: a little noise that does not hide the digits.
    for (int i = 0; i < 40; ++i)
        set(random.bounded(kPictureWidth), random.bounded(kPictureHeight));

    // Bitmap rows are padded to a multiple of 4 bytes: (96 + 31) / 32 * 4 = 12 bytes per row.
    constexpr quint32 stride = (kPictureWidth + 31) / 32 * 4;
    // Pixels start after the 14-byte file header, the 40-byte info header and two 4-byte palette
    // entries: 62 bytes.
    constexpr quint32 pixelOffset = 14 + 40 + 2 * 4;
    constexpr quint32 imageSize = stride * kPictureHeight;
    QByteArray out;
    out.reserve(int(pixelOffset + imageSize));
    out.append("BM");
    Le32(out, pixelOffset + imageSize);
    Le32(out, 0);
    Le32(out, pixelOffset);
    Le32(out, 40);
    Le32(out, kPictureWidth);
    Le32(out, kPictureHeight);
    // One plane and one bit per pixel.
    Le16(out, 1);
    Le16(out, 1);
    Le32(out, 0);
    Le32(out, imageSize);
    Le32(out, 2835);
    Le32(out, 2835);
    Le32(out, 2);
    Le32(out, 2);
    Le32(out, 0x00FFFFFF);  // colour 0: white
    Le32(out, 0x00000000);  // colour 1: black
    // Rows bottom up, as bitmaps keep them.
    for (int y = kPictureHeight - 1; y >= 0; --y) {
        QByteArray row(int(stride), '\0');
        for (int x = 0; x < kPictureWidth; ++x) {
            if (black[size_t(y) * kPictureWidth + size_t(x)])
                row[x / 8] = char(quint8(row[x / 8]) | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

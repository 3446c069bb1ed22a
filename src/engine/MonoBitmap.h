#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A picture reduced to black and white, rows from top to bottom.
struct TMonoBitmap {
    int Width = 0;
    int Height = 0;
    // One byte per pixel, row after row: 1 for black, 0 for white.
    QByteArray Pixels;

    bool IsBlack(int x, int y) const { return Pixels.at(qsizetype(y) * Width + x) != 0; }
};

struct TMonoBitmapResult {
    bool Ok = false;
    TMonoBitmap Bitmap;
    // Why the data could not be read, in Polish for the message status.
    QString Error;
};

// Reads a Windows bitmap file (1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed or with bit
// fields, bottom-up or top-down) and reduces it to black and white: a pixel is black when its
// brightness lies below the middle. Anything else (other formats, compressed or cut-off data,
// sides above kMonoBitmapMaxSide) is refused.
TMonoBitmapResult DecodeBmpMonochrome(QByteArrayView data);

inline constexpr int kMonoBitmapMaxSide = 16383;

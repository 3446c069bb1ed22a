/*
 * Turns the bytes of a Windows bitmap file into a picture of one byte per pixel, black or white.
 * DecodeBmpMonochrome reads the file header and one of two info-header layouts, checks the size,
 * depth and compression it accepts, and loads the palette or the bit-field masks. It then confirms
 * that every pixel row lies inside the data and walks each pixel from the top row down, keeping 1
 * where IsDark finds its colour dark. Multi-byte fields are read little-endian through Le16 and
 * Le32, and every failed check returns a result that holds only a Polish error text.
 */
#include "engine/MonoBitmap.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

// Values of the header's compression field for plain and bit-field pixels; any other value is
// refused.
constexpr quint32 kBiRgb = 0;
constexpr quint32 kBiBitfields = 3;

// Reads two bytes at the offset, low byte first; the caller must already know that both bytes lie
// inside the data.
quint32 Le16(QByteArrayView d, qsizetype at) {
    return quint32(quint8(d[at])) | quint32(quint8(d[at + 1])) << 8;
}

// Built from two Le16 reads, low half first: the bytes 01 02 03 04 give 0x04030201.
quint32 Le32(QByteArrayView d, qsizetype at) {
    return Le16(d, at) | Le16(d, at + 2) << 16;
}

struct TRgb {
    int R = 0, G = 0, B = 0;
};

// The weights add up to 1000, so the sum is the brightness times 1000 and the pixel is dark below
// 128 on the 0..255 scale: pure red gives 76245 and is dark, pure green gives 149685 and is not.
bool IsDark(const TRgb& c) {
    return 299 * c.R + 587 * c.G + 114 * c.B < 128 * 1000;
}

// One colour channel of a bit-field pixel, scaled to 0..255.
int Channel(quint32 pixel, quint32 mask) {
    if (mask == 0)
        return 0;
    // The shift finds the mask's lowest set bit and max is the largest value of the field; the
    // result is rounded to the nearest step. With mask 0x03E0, shift is 5 and max is 31, so a
    // field of 31 gives 255 and a field of 16 gives (4080 + 15) / 31 = 132.
    const int shift = std::countr_zero(mask);
    const quint32 max = mask >> shift;
    return int((quint64((pixel & mask) >> shift) * 255 + max / 2) / max);
}

// Ok stays false and the bitmap stays empty; only the reason is filled in.
TMonoBitmapResult Fail(const QString& why) {
    TMonoBitmapResult result;
    result.Error = why;
    return result;
}

}  // namespace

TMonoBitmapResult DecodeBmpMonochrome(QByteArrayView data) {
    const QString notBitmap = QStringLiteral("dane nie są obrazkiem BMP");
    // 26 bytes hold the 14-byte file header and the smallest, 12-byte info header, which is enough
    // for every read of that layout.
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M')
        return Fail(notBitmap);
    const quint32 pixelOffset = Le32(data, 10);
    // The info header's length, at offset 14, picks how the header is read.
    const quint32 headerSize = Le32(data, 14);

    qint64 width = 0;
    qint64 height = 0;
    quint32 bitCount = 0;
    quint32 compression = kBiRgb;
    quint32 colorsUsed = 0;
    // By default the palette follows the info header directly.
    qsizetype paletteAt = 14 + qsizetype(headerSize);
    int paletteEntrySize = 4;
    std::array<quint32, 3> masks{};

    // The 12-byte header has 16-bit sides and palette entries of three bytes with no reserved
    // byte.
    if (headerSize == 12) {
        width = Le16(data, 18);
        height = Le16(data, 20);
        bitCount = Le16(data, 24);
        paletteEntrySize = 3;
    } else if (headerSize >= 40 && headerSize <= 256) {
        if (data.size() < 14 + 40)
            return Fail(notBitmap);
        // Read through qint32 so that a negative height keeps its sign.
        width = qint32(Le32(data, 18));
        height = qint32(Le32(data, 22));
        bitCount = Le16(data, 28);
        compression = Le32(data, 30);
        colorsUsed = Le32(data, 46);
        if (compression == kBiBitfields) {
            // A version 1 header keeps its masks after itself, later versions inside.
            const qsizetype masksAt = 14 + 40;
            if (data.size() < masksAt + 12)
                return Fail(notBitmap);
            for (int i = 0; i < 3; ++i)
                masks[size_t(i)] = Le32(data, masksAt + 4 * i);
            // Only a 40-byte header puts its masks between itself and the palette, so only then
            // does the palette start 12 bytes later.
            if (headerSize == 40)
                paletteAt += 12;
        }
    } else {
        return Fail(notBitmap);
    }

    // A negative height means the rows are stored from the top; -10 gives 10 rows, read top first.
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    // A negative width or a zero side is refused as well.
    if (width < 1 || height < 1)
        return Fail(notBitmap);
    if (width > kMonoBitmapMaxSide || height > kMonoBitmapMaxSide)
        return Fail(QStringLiteral("obrazek jest za duży"));

    const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;
    if (!paletted && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return Fail(notBitmap);
    if (compression == kBiBitfields) {
        if (bitCount != 16 && bitCount != 32)
            return Fail(notBitmap);
    } else if (compression != kBiRgb) {
        return Fail(QStringLiteral("skompresowany obrazek BMP nie jest obsługiwany"));
    } else if (bitCount == 16) {
        // A 16-bit picture without bit fields uses five bits for each channel.
        masks = {0x7C00, 0x03E0, 0x001F};
    }

    std::array<TRgb, 256> palette{};
    if (paletted) {
        const quint32 maxColors = 1u << bitCount;
        // Zero, or more colours than the depth allows, means a full table: an 8-bit file with 0
        // loads 256 entries. An index past the loaded entries reads a zeroed entry, which IsDark
        // judges dark.
        const quint32 colors = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
        for (quint32 i = 0; i < colors; ++i) {
            const qsizetype at = paletteAt + qsizetype(i) * paletteEntrySize;
            if (at + 3 > data.size())
                return Fail(notBitmap);
            // Palette entries are stored blue, green, red.
            palette[i] = {quint8(data[at + 2]), quint8(data[at + 1]), quint8(data[at])};
        }
    }

    // Each row is padded to a multiple of four bytes: 10 pixels at 24 bits make 240 bits, so the
    // stride is 32 bytes while the row itself needs 30.
    const qint64 stride = (width * bitCount + 31) / 32 * 4;
    // The last row may lack its padding.
    const qint64 lastRowBytes = (width * bitCount + 7) / 8;
    // Both sides are at most kMonoBitmapMaxSide and the depth at most 32, so these products cannot
    // overflow qint64.
    if (qint64(pixelOffset) + stride * (height - 1) + lastRowBytes > data.size())
        return Fail(QStringLiteral("obrazek BMP jest niekompletny"));

    TMonoBitmapResult result;
    result.Ok = true;
    TMonoBitmap& bitmap = result.Bitmap;
    bitmap.Width = int(width);
    bitmap.Height = int(height);
    bitmap.Pixels.resize(qsizetype(width * height));
    for (qint64 y = 0; y < height; ++y) {
        // A bottom-up file stores the bottom row first, so output row y comes from file row height
        // - 1 - y.
        const qint64 fileRow = topDown ? y : height - 1 - y;
        const qsizetype rowAt = qsizetype(pixelOffset + fileRow * stride);
        for (qint64 x = 0; x < width; ++x) {
            TRgb colour;
            switch (bitCount) {
                case 1:
                case 4:
                case 8: {
                    // Paletted pixels are packed from the high bits down: at 4 bits, x = 3 starts
                    // at bit 12, which is byte 1 with shift 8 - 4 - 4 = 0, the low nibble.
                    const qint64 bit = x * bitCount;
                    const quint8 byte = quint8(data[rowAt + qsizetype(bit / 8)]);
                    const int shift = 8 - int(bit % 8) - int(bitCount);
                    colour = palette[(byte >> shift) & ((1u << bitCount) - 1)];
                    break;
                }
                case 16: {
                    const quint32 pixel = Le16(data, rowAt + qsizetype(x * 2));
                    colour = {Channel(pixel, masks[0]), Channel(pixel, masks[1]),
                              Channel(pixel, masks[2])};
                    break;
                }
                case 24: {
                    const qsizetype at = rowAt + qsizetype(x * 3);
                    colour = {quint8(data[at + 2]), quint8(data[at + 1]), quint8(data[at])};
                    break;
                }
                // Only 32 bits are left here; without bit fields the bytes are blue, green, red
                // and the fourth byte is ignored.
                default: {
                    const qsizetype at = rowAt + qsizetype(x * 4);
                    if (compression == kBiBitfields) {
                        const quint32 pixel = Le32(data, at);
                        colour = {Channel(pixel, masks[0]), Channel(pixel, masks[1]),
                                  Channel(pixel, masks[2])};
                    } else {
                        colour = {quint8(data[at + 2]), quint8(data[at + 1]), quint8(data[at])};
                    }
                    break;
                }
            }
            // The output is always stored top row first, whatever order the file used.
            bitmap.Pixels[qsizetype(y * width + x)] = IsDark(colour) ? 1 : 0;
        }
    }
    return result;
}

/*
 * Converts between windows-1250 bytes and UTF-16 through two tables: kHighHalf for bytes 0x80 to
 * 0xFF, and a reverse table over all 65536 code units, built from kHighHalf on first use. Decode
 * and AppendEncoded each make one pass with a fast path for ASCII. The URL helpers percent-encode
 * either the windows-1250 bytes of a text or its UTF-8 bytes.
 */
#include "xml/Cp1250.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Bytes 0x80..0xFF. The five bytes windows-1250 leaves undefined map to the C1 controls of
// the same value, as Windows does, so that every byte survives a round trip.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Reverse table for the BMP: 0 means "no windows-1250 form".
struct TReverseTable {
    // Indexed by UTF-16 code unit: ASCII maps to itself, each kHighHalf value maps to its byte,
    // and every other unit stays 0.
    std::array<unsigned char, 0x10000> bytes{};
    TReverseTable() {
        for (int c = 0; c < 0x80; ++c)
            bytes[c] = static_cast<unsigned char>(c);
        for (int i = 0; i < 128; ++i)
            bytes[kHighHalf[i]] = static_cast<unsigned char>(0x80 + i);
    }
};

const TReverseTable& Reverse() {
    // A function-local static, built on the first call; C++11 makes its initialisation
    // thread-safe.
    static const TReverseTable table;
    return table;
}

}  // namespace

namespace Cp1250 {

QString Decode(QByteArrayView bytes) {
    // Pages and files are mostly ASCII: the whole text is widened at once, and only the bytes
    // above 0x7F, found eight at a time, are looked up afterwards.
    QString out = QString::fromLatin1(bytes);
    const qsizetype n = bytes.size();
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype i = 0;
    // Fetched only at the first high byte, so a pure-ASCII text never asks for writable access.
    char16_t* dst = nullptr;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            // memcpy reads the eight bytes without needing alignment. A word with no high bit set
            // is eight ASCII bytes, already correct after fromLatin1.
            std::memcpy(&word, src + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        // When fewer than eight bytes remain, or the word holds a high byte, up to eight bytes are
        // handled one by one.
        const qsizetype end = std::min(n, i + 8);
        for (; i < end; ++i) {
            if (src[i] < 0x80)
                continue;
            if (!dst)
                dst = reinterpret_cast<char16_t*>(out.data());
            // fromLatin1 gave one UTF-16 unit per byte, so byte i and character i share an index.
            // For example, byte 0x80 is looked up at kHighHalf[0].
            dst[i] = kHighHalf[src[i] - 0x80];
        }
    }
    return out;
}

void AppendEncoded(QByteArray& out, QStringView text) {
    const qsizetype start = out.size();
    const qsizetype n = text.size();
    // Sized for one byte per UTF-16 unit, the most the output can need; a surrogate pair shrinks
    // to one "?", and the final resize trims the slack.
    out.resize(start + n);
    char* dst = out.data() + start;
    const auto* src = reinterpret_cast<const char16_t*>(text.utf16());
    const auto& table = Reverse().bytes;
    qsizetype w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            dst[w++] = static_cast<char>(c);
            continue;
        }
        // Every unit from 0x80 up, a lone surrogate half included, goes through the table, where 0
        // means it has no form.
        const unsigned char b = table[c];
        if (b != 0) {
            dst[w++] = static_cast<char>(b);
        } else {
            // A character outside windows-1250 becomes one "?", a surrogate pair included.
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]))
                ++i;
            dst[w++] = '?';
        }
    }
    // w is at most n, so this only shortens the array.
    out.resize(start + w);
}

QByteArray Encode(QStringView text) {
    QByteArray out;
    AppendEncoded(out, text);
    return out;
}

unsigned char ByteFor(char16_t c) {
    // A char16_t always lies within the table's 0x10000 entries.
    return Reverse().bytes[c];
}

bool CanEncode(QStringView text) {
    const auto& table = Reverse().bytes;
    for (QChar c : text) {
        // Unlike AppendEncoded, this tests a surrogate pair unit by unit; a high half has no form,
        // so the text fails either way.
        if (c.unicode() >= 0x80 && table[c.unicode()] == 0)
            return false;
    }
    return true;
}

}  // namespace Cp1250

namespace {

QString UrlEncodeBytes(const QByteArray& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    // Written in place and cut to length: form data is encoded for every message sent.
    QString out(bytes.size() * 3, Qt::Uninitialized);
    QChar* next = out.data();
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // For example, a space (byte 0x20) becomes "%20": 0x20 >> 4 is 2 and 0x20 & 0x0F is 0.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            *next++ = QLatin1Char(ch);
        } else {
            *next++ = u'%';
            *next++ = QLatin1Char(kHex[c >> 4]);
            *next++ = QLatin1Char(kHex[c & 0x0F]);
        }
    }
    // Trimmed to what was written, from the three characters per byte reserved.
    out.truncate(next - out.constData());
    return out;
}

}  // namespace

QString UrlEncodeAll(const QString& text) {
    // A character without a windows-1250 form reaches the output as "%3F", the encoded "?".
    return UrlEncodeBytes(Cp1250::Encode(text));
}

QString UrlEncodeAllUtf8(const QString& text) {
    return UrlEncodeBytes(text.toUtf8());
}

QString PercentEncodeNonAsciiUtf8(const QString& url) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(url.size());
    for (qsizetype i = 0; i < url.size(); ++i) {
        const QChar c = url.at(i);
        // Space, control characters and DEL or above are encoded, while other printable ASCII, "%"
        // and "/" included, is copied. For example, "é" becomes "%C3%A9".
        if (c.unicode() > 0x20 && c.unicode() < 0x7f) {
            out += c;
            continue;
        }
        // A surrogate pair is one character.
        const qsizetype length =
            c.isHighSurrogate() && i + 1 < url.size() && url.at(i + 1).isLowSurrogate() ? 2 : 1;
        for (const char byte : url.mid(i, length).toUtf8()) {
            const auto b = static_cast<unsigned char>(byte);
            out += u'%';
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 0x0F]);
        }
        // Steps over the low half of a pair; the loop's ++i then moves to the next character.
        i += length - 1;
    }
    return out;
}

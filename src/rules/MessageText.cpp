/*
 * Measures, cuts and rewrites message texts in stored characters, where a surrogate pair counts
 * once. IsPairAt is the one test MessageLength and AdvanceChars share, so both agree on where a
 * character ends, and LeftChars builds on AdvanceChars; the other functions normalise line breaks,
 * drop spaces or swap Polish letters for plain ones.
 */
#include "rules/MessageText.h"

#include <QLocale>

namespace {

bool IsPairAt(QStringView text, qsizetype i) {
    return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
}

}  // namespace

// Starts from the code-unit count and takes one off per pair: "a" followed by one emoji is 3 units
// and a length of 2.
qsizetype MessageLength(QStringView text) {
    qsizetype length = text.size();
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (IsPairAt(text, i)) {
            --length;
            ++i;
        }
    }
    return length;
}

// `from` is clamped into the text first, and each pair moves two units: for an emoji then "b",
// count 1 gives offset 2.
qsizetype AdvanceChars(QStringView text, qsizetype from, qsizetype count) {
    qsizetype i = qBound(qsizetype(0), from, text.size());
    for (; count > 0 && i < text.size(); --count)
        i += IsPairAt(text, i) ? 2 : 1;
    return i;
}

QString LeftChars(QStringView text, qsizetype count) {
    return text.left(AdvanceChars(text, 0, count)).toString();
}

QString ToMessageText(const QString& editorText) {
    QString out;
    out.reserve(editorText.size() + editorText.size() / 16);
    const qsizetype n = editorText.size();
    // A lone CR, a lone LF and the pair CR LF each give one CR LF, so "a\r\n\nb" becomes
    // "a\r\n\r\nb".
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = editorText[i].unicode();
        if (c == u'\r') {
            if (i + 1 < n && editorText[i + 1] == u'\n')
                ++i;
            out += QLatin1String("\r\n");
        } else if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            out += QLatin1String("\r\n");
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QChar LocaleDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    // The locale may report an empty decimal point; "." is used then.
    return point.isEmpty() ? QChar(u'.') : point.front();
}

QString CompressText(const QString& text, QChar decimalSeparator) {
    auto isNumberChar = [decimalSeparator](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == decimalSeparator;
    };
    QString out;
    out.reserve(text.size());
    bool pendingCapital = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            // Neighbours are looked up in the original text, not in what was written so far.
            const bool keep =
                i > 0 && i < n - 1 && isNumberChar(text[i - 1]) && isNumberChar(text[i + 1]);
            if (keep) {
                out += c;
                pendingCapital = false;
            } else {
                // A leading space capitalises the first letter too: " ala" gives "Ala".
                pendingCapital = true;
            }
            continue;
        }
        if (pendingCapital && c >= u'a' && c <= u'z')
            out += QChar(c.unicode() - u'a' + u'A');
        else
            out += c;
        pendingCapital = false;
    }
    return out;
}

QString ReplacePolishLetters(const QString& text) {
    // "ąćęłńóśźż" and "ĄĆĘŁŃÓŚŹŻ"; none lies below U+00D3.
    static constexpr struct {
        char16_t from;
        char16_t to;
    } kLetters[] = {
        {0x0105, u'a'}, {0x0107, u'c'}, {0x0119, u'e'}, {0x0142, u'l'}, {0x0144, u'n'},
        {0x00F3, u'o'}, {0x015B, u's'}, {0x017A, u'z'}, {0x017C, u'z'}, {0x0104, u'A'},
        {0x0106, u'C'}, {0x0118, u'E'}, {0x0141, u'L'}, {0x0143, u'N'}, {0x00D3, u'O'},
        {0x015A, u'S'}, {0x0179, u'Z'}, {0x017B, u'Z'},
    };
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x00D3)
            continue;
        for (const auto& letter : kLetters) {
            if (c == letter.from) {
                c = letter.to;
                break;
            }
        }
    }
    return out;
}

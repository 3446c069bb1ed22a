/*
 * Implements the script language's text, date, picture-message and element-name helpers as free
 * functions. The only state they share is the function-local static pattern and tag text, and the
 * locale formats read through LocaleFormats. ScriptCopy and ScriptPos carry the 1-based positions
 * that SplitAtSeparator builds on. FindHiddenFields, HiddenFieldElementName and
 * IsScriptElementName together turn a page's form fields into record elements.
 * PictureMessageNumber is the number encoding shared by PictMsgTextHeader and Bmp2Ota, and
 * FormatScriptDateTime walks its format once, run of letters by run of letters.
 */
#include "engine/ValueFunctions.h"

#include <cmath>

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>

#include "engine/MonoBitmap.h"
#include "platform/Platform.h"
#include "xml/AsciiCase.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Lower-case hexadecimal, left-padded with zeros to at least digits, so Hex(10, 2) gives "0a". A
// wider value is never cut.
QString Hex(int value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

// The first character of a format that is neither a letter nor a quote: how the locale
// separates the parts of a date or a time.
QString SeparatorOf(const QString& format, QChar fallback) {
    // Quote characters are skipped like letters, so "dd.MM.yyyy" gives "." and a format made only
    // of letters gives the fallback.
    for (const QChar c : format) {
        if (!c.isLetter() && c != u'\'' && c != u'"')
            return QString(c);
    }
    return QString(fallback);
}

QString ShortTimeFormat() {
    // Drops one optional non-letter and the run of "s" after it, so "HH:mm:ss" becomes "HH:mm".
    // The pattern is static and so is compiled once.
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z]?s+"));
    QString format = LocaleFormats().LongTime;
    format.remove(seconds);
    return format;
}

// Decimal, zero-padded to at least digits: Padded(7, 2) gives "07". A longer value is kept whole.
QString Padded(int value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

}  // namespace

// Worked cases: ("abcdef", 0, 3) starts at 1 and gives "abc", while ("abc", 4, 1) is past the end
// and gives the empty text.
QString ScriptCopy(const QString& text, qint64 position, qint64 count) {
    if (position < 1)
        position = 1;
    if (position > text.size() || count < 0)
        return QString();
    // Clamping count to the text length lets any qint64 fit qsizetype, and mid stops at the end
    // anyway: ("abcdef", 5, 10) gives "ef".
    return text.mid(qsizetype(position - 1), qsizetype(std::min<qint64>(count, text.size())));
}

int ScriptPos(const QString& what, const QString& where) {
    // The empty text needs its own case because indexOf finds it at 0, which would report position
    // 1.
    if (what.isEmpty())
        return 0;
    // indexOf gives -1 when absent, so adding 1 yields 0 for "not found" and 1-based positions
    // otherwise.
    return int(where.indexOf(what) + 1);
}

QString CutBetween(const QString& source, const QString& startMarker, const QString& endMarker) {
    // Markers without "[]" cannot hold a line-end code and are returned untouched.
    auto lineEnds = [](QString marker) {
        if (!marker.contains(QLatin1String("[]")))
            return marker;
        marker.replace(QLatin1String("[]CRLF[]"), QLatin1String("\r\n"));
        marker.replace(QLatin1String("[]LF[]"), QLatin1String("\n"));
        marker.replace(QLatin1String("[]CR[]"), QLatin1String("\r"));
        return marker;
    };
    const QString start = lineEnds(startMarker);
    const QString end = lineEnds(endMarker);
    // An empty start marker would match at 0, so it counts as missing instead.
    if (start.isEmpty())
        return QString();
    const qsizetype at = source.indexOf(start);
    if (at < 0)
        return QString();
    // Pages are long and the piece cut out short: only the piece is copied.
    const QStringView rest = QStringView(source).mid(at + start.size());
    // The end sentinel holds no line-end codes, so converting the marker first leaves it
    // unchanged.
    if (end == QLatin1String("[]END[]"))
        return rest.toString();
    // An empty end marker would match at once and cut nothing, so it counts as missing.
    if (end.isEmpty())
        return QString();
    const qsizetype stop = rest.indexOf(end);
    // With source "a<b>X</b>", start "<b>" and end "</b>", the piece is "X". The end is searched
    // only after the start.
    return stop < 0 ? QString() : rest.left(stop).toString();
}

QString HexBytes(const QString& text) {
    // Each encoded byte becomes two digits, so the result is twice as long as the windows-1250
    // byte count.
    return QString::fromLatin1(Cp1250::Encode(text).toHex().toUpper());
}

std::pair<QString, QString> SplitAtSeparator(const QString& text, const QString& separator) {
    // Worked case: "a=b=c" with "=" gives p = 2, so the result is "a" and "b=c". When the
    // separator is absent or empty, p is 0, the negative count empties the first part and the
    // second is the whole text.
    const int p = ScriptPos(separator, text);
    return {ScriptCopy(text, 1, p - 1), ScriptCopy(text, p + 1, text.size())};
}

QList<QPair<QString, QString>> FindHiddenFields(const QString& page) {
    static const QString tagStart = QStringLiteral("<input type=\"hidden\"");
    // Reads a value up to its closing quote, or to the end of the tag when that quote is missing.
    auto quoted = [](QStringView tag, qsizetype from) {
        const qsizetype end = tag.indexOf(u'"', from);
        return (end < 0 ? tag.mid(from) : tag.mid(from, end - from)).toString();
    };
    QList<QPair<QString, QString>> fields;
    qsizetype from = 0;
    for (;;) {
        // The tag start is matched exactly, with its case, spacing and quotes, so other spellings
        // of the same tag are not found.
        const qsizetype at = page.indexOf(tagStart, from);
        if (at < 0)
            break;
        qsizetype end = page.indexOf(u'>', at);
        // A tag without ">" runs to the end of the page.
        if (end < 0)
            end = page.size();
        const QStringView tag = QStringView(page).mid(at, end - at);
        const qsizetype name = tag.indexOf(u"name=\"");
        const qsizetype value = tag.indexOf(u"value=\"");
        if (name >= 0 && value >= 0)
            fields.append({quoted(tag, name + 6), quoted(tag, value + 7)});
        // The search resumes just after the tag start, not after ">", so a truncated tag never
        // hides a later one.
        from = at + tagStart.size();
    }
    return fields;
}

QString HiddenFieldElementName(const QString& fieldName) {
    QString name = fieldName;
    // Every character outside letters, digits, "_", "-" and "." becomes "_": "a b" gives "a_b".
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-' && c != u'.')
            c = u'_';
    }
    // The loop keeps exactly the characters IsScriptElementName accepts, so only "", "." and ".."
    // reach the "_" fallback.
    return IsScriptElementName(name) ? name : QStringLiteral("_");
}

QString HiddenFieldName(const TxdataNode* field) {
    // The "Nazwa" attribute, when present, holds the field's own name and wins over the element
    // name.
    return field->HasAttribute(QStringLiteral("Nazwa"))
               ? DecodeEntities(field->Attribute(QStringLiteral("Nazwa")))
               : field->Name();
}

QString TableLookup(const TxdataNode* table, const QString& what) {
    if (!table)
        return QString();
    for (const auto& row : table->Children()) {
        // The default may be written as an element beside the rows.
        if (row->Name().compare(QLatin1String("Domyslna"), Qt::CaseInsensitive) == 0)
            continue;
        // The first matching row wins. The match is exact and case-sensitive.
        if (row->GetValue(QStringLiteral("Nazwa")) == what)
            return row->GetValue(QStringLiteral("Wartosc"));
    }
    return table->GetValue(QStringLiteral("Domyslna"));
}

bool EqualsAnyChild(const TxdataNode* list, const QString& what) {
    if (!list)
        return false;
    for (const auto& child : list->Children()) {
        // The entities of each child are decoded before an exact, case-sensitive comparison.
        if (DecodeEntities(child->Value()) == what)
            return true;
    }
    return false;
}

QString FormatScriptDateTime(const QString& format, const QDateTime& moment) {
    const QLocale locale = QLocale::system();
    const QDate date = moment.date();
    const QTime time = moment.time();
    const TLocaleFormats& formats = LocaleFormats();
    const QString dateSeparator = SeparatorOf(formats.ShortDate, u'-');
    const QString timeSeparator = SeparatorOf(formats.LongTime, u':');

    QString out;
    // Only letter runs update this, so in "hh:mm" the ":" between them still leaves "H" as the
    // previous token.
    char16_t lastToken = u' ';
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype close = format.indexOf(c, i + 1);
            // An unclosed quote copies the rest of the format and ends the walk.
            if (close < 0) {
                out += format.mid(i + 1);
                break;
            }
            out += format.mid(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        // Folding to upper case lets "dd" and "DD" select the same field.
        char16_t token = UpperAscii(c.unicode());
        if (token < 'A' || token > 'Z') {
            if (c == u'/')
                out += dateSeparator;
            else if (c == u':')
                out += timeSeparator;
            else
                out += c;
            ++i;
            continue;
        }
        qsizetype count = 1;
        // Counts the run of one letter in either case: "yyyy" gives count 4, and "dD" counts 2.
        while (i + count < n && UpperAscii(format[i + count].unicode()) == token)
            ++count;
        // "m" right after an hour run means minutes: "h:mm" gives minutes, while "mm/dd" gives the
        // month.
        if (token == 'M' && lastToken == 'H')
            token = 'N';
        lastToken = token;

        switch (token) {
            case 'Y':
                // "y" or "yy" gives the year's last two digits (2024 gives "24"). Three or more
                // letters give four digits.
                out += count <= 2 ? Padded(date.year() % 100, 2) : Padded(date.year(), 4);
                break;
            case 'M':
                // "m" is unpadded (3 gives "3") and "mm" is padded ("03"). "mmm" is the short
                // month name, and four or more letters give the long name.
                if (count <= 2)
                    out += Padded(date.month(), int(count));
                else
                    out += locale.standaloneMonthName(
                        date.month(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                break;
            case 'D':
                // "d"/"dd" give the day number and "ddd"/"dddd" the weekday name. Five letters
                // give the short date, and six or more the locale's long date.
                if (count <= 2)
                    out += Padded(date.day(), int(count));
                else if (count <= 4)
                    out += locale.standaloneDayName(
                        date.dayOfWeek(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                else if (count == 5)
                    out += FormatDate(date);
                else
                    out += locale.toString(date, QLocale::LongFormat);
                break;
            case 'H':
                // Any run longer than one pads to two digits.
                out += Padded(time.hour(), count == 1 ? 1 : 2);
                break;
            case 'N':
                out += Padded(time.minute(), count == 1 ? 1 : 2);
                break;
            case 'S':
                out += Padded(time.second(), count == 1 ? 1 : 2);
                break;
            case 'Z':
                // "z" and "zz" give the milliseconds unpadded, and three or more letters pad them
                // to three digits.
                out += Padded(time.msec(), count < 3 ? 1 : 3);
                break;
            case 'T':
                // "t" is the long time format without its seconds, while "tt" and longer use
                // FormatTime.
                out += count == 1 ? locale.toString(time, ShortTimeFormat()) : FormatTime(time);
                break;
            case 'C':
                out += FormatDate(date) + u' ' + FormatTime(time);
                break;
            default:
                // Other letters are copied as written, with their whole run.
                out += format.mid(i, count);
                break;
        }
        i += count;
    }
    return out;
}

QDate ScriptZeroDate() {
    return QDate(1899, 12, 30);
}

QDate ParseScriptDate(const QString& text) {
    // Only a truly empty text is the zero date. Text made only of spaces is trimmed and still goes
    // to ParseDate.
    if (text.isEmpty())
        return ScriptZeroDate();
    return ParseDate(text.trimmed());
}

QTime ParseScriptTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QTime(0, 0);
    QTime time = ParseTime(trimmed);
    // The user's format is tried first, then "H:mm:ss" before "H:mm", so "9:05:30" keeps its
    // seconds. Parsing stops at the first valid result.
    for (const char* format : {"H:mm:ss", "H:mm"}) {
        if (time.isValid())
            break;
        time = QTime::fromString(trimmed, QLatin1String(format));
    }
    return time;
}

QString PictureMessageNumber(int n, int digits) {
    if (n < 128)
        return Hex(n, digits);
    // Worked case: n = 200 gives 128 + 1 = 129 ("81") followed by 72 ("48"), so with two digits
    // the result is "8148". For n = 100 it is just "64".
    return Hex(128 + n / 128, digits) + Hex(n % 128, digits);
}

QString PictMsgTextHeader(const QString& text) {
    // The length is the character count in four digits, so "Hi" gives "0002". The text bytes
    // follow in lower-case hex.
    return QStringLiteral("3000") + PictureMessageNumber(int(text.size()), 4) +
           HexBytes(text).toLower() + QStringLiteral("020100");
}

TBmp2OtaResult Bmp2Ota(const QByteArray& bitmapFile) {
    TBmp2OtaResult result;
    const TMonoBitmapResult decoded = DecodeBmpMonochrome(bitmapFile);
    // A bitmap that does not decode passes its error through, leaving Ok false.
    if (!decoded.Ok) {
        result.Error = decoded.Error;
        return result;
    }
    const TMonoBitmap& bitmap = decoded.Bitmap;
    QByteArray bytes;
    // Rows are rounded up to whole bytes: width 72 gives 9 bytes, and width 10 gives 2 bytes whose
    // last 6 bits stay clear.
    const int rowBytes = (bitmap.Width + 7) / 8;
    bytes.reserve(qsizetype(rowBytes) * bitmap.Height);
    for (int y = 0; y < bitmap.Height; ++y) {
        for (int byte = 0; byte < rowBytes; ++byte) {
            quint8 bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = byte * 8 + bit;
                // The leftmost pixel of each byte is its highest bit. Padding bits past the width
                // stay 0.
                if (x < bitmap.Width && bitmap.IsBlack(x, y))
                    bits |= quint8(0x80 >> bit);
            }
            bytes.append(char(bits));
        }
    }
    result.Ok = true;
    // Width and height use two-digit picture-message numbers: 72 × 14 gives "48" and "0e". toHex
    // writes the bits in lower case.
    result.Value = QStringLiteral("00") + PictureMessageNumber(bitmap.Width, 2) +
                   PictureMessageNumber(bitmap.Height, 2) + QStringLiteral("01") +
                   QString::fromLatin1(bytes.toHex());
    return result;
}

QString PictureTypeFor(const QString& contentType) {
    // Parameters after ";" are dropped and case is folded, so "Image/PNG; charset=x" gives "png".
    // Unknown or empty types give "bmp".
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    if (type == QLatin1String("image/gif"))
        return QStringLiteral("gif");
    if (type == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (type == QLatin1String("image/png"))
        return QStringLiteral("png");
    return QStringLiteral("bmp");
}

QString PictureChecksum(const QByteArray& picture) {
    // MD5 gives 16 bytes, so the key is always 32 upper-case hexadecimal digits.
    return QString::fromLatin1(
        QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex().toUpper());
}

bool IsScriptElementName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Script names are nearly always ASCII letters and digits.
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            continue;
        // Letters and digits outside ASCII are accepted as well. Only the exact names "." and ".."
        // are refused, so ".x" passes.
        if (!c.isLetterOrNumber() && u != u'_' && u != u'-' && u != u'.')
            return false;
    }
    return true;
}

qint64 RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    qint64 result = qint64(floor);
    // Flooring first makes negatives work: 2.5 gives 2, 3.5 gives 4, and -2.5 floors to -3, which
    // is odd (-3 % 2 is -1), so the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && (result % 2) != 0))
        ++result;
    return result;
}

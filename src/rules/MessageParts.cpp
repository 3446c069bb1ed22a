/*
 * Splits message text into SMS parts, which can be numbered with "k/n\r\n" prefixes, and pads each
 * part to the limit with fill texts. PartCount finds the number of parts by iterating, because the
 * prefix length depends on the count. SplitIntoParts cuts the text in MessageLength units through
 * AdvanceChars. ComposeStoredParts chains compression, the effective limit, Polish-letter
 * replacement, splitting and fill-up into the stored parts.
 */
#include "rules/MessageParts.h"

#include <algorithm>

namespace {

qsizetype Digits(qsizetype value) {
    qsizetype digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// Sum of the decimal lengths of 1 to n.
qsizetype DigitsUpTo(qsizetype n) {
    // DigitsUpTo(12) is 9 * 1 for 1..9 plus 3 * 2 for 10..12, giving 15.
    qsizetype total = 0;
    qsizetype digits = 1;
    for (qsizetype first = 1; first <= n; first *= 10, ++digits) {
        // When first * 10 would pass n, the band ends at n. Testing against n / 10 avoids
        // computing first * 10 past the band that holds n.
        const qsizetype last = first > n / 10 ? n : std::min(n, first * 10 - 1);
        total += (last - first + 1) * digits;
    }
    return total;
}

QString SenderTooLongError() {
    return QStringLiteral(
        "Pole nadawcy zajmuje cały limit znaków bramki - nie zostaje miejsca na treść SMSa!");
}

QString NumberingTooLongError() {
    return QStringLiteral(
        "Limit znaków bramki jest za mały na numerowane części SMSa - wyłącz numerowanie!");
}

}  // namespace

QString PartPrefix(qsizetype part, qsizetype count) {
    return QString::number(part) + u'/' + QString::number(count) + QLatin1String("\r\n");
}

qsizetype PartPrefixLength(qsizetype part, qsizetype count) {
    // "12/15\r\n" is 2 + 1 + 2 + 2 = 7 characters.
    return Digits(part) + 1 + Digits(count) + 2;
}

qsizetype PrefixesLength(qsizetype count) {
    if (count <= 0)
        return 0;
    // Each prefix k/count\r\n takes digits(k) plus the slash, count's digits and CRLF. For count
    // 12 that is 15 + 12 * 5 = 75.
    return DigitsUpTo(count) + count * (Digits(count) + 3);
}

TPartCount PartCount(qsizetype textLength, qsizetype senderLength, bool numbering, int limit) {
    const qsizetype text = std::max<qsizetype>(textLength, 0);
    const qsizetype sender = std::max<qsizetype>(senderLength, 0);
    // With no limit, or a text that fits one SMS together with its sender, the default result is
    // returned without iterating.
    if (limit <= 0 || text + sender <= limit)
        return {};
    const qsizetype capacity = limit - sender;
    if (capacity <= 0)
        return {0, SenderTooLongError()};
    // The estimates rise monotonically to the least count whose parts hold the text and their
    // own prefixes; that count always leaves every part room for text. When there is no such
    // count the estimates would grow without end: they stop once the last part's prefix alone
    // fills a part, because prefixes only get longer as the count grows.
    qsizetype estimate = text / limit;
    // Trace: text 320, limit 160, no sender, numbering on. The estimate starts at 2; the total is
    // 330, giving 3 parts. With estimate 3 the total is 320 + 15 = 335, which is still 3 parts, so
    // 3 is returned.
    for (;;) {
        // The loop stops here, because a last-part prefix that fills the whole capacity only grows
        // with the count.
        if (numbering && estimate >= 1 && PartPrefixLength(estimate, estimate) >= capacity)
            return {0, NumberingTooLongError()};
        const qsizetype total = text + (numbering ? PrefixesLength(estimate) : 0);
        const qsizetype count = std::max<qsizetype>(1, (total + capacity - 1) / capacity);
        if (count == estimate)
            return {count, QString()};
        estimate = count;
    }
}

TSplitResult SplitIntoParts(const QString& text, qsizetype senderLength, bool numbering,
                            int limit) {
    TSplitResult result;
    senderLength = std::max<qsizetype>(senderLength, 0);
    const qsizetype length = MessageLength(text);
    const TPartCount count = PartCount(length, senderLength, numbering, limit);
    if (!count.Ok()) {
        result.Error = count.Error;
        return result;
    }
    const qsizetype n = count.Count;
    const bool prefixed = numbering && n > 1;
    qsizetype position = 0;
    for (qsizetype k = 1; k <= n; ++k) {
        const QString prefix = prefixed ? PartPrefix(k, n) : QString();
        // Each part takes limit minus sender minus its own prefix; with no limit, the single part
        // takes the whole text.
        const qsizetype chunk = limit >= 1 ? limit - senderLength - MessageLength(prefix) : length;
        const qsizetype next = AdvanceChars(text, position, chunk);
        result.Parts << prefix + text.mid(position, next - position);
        position = next;
    }
    return result;
}

QString FillUpPart(const QString& part, qsizetype senderLength, int limit, QString fill,
                   QString end) {
    // An end text without a fill pads with spaces, and a fill without an end text ends with the
    // fill.
    if (!end.isEmpty() && fill.isEmpty())
        fill = QStringLiteral(" ");
    if (end.isEmpty())
        end = fill;
    if (fill.isEmpty() || limit <= 0)
        return part;
    const qsizetype room = limit - std::max<qsizetype>(senderLength, 0) - MessageLength(part);
    if (room <= 0)
        return part;
    // Only the first character of the fill text is repeated.
    const QString fillChar = LeftChars(fill, 1);
    const qsizetype endLength = MessageLength(end);
    const bool endFits = endLength <= room;
    QString out = part;
    // With room 10 and end "END", 7 fill characters and then "END" are added. With room 2, only 2
    // fill characters are added and the end text is left out.
    out += fillChar.repeated(endFits ? room - endLength : room);
    if (endFits)
        out += end;
    return out;
}

TStoredParts ComposeStoredParts(const TGatewayLimits& gateway, const TMessageOptions& message,
                                const QString& storedSender, QChar decimalSeparator) {
    TStoredParts result;
    QString text =
        message.Compression ? CompressText(message.Text, decimalSeparator) : message.Text;
    const TLimitResult limit =
        EffectiveLimit(gateway, message.Flash, message.Unicode, message.Sender, message.Text);
    if (!limit.Ok()) {
        result.Error = limit.Error;
        return result;
    }
    result.Limit = limit.Limit;
    const qsizetype sender = CountedSenderLength(gateway, storedSender);
    // Compression first: it capitalises only ASCII letters, so a replaced Polish letter after
    // a space would otherwise be capitalised where the typed one is not.
    if (!KeepsPolishLetters(gateway, message.Unicode))
        text = ReplacePolishLetters(text);
    TSplitResult split = SplitIntoParts(text, sender, message.Numbering, limit.Limit);
    if (!split.Ok()) {
        result.Error = split.Error;
        return result;
    }
    const TFillTexts fill = FillTexts(gateway, message.FillUp, message.Flash);
    for (const QString& part : split.Parts)
        result.Parts << FillUpPart(part, sender, limit.Limit, fill.Fill, fill.End);
    return result;
}

/*
 * Reads the gateway values that govern message size into TGatewayLimits and derives from them the
 * effective limit, the stored sender, the fill texts and an estimate of billed SMS. Integer values
 * stay text until they are used. They are parsed with StrToIntOrZero, and a conversion failure
 * becomes an error message naming the value rather than an exception. EffectiveLimit starts from
 * Limit and lowers it, through LowerBy, only for the options that apply to the message.
 */
#include "rules/GatewayLimits.h"

#include <algorithm>
#include <optional>

#include "rules/MessageText.h"
#include "xml/XmlNode.h"

namespace {

std::optional<int> ReadInt(const QString& text) {
    // Only EConvertError is turned into nullopt; other exceptions propagate.
    try {
        return StrToIntOrZero(text);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

QString BadValueError(const QString& name, const QString& text) {
    return QStringLiteral(
               "Nieprawidłowa wartość \"%1\" w definicji bramki: \"%2\". "
               "SMS nie może zostać zapisany.")
        .arg(name, text);
}

// Lowers the limit by an optional value; false (with the error set) when it is not a number.
bool LowerBy(TLimitResult& result, const QString& name, const QString& text) {
    const std::optional<int> value = ReadInt(text);
    if (!value) {
        result.Error = BadValueError(name, text);
        result.Limit = 0;
        return false;
    }
    // The value can only lower the limit: a FlashLimit of 200 with Limit 160 leaves 160.
    result.Limit = std::min(result.Limit, *value);
    return true;
}

// Ceiling of a / b for b > 0, also for negative a.
qint64 CeilDiv(qint64 a, qint64 b) {
    // CeilDiv(7, 3) is (7 + 2) / 3 = 3, and CeilDiv(-7, 3) is -(7 / 3) = -2, which is the ceiling
    // of -2.33.
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

}  // namespace

TGatewayLimits ReadGatewayLimits(const TGatewayValueReader& value,
                                 const TGatewayElementReader& element) {
    TGatewayLimits g;
    g.Limit = value(QStringLiteral("Limit"));
    g.FlashLimit = value(QStringLiteral("FlashLimit"));
    g.UnicodeLimit = value(QStringLiteral("UnicodeLimit"));
    g.LimitZNadawca = value(QStringLiteral("LimitZNadawca"));
    // An empty element reader, or a null node, leaves ZnakiLimitu empty.
    if (const TxdataNode* list = element ? element(QStringLiteral("ZnakiLimitu")) : nullptr) {
        for (const auto& entry : list->Children())
            g.ZnakiLimitu.push_back({entry->GetValue(QStringLiteral("Jaki")),
                                     entry->GetValue(QStringLiteral("Limit"))});
    }
    g.NieLiczNadawcy = FlagToBool(value(QStringLiteral("NieLiczNadawcy")));
    g.DlPolaNadawcy = value(QStringLiteral("DlPolaNadawcy"));
    g.PolskieZnaki = FlagToBool(value(QStringLiteral("PolskieZnaki")));
    g.ZnakUzupelniania = value(QStringLiteral("ZnakUzupelniania"));
    g.ZnakKonca = value(QStringLiteral("ZnakKonca"));
    g.ZnakUzupelnianiaFlash = value(QStringLiteral("ZnakUzupelnianiaFlash"));
    g.ZnakKoncaFlash = value(QStringLiteral("ZnakKoncaFlash"));
    g.RzeczywistaIloscSMS = value(QStringLiteral("RzeczywistaIloscSMS"));
    g.PoleUnicode = FlagToBool(value(QStringLiteral("PoleUnicode")));
    g.UnicodeWykluczaPoleNadawcy = FlagToBool(value(QStringLiteral("UnicodeWykluczaPoleNadawcy")));
    return g;
}

TLimitResult EffectiveLimit(const TGatewayLimits& gateway, bool flash, bool unicode,
                            const QString& senderText, const QString& rawText) {
    TLimitResult result;
    const std::optional<int> limit = ReadInt(gateway.Limit);
    // Limit is the one value that is always parsed; when it is broken, no optional value is looked
    // at.
    if (!limit) {
        result.Error = BadValueError(QStringLiteral("Limit"), gateway.Limit);
        return result;
    }
    result.Limit = *limit;
    // Optional values are read only when they apply, so a broken one that does not apply to
    // this message does no harm.
    if (flash && !gateway.FlashLimit.isEmpty() &&
        !LowerBy(result, QStringLiteral("FlashLimit"), gateway.FlashLimit))
        return result;
    if (unicode && !gateway.UnicodeLimit.isEmpty() &&
        !LowerBy(result, QStringLiteral("UnicodeLimit"), gateway.UnicodeLimit))
        return result;
    if (!senderText.isEmpty() && !gateway.LimitZNadawca.isEmpty() &&
        !LowerBy(result, QStringLiteral("LimitZNadawca"), gateway.LimitZNadawca))
        return result;
    // Every matching entry lowers the limit in turn, and entries with empty text are ignored. The
    // order decides only which broken entry is reported.
    for (const TLimitChars& entry : gateway.ZnakiLimitu) {
        if (entry.Jaki.isEmpty() || !rawText.contains(entry.Jaki))
            continue;
        if (!LowerBy(result, QStringLiteral("ZnakiLimitu/Limit"), entry.Limit))
            return result;
    }
    return result;
}

QString StoredSender(const TGatewayLimits& gateway, const QString& senderText, bool unicode) {
    // The sender is dropped only when all three conditions hold.
    if (unicode && gateway.PoleUnicode && gateway.UnicodeWykluczaPoleNadawcy)
        return QString();
    // A DlPolaNadawcy that is unreadable, or 0 or less, means no cut.
    const int maxLength = ReadInt(gateway.DlPolaNadawcy).value_or(0);
    if (maxLength > 0 && MessageLength(senderText) > maxLength)
        return LeftChars(senderText, maxLength);
    return senderText;
}

qsizetype CountedSenderLength(const TGatewayLimits& gateway, const QString& sender) {
    return gateway.NieLiczNadawcy ? 0 : MessageLength(sender);
}

bool KeepsPolishLetters(const TGatewayLimits& gateway, bool unicode) {
    return gateway.PolskieZnaki && unicode;
}

TFillTexts FillTexts(const TGatewayLimits& gateway, bool fillUp, bool flash) {
    if (!fillUp)
        return {};
    if (flash)
        return {gateway.ZnakUzupelnianiaFlash, gateway.ZnakKoncaFlash};
    return {gateway.ZnakUzupelniania, gateway.ZnakKonca};
}

qsizetype RealSmsCount(const TGatewayLimits& gateway, qsizetype partCount, bool numbering,
                       const QString& rawText) {
    // "Typowa" bills one SMS per part. Any value other than the two known ones gives no estimate.
    if (gateway.RzeczywistaIloscSMS == QLatin1String("Typowa"))
        return partCount;
    if (gateway.RzeczywistaIloscSMS != QLatin1String("MiastoPlusa"))
        return -1;
    // A numbered message of several parts gets no estimate.
    if (numbering && partCount > 1)
        return -1;
    // Worked example: 3 parts, Limit 160, trimmed text of 350 characters. r = 10, d = 350 - 2 *
    // 160 = 30, and CeilDiv(30, 132) = 1, so the result is 11.
    qint64 r = partCount > 1 ? 5 * (partCount - 1) : 0;
    const qint64 rawLimit = ReadInt(gateway.Limit).value_or(0);
    if (rawLimit <= 0)
        return r;
    // Length without leading and trailing characters at or below the space character.
    qsizetype begin = 0;
    qsizetype end = rawText.size();
    while (begin < end && rawText[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && rawText[end - 1].unicode() <= u' ')
        --end;
    const qint64 t = MessageLength(QStringView(rawText).mid(begin, end - begin));
    qint64 d = t - (std::max<qint64>(partCount, 1) - 1) * rawLimit;
    // A text that exactly fills its earlier parts counts the last part as full. With t 320 and 2
    // parts, d becomes 160 and adds 2.
    if (d == 0 && t != 0)
        d = rawLimit;
    r += CeilDiv(d, 132);
    // An empty text with one part gives 0 and is reported as 1.
    return r == 0 ? 1 : r;
}

/*
 * Computes the compose window's counters: SMS parts, remaining characters, billed SMS, the
 * progress bar and, in edit mode, the text cut to fit. It takes the effective limit and the part
 * count from GatewayLimits and MessageParts. The derived values are compared with those remembered
 * under fixed names in the window's state tree, and the status texts are filled only when
 * something differs. A call without a gateway clears that memory, so the next call with a gateway
 * always refreshes.
 */
#include "rules/Counters.h"

#include <algorithm>
#include <array>
#include <climits>

#include "xml/XmlNode.h"

namespace {

// The remembered inputs, under the names the window's state tree keeps them. The real SMS
// count is remembered too: it also depends on gateway values and on the raw text, which the
// other values do not cover.
enum TMemo { DoWielu, Limit, NieLicz, DlTresci, DlNadawcy, Numeruj, Rzeczywiste, MemoCount };

// The order of the names must match TMemo and the memo array built in UpdateCounters.
QString MemoName(int memo) {
    static const std::array<QString, MemoCount> names = {
        QStringLiteral("OstatniDoWielu"),          QStringLiteral("OstatniLimit"),
        QStringLiteral("OstatniNieLiczNadawcy"),   QStringLiteral("OstatniaDlTresci"),
        QStringLiteral("OstatniaDlNadawcy"),       QStringLiteral("OstatniNumeruj"),
        QStringLiteral("OstatnieRzeczywisteSMSy"),
    };
    return names[memo];
}

// Products such as limit * n are computed in qint64 and may exceed int, so they are clamped before
// narrowing.
int ClampToInt(qint64 value) {
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

}  // namespace

TCounters UpdateCounters(const TCounterInput& input, TxdataNode& state) {
    TCounters out;
    // With many recipients the default result is returned: Changed is false and the state tree is
    // not touched.
    if (input.ManyRecipients)
        return out;
    if (!input.Gateway) {
        // Forget the last values, or a gateway chosen again would find them equal and leave
        // these texts standing.
        for (int memo = 0; memo < MemoCount; ++memo)
            state.SetValue(MemoName(memo), QString());
        out.Changed = true;
        out.SmsCount = QStringLiteral("Ilość SMS: 1");
        return out;
    }

    const TGatewayLimits& gateway = *input.Gateway;
    const TMessageOptions& message = input.Message;
    const TLimitResult limitResult =
        EffectiveLimit(gateway, message.Flash, message.Unicode, message.Sender, message.Text);
    // An unreadable gateway value gives limit 0, which PartCount treats as no limit; the error
    // reaches the user through Problem.
    const int limit = limitResult.Ok() ? limitResult.Limit : 0;
    const bool notCounted = gateway.NieLiczNadawcy;
    const qsizetype senderLength = MessageLength(message.Sender);

    QString raw = message.Text;
    if (input.EditMode && limit > 0) {
        // With limit 160 and an 11-character sender that counts, the box takes 149 characters.
        const qsizetype maxLength = notCounted ? limit : limit - senderLength;
        // A sender that uses up the whole limit leaves the box unlimited rather than empty;
        // storing refuses such a message anyway.
        if (maxLength > 0) {
            out.MaxTextLength = maxLength;
            if (MessageLength(raw) > maxLength) {
                raw = LeftChars(raw, maxLength);
                out.TextCut = true;
                out.CutText = raw;
            }
        }
    }
    // The length is measured after compressing the possibly cut text. The input text itself is not
    // changed; CutText carries the cut version.
    const qsizetype length =
        MessageLength(message.Compression ? CompressText(raw, input.DecimalSeparator) : raw);

    const TPartCount parts =
        PartCount(length, notCounted ? 0 : senderLength, message.Numbering, limit);
    const qsizetype real =
        parts.Ok() ? RealSmsCount(gateway, parts.Count, message.Numbering, raw) : -1;
    out.Problem = !limitResult.Ok() ? limitResult.Error : parts.Error;

    // The DoWielu slot always stores false, because calls with many recipients return earlier.
    const std::array<QString, MemoCount> memo = {
        BoolToFlag(false),       QString::number(limit),        BoolToFlag(notCounted),
        QString::number(length), QString::number(senderLength), BoolToFlag(message.Numbering),
        QString::number(real),
    };
    bool same = true;
    // A single differing value makes all of them be rewritten below.
    for (int i = 0; i < MemoCount && same; ++i)
        same = state.GetValue(MemoName(i)) == memo[i];
    if (same)
        return out;
    for (int i = 0; i < MemoCount; ++i)
        state.SetValue(MemoName(i), memo[i]);

    out.Changed = true;
    out.HasGatewayCounters = true;
    out.RealSms = real < 0 ? QStringLiteral("Rzeczywiste SMSy: brak danych")
                           : QStringLiteral("Rzeczywiste SMSy: ") + QString::number(real);
    if (!parts.Ok()) {
        out.SmsCount = QStringLiteral("Ilość SMS: -");
        out.Remaining = QStringLiteral("Pozostało znaków: 0");
        out.ProgressMaximum = std::max(limit, 1);
        return out;
    }

    const qint64 n = parts.Count;
    const bool prefixed = message.Numbering && n > 1;
    const qint64 prefixes = prefixed ? PrefixesLength(n) : 0;
    // Worked example: limit 160, n 2, a counted 10-character sender, length 250, numbering on. The
    // prefixes take 10 characters ("1/2\r\n" and "2/2\r\n"), so remaining is 320 - 20 - 250 - 10 =
    // 40.
    const qint64 remaining =
        (notCounted ? limit * n - length : limit * n - n * senderLength - length) - prefixes;
    // The bar's maximum is one part less the last part's prefix: for n 2 that is 160 - 6 = 154.
    const qint64 maximum = prefixed ? limit - PartPrefixLength(n, n) : limit;
    out.SmsCount = QStringLiteral("Ilość SMS: ") + QString::number(n);
    out.Remaining = limit < 1 ? QStringLiteral("Pozostało znaków: duuuużooo")
                              : QStringLiteral("Pozostało znaków: ") + QString::number(remaining);
    out.ProgressMaximum = std::max(ClampToInt(maximum), 1);
    // The position is clamped into 0..maximum, so an overfull text shows an empty bar rather than
    // a negative one.
    out.ProgressPosition = ClampToInt(std::clamp<qint64>(remaining, 0, out.ProgressMaximum));
    return out;
}

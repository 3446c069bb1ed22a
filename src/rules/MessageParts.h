#pragma once

#include <QString>
#include <QStringList>

#include "rules/GatewayLimits.h"
#include "rules/MessageText.h"

// A limit of 0 or less means "no limit" throughout. Lengths are characters as MessageLength
// counts them; the sender length is the counted one (CountedSenderLength).

// "k/n" and CR LF, the text that starts part k of n when parts are numbered.
QString PartPrefix(qsizetype part, qsizetype count);
qsizetype PartPrefixLength(qsizetype part, qsizetype count);
// Sum of the prefix lengths of parts 1 to n of n.
qsizetype PrefixesLength(qsizetype count);

struct TPartCount {
    qsizetype Count = 1;
    // Empty, or why the message cannot be cut into parts that fit the limit; Count is then 0.
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};

// The number of SMS a text makes: the least n for which n parts of limit - sender characters,
// less their prefixes when numbered, hold the whole text. Refuses (instead of growing without
// end) when the sender leaves no room for text, or when numbered parts cannot carry any text.
TPartCount PartCount(qsizetype textLength, qsizetype senderLength, bool numbering, int limit);

struct TSplitResult {
    QStringList Parts;
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};

// Cuts the prepared text into PartCount parts, each starting with its prefix when numbered.
// Every part plus the sender fits the limit, and the parts together hold the whole text.
TSplitResult SplitIntoParts(const QString& text, qsizetype senderLength, bool numbering, int limit);

// Fills a part up to the limit with the first character of `fill` and closes it with `end`
// (a space fills when only `end` is given; `fill` closes when `end` is empty). The result never
// exceeds the limit: an end text that does not fit is left out and the room filled instead.
QString FillUpPart(const QString& part, qsizetype senderLength, int limit, QString fill,
                   QString end);

// The message as typed in the compose window.
struct TMessageOptions {
    QString Text;    // line breaks as CR LF (ToMessageText)
    QString Sender;  // the sender field as typed
    bool Numbering = false;
    bool FillUp = false;
    bool Compression = false;
    bool Flash = false;
    bool Unicode = false;
};

struct TStoredParts {
    // The "Tresc" of each part in order, prefixed, with Polish letters replaced where the
    // gateway needs it, and filled up.
    QStringList Parts;
    int Limit = 0;
    // Empty, or the refusal to show the user; nothing is to be stored then.
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};

// The texts of the queue records of one addressee. `storedSender` is the addressee's sender as
// stored (StoredSender); the limit still follows the sender field as typed.
TStoredParts ComposeStoredParts(const TGatewayLimits& gateway, const TMessageOptions& message,
                                const QString& storedSender,
                                QChar decimalSeparator = LocaleDecimalSeparator());

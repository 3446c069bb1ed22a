#pragma once

#include <functional>
#include <vector>

#include <QString>

class TxdataNode;

// One entry of "ZnakiLimitu": a text that, when the message contains it, lowers the limit.
struct TLimitChars {
    QString Jaki;
    QString Limit;  // integer text as the gateway carries it
};

// The values of a gateway (read through its active configuration) that decide how a message is
// measured, cut and filled. Integer values keep their text so that a value that is not a number
// can be told apart from an empty one.
struct TGatewayLimits {
    QString Limit;
    QString FlashLimit;
    QString UnicodeLimit;
    QString LimitZNadawca;
    std::vector<TLimitChars> ZnakiLimitu;
    bool NieLiczNadawcy = false;
    QString DlPolaNadawcy;
    bool PolskieZnaki = false;
    QString ZnakUzupelniania;
    QString ZnakKonca;
    QString ZnakUzupelnianiaFlash;
    QString ZnakKoncaFlash;
    QString RzeczywistaIloscSMS;
    bool PoleUnicode = false;
    bool UnicodeWykluczaPoleNadawcy = false;
};

// Plug-ins for the catalogue's value and element lookups of one gateway entry.
using TGatewayValueReader = std::function<QString(const QString& name)>;
using TGatewayElementReader = std::function<const TxdataNode*(const QString& name)>;

// Fills the limits from a gateway's values; `element` is asked for "ZnakiLimitu" only and may
// return null.
TGatewayLimits ReadGatewayLimits(const TGatewayValueReader& value,
                                 const TGatewayElementReader& element);

struct TLimitResult {
    // Characters per SMS; 0 or less means no limit.
    int Limit = 0;
    // Empty, or why the limit could not be read (a gateway value that is not a number).
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};

// The limit a message meets at the gateway: "Limit", lowered by "FlashLimit" (flash),
// "UnicodeLimit" (Unicode), "LimitZNadawca" (a sender text is typed) and every "ZnakiLimitu"
// entry whose text occurs in the raw message text. On an unreadable value Limit is 0.
TLimitResult EffectiveLimit(const TGatewayLimits& gateway, bool flash, bool unicode,
                            const QString& senderText, const QString& rawText);

// The sender as stored with a message: cut to "DlPolaNadawcy" when that is positive, empty when
// the gateway's Unicode option excludes the sender and Unicode is on.
QString StoredSender(const TGatewayLimits& gateway, const QString& senderText, bool unicode);

// Characters of the SMS the sender uses up: 0 with "NieLiczNadawcy", else its length.
qsizetype CountedSenderLength(const TGatewayLimits& gateway, const QString& sender);

// Whether the stored text keeps its Polish letters (the gateway carries them in Unicode).
bool KeepsPolishLetters(const TGatewayLimits& gateway, bool unicode);

// Fill character and end text of the fill-up; both empty when fill-up is off.
struct TFillTexts {
    QString Fill;
    QString End;
};
TFillTexts FillTexts(const TGatewayLimits& gateway, bool fillUp, bool flash);

// The SMS the operator really bills for a message of `partCount` parts, by the gateway's
// "RzeczywistaIloscSMS" ("Typowa" or "MiastoPlusa"); -1 means no estimate.
qsizetype RealSmsCount(const TGatewayLimits& gateway, qsizetype partCount, bool numbering,
                       const QString& rawText);

#pragma once

#include <QString>

#include "rules/GatewayLimits.h"
#include "rules/MessageParts.h"
#include "rules/MessageText.h"

class TxdataNode;

// What the compose window's counters are computed from.
struct TCounterInput {
    const TGatewayLimits* Gateway = nullptr;  // null: no gateway chosen
    // Text, Sender, Numbering, Compression, Flash and Unicode are used.
    TMessageOptions Message;
    bool ManyRecipients = false;  // "Wyślij do wielu"
    bool EditMode = false;        // the window edits a queue record
    QChar DecimalSeparator = LocaleDecimalSeparator();
};

// What the counters show. The status bars and the progress bar are set only when Changed;
// the edit-mode fields are valid on every call.
struct TCounters {
    bool Changed = false;
    QString SmsCount;   // first status bar, panel 0
    QString Remaining;  // first status bar, panel 1
    // Only with a gateway: the second status bar's panel 1 and the progress bar.
    bool HasGatewayCounters = false;
    QString RealSms;
    int ProgressMaximum = 1;   // at least 1
    int ProgressPosition = 0;  // within 0..ProgressMaximum
    // Empty, or why the message cannot be stored as it stands (shown as a hint; storing
    // refuses with the same text).
    QString Problem;

    // Edit mode: the most characters the message box accepts (0 = no maximum), and the box's
    // text cut to it when it was longer.
    qsizetype MaxTextLength = 0;
    bool TextCut = false;
    QString CutText;
};

// Recomputes the counters. `state` is the window's private state tree: the inputs of the last
// computation are remembered there, and a call with the same inputs leaves Changed false.
TCounters UpdateCounters(const TCounterInput& input, TxdataNode& state);

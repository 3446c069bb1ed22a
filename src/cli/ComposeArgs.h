#pragma once

#include <QList>
#include <QString>

#include "cli/CliCommand.h"

class TCliProfile;
class TxdataNode;

// What "queue add" and "split" share: the compose window's options and the checks it makes
// before a message can be stored for a gateway.

// The message text as the compose window's text box would hold it (CR LF line breaks), from
// --tresc or a UTF-8 --tresc-file; an error text when the file cannot be read or is not UTF-8.
QString ComposeText(const TCliArgs& args, QString* error);

// The gateway named by --bramka, made ready as the compose window makes it when it is chosen
// and the sender and additional fields are filled (the named configuration those choices pick);
// refused, with the reason printed, when the window would not offer it or not offer a field or
// kind of message the options ask for. Timing options count only for storing.
TxdataNode* ComposeGateway(TCliContext& cli, TCliProfile& profile, const TCliArgs& args,
                           bool forStoring);

#pragma once

#include <QString>

#include "rules/GatewayLimits.h"
#include "rules/MessageParts.h"

// Why the text will not reach the recipient exactly as typed, named by its first character that
// will not: a character the gateway's character set (windows-1250) has no form for and that is
// sent as "?", a Polish letter the gateway gets without its accent, or a character that forces
// the gateway into Unicode with its lower limit ("ZnakiLimitu"). Empty when nothing is lost.
QString CharacterHint(const TGatewayLimits& gateway, const TMessageOptions& message);

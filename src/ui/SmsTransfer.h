#pragma once

#include "messages/SmsFileFormat.h"

class QWidget;
class TProfileContext;
class TxdataNode;

// The export and import commands of the queue list's menu and of the archive window's menus:
// the refusal during a send run, the questions, the file dialog in the profile's directory, and
// then the core's file forms on root (the queue "SMSy" or the archive "Wyslane").

// Writes every message under root to a file the user chooses. Nothing happens for an empty root.
void ExportMessagesWithDialog(QWidget* parent, TProfileContext& context, const TxdataNode& root,
                              TSmsFileFormat format, bool sendRunActive);

// Appends the messages of a file the user chooses to root; gives how many were appended (also
// after an import that stopped at a bad line), 0 when refused or cancelled.
int ImportMessagesWithDialog(QWidget* parent, TProfileContext& context, TxdataNode& root,
                             TSmsFileFormat format, bool sendRunActive);

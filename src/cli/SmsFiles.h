#pragma once

#include <optional>

#include <QString>

#include "cli/CliCommand.h"
#include "messages/SmsExport.h"

class TCliProfile;
class TxdataNode;

// A value on one tab-separated line: "\" as "\\", every line break as "\n", a tab as "\t".
QString ListField(const QString& value);

// "kcsv" or "tsv"; anything else is a usage error (printed).
std::optional<TSmsFileFormat> FormatArgument(TCliContext& cli, const QString& text);

// Writes the tree (the queue or the archive) to FILE in the format; a tree without records
// writes no file and says so with emptyText.
int ExportSmsTree(TCliContext& cli, TCliProfile& profile, const TxdataNode& root,
                  TSmsFileFormat format, const QString& file, const QString& emptyText);
// Appends the records of FILE to the tree. Those of the lines before a bad one stay, as in the
// program. A successful import is reported with the number of messages it added; the reason of
// a failure has been shown by the core already. A kCSV import is refused during a send run.
TSmsFileResult ImportSmsTree(TCliContext& cli, TxdataNode& root, TSmsFileFormat format,
                             const QString& file, bool sendRunActive = false);

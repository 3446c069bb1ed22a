#pragma once

#include <optional>

#include <QString>

#include "cli/CliCommand.h"
#include "messages/SmsExport.h"

// A value on one tab-separated line: "\" as "\\", every line break as "\n", a tab as "\t".
QString ListField(const QString& value);

// The two lists the export and import commands work on.
enum class TSmsList { Queue, Archive };

// "queue export" and "archive export": FORMAT ("kcsv" or "tsv") and FILE. A list without
// records writes no file and says so.
int ExportSmsCommand(TCliContext& cli, const TCliArgs& args, TSmsList list);
// "queue import" and "archive import": appends the records of FILE to the list. Those of the
// lines before a bad one stay, as in the program. A successful import is reported with the
// number of messages it added; the reason of a failure has been shown by the core already. A
// kCSV import is refused during a send run.
int ImportSmsCommand(TCliContext& cli, const TCliArgs& args, TSmsList list);

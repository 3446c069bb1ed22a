#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include "messages/SmsFileFormat.h"

class TxdataNode;
class TKonfiguracja;

// The whole file as it is written: windows-1250, CR LF after every line, the header first.
// Fails only on a field name that cannot be carried (IsPortableFieldName).
TSmsFileResult SmsFileBytes(const TxdataNode& root, TSmsFileFormat format, QByteArray& bytes);

// Writes every message under root (the queue "SMSy" or the archive "Wyslane") to path, whole
// and atomically. An empty root writes nothing and succeeds with Written false.
TSmsFileResult ExportSmsFile(const TxdataNode& root, const QString& path, TSmsFileFormat format);

// The steps of the export command before the file is chosen. Returns false when the export
// stops here: kCSV during a send run (refused with a warning) or nothing to export. For the
// tab-separated form it then asks, while "TabTxtWarn" is "0", whether to keep warning that line
// breaks become spaces; "Nie" sets the key to "1". Either answer goes on.
bool BeginSmsExport(const TxdataNode& root, TSmsFileFormat format, TKonfiguracja& config,
                    bool sendRunActive);

// The whole export command for front ends that know the file up front: BeginSmsExport, then
// ExportSmsFile; a failure is also shown with MyWarning.
TSmsFileResult RunSmsExport(const TxdataNode& root, const QString& path, TSmsFileFormat format,
                            TKonfiguracja& config, bool sendRunActive);

// "Nie można eksportować SMSów w czasie wysyłania!"
QString SmsExportRefusedText();
// The question asked before a tab-separated export while "TabTxtWarn" is "0".
QString TabExportWarningText();

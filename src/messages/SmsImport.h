#pragma once

#include <QByteArray>
#include <QString>

#include "messages/SmsFileFormat.h"

class TxdataNode;

// Reads a whole kCSV or tab-separated file (bytes) and appends one "SMS" element per data line
// to root, fields in header order, as attributes or child elements by their column kind. The
// file is windows-1250, unless it starts with a UTF-8 byte-order mark or is valid UTF-8 holding
// more than ASCII: then its text is read as UTF-8 (percent escapes of kCSV stay windows-1250).
// A first line that names fields but marks none of them with its kind (a file without its
// header, whose first line is a message) is refused before anything is appended. A
// file without any line, a header without any field (when data lines follow), a header naming
// a field the data tree cannot hold, an empty data line or a line with fewer fields than the
// header ends the import with an error; the messages of the lines before stay appended, and
// Messages counts them.
TSmsFileResult ImportSmsBytes(TxdataNode& root, const QByteArray& bytes, TSmsFileFormat format);

// The same from a file; an unreadable file appends nothing.
TSmsFileResult ImportSmsFile(TxdataNode& root, const QString& path, TSmsFileFormat format);

// Returns false (after the warning) when a kCSV import is asked for during a send run.
bool BeginSmsImport(TSmsFileFormat format, bool sendRunActive);

// The whole import command for front ends that know the file up front: BeginSmsImport, then
// ImportSmsFile; a failure is also shown with MyWarning.
TSmsFileResult RunSmsImport(TxdataNode& root, const QString& path, TSmsFileFormat format,
                            bool sendRunActive);

// "Nie można importować SMSów w czasie wysyłania!"
QString SmsImportRefusedText();

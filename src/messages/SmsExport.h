#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

class TxdataNode;
class TKonfiguracja;

// The two file forms of the queue and the sent archive: kCSV, the program's own lossless form,
// and tab-separated text for spreadsheets, which loses line breaks inside values.
enum class TSmsFileFormat { KCsv, Tab };

// One field of the messages: its name and whether it is written back as an attribute ("A") or
// as a child element ("P").
struct TSmsColumn {
    QString Name;
    bool Attribute = false;
};

// The columns of all messages under root in message order: per message its attributes, then
// its child elements; a name (ASCII case ignored) keeps its first place and takes the kind of
// its last appearance.
std::vector<TSmsColumn> SmsColumns(const TxdataNode& root);

// True for a field name that both file forms carry and that the data tree writes and reads back
// as the same element or attribute name.
bool IsPortableFieldName(const QString& name);

// What an export or import did. Error is a Polish sentence ready to show the user.
struct TSmsFileResult {
    bool Ok = true;
    QString Error;
    // Messages written, or messages appended before the import ended (also after a failure).
    int Messages = 0;
    // Export: whether the file was written (an empty queue writes none).
    bool Written = false;
    // The operation was refused before it began (a send run is in progress).
    bool Refused = false;
};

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

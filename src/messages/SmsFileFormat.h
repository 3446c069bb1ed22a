#pragma once

// The file forms of the queue and the sent archive, and the small pieces that their export and
// import share.

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "xml/AsciiCase.h"

class TxdataNode;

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

// The broken bar that brackets kCSV entries: byte 0xA6 in windows-1250, U+00A6 in memory.
inline constexpr char kBrokenBar = '\xA6';
inline constexpr char16_t kBrokenBarChar = 0x00A6;

// Field names are matched like the data tree matches them: only ASCII letters fold.
inline QString FieldKey(const QString& name) {
    QString key = name;
    for (QChar& c : key)
        c = QChar(LowerAscii(c.unicode()));
    return key;
}

// The name part of a raw attribute entry ("name=\"value\"", or a bare name).
inline QString AttributeEntryName(const QString& entry) {
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? entry : entry.left(eq);
}

// The value part as the tree's attribute lookup reads it: blanks around it dropped, then one pair
// of enclosing quotes; entities are left as they stand.
inline QString AttributeEntryValue(const QString& entry) {
    const qsizetype eq = entry.indexOf(u'=');
    if (eq < 0)
        return QString();
    QStringView value = QStringView(entry).mid(eq + 1);
    while (!value.isEmpty() && value.front().unicode() <= 32)
        value = value.mid(1);
    while (!value.isEmpty() && value.back().unicode() <= 32)
        value.chop(1);
    if (value.size() > 1 && value.front() == u'"' && value.back() == u'"')
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

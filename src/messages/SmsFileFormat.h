#pragma once

// Small pieces that the SMS export and import share.

#include <QByteArray>
#include <QString>
#include <QStringView>

// The broken bar that brackets kCSV entries: byte 0xA6 in windows-1250, U+00A6 in memory.
inline constexpr char kBrokenBar = '\xA6';
inline constexpr char16_t kBrokenBarChar = 0x00A6;

// Field names are matched like the data tree matches them: only ASCII letters fold.
inline QString FieldKey(const QString& name) {
    QString key = name;
    for (QChar& c : key) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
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

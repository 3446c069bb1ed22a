#pragma once

// What the node, the parser, the writer and the file forms of the XML tree share; not for use
// outside this folder.

#include <cstddef>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "xml/AsciiCase.h"

namespace TxdataDetail {

inline constexpr int kCodeNotClosed = 1001;
inline constexpr int kCodeNotOpened = 1002;
inline constexpr int kCodeTagExpected = 1003;
// A comment, declaration, processing instruction or tag still open at the end of the text.
inline constexpr int kCodeUnterminated = 1004;
inline constexpr int kCodeTooDeep = 1005;

inline constexpr char kPlainDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n";
inline constexpr char kEncryptedDeclaration[] = "<?xml version=\"1.0\" ?>\r\n";

// Element and attribute names match without regard to ASCII case.
inline bool SameName(QStringView a, QStringView b) {
    return SameAsciiCaseless(a, b);
}

// A hash of a name that ignores ASCII case, as SameName does.
inline size_t FoldedNameHash(QStringView name) {
    size_t hash = 1469598103934665603ULL;
    for (const QChar c : name) {
        hash ^= LowerAscii(c.unicode());
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Lists shorter than this are searched from the front.
inline constexpr size_t kIndexedChildren = 32;

// Position of a character, or -1: for the short names and paths of lookups a plain loop beats
// the library's general search.
inline qsizetype IndexOfChar(QStringView text, char16_t c) {
    const char16_t* data = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (data[i] == c)
            return i;
    }
    return -1;
}

inline qsizetype LastIndexOfChar(QStringView text, char16_t c) {
    const char16_t* data = text.utf16();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (data[i] == c)
            return i;
    }
    return -1;
}

// Whether an attribute entry already reads name="escapedValue", as SetAttribute writes it.
inline bool EntryIs(QStringView entry, QStringView name, QStringView escapedValue) {
    return entry.size() == name.size() + escapedValue.size() + 3 && entry.startsWith(name) &&
           entry[name.size()] == u'=' && entry[name.size() + 1] == u'"' && entry.back() == u'"' &&
           entry.mid(name.size() + 2, escapedValue.size()) == escapedValue;
}

// Trims characters up to code 32 at both ends, as the program's files expect.
inline QStringView TrimControls(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// The RC4 key of a passphrase: the SHA-1 digest of its windows-1250 bytes.
QByteArray PassphraseKey(const QString& passphrase);

}  // namespace TxdataDetail

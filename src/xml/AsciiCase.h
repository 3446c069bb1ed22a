#pragma once

#include <QChar>
#include <QStringView>

// Names in the program's files (elements, attributes, gateway and operator identifiers) compare
// without regard to the case of ASCII letters only; every other character must match exactly.

inline char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline char16_t UpperAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// Lookups call this for every name they pass, and most names differ in length, so that test
// comes first.
inline bool SameAsciiCaseless(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (pa[i] != pb[i] && LowerAscii(pa[i]) != LowerAscii(pb[i]))
            return false;
    }
    return true;
}

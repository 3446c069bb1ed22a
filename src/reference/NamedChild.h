#pragma once

#include <QString>

#include "xml/TxdataNode.h"

// Identifiers (country codes, prefixes, operators, gateways, account keys) name elements. They
// are matched like every element name, without regard to ASCII case, but literally: unlike
// FindChild, a name is never trimmed and ":2" never means "the second child", since the text
// comes from users and files.
inline bool SameIdentifier(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The first child named by the identifier, or none (also for an empty identifier).
inline TxdataNode* NamedChild(const TxdataNode* parent, const QString& name) {
    if (!parent || name.isEmpty())
        return nullptr;
    return parent->ChildNamed(name);
}

inline TxdataNode* GetOrAddNamedChild(TxdataNode* parent, const QString& name) {
    if (TxdataNode* found = NamedChild(parent, name))
        return found;
    return parent->AddChild(name);
}

#pragma once

#include <QString>

#include "xml/AsciiCase.h"
#include "xml/XmlNode.h"

// Identifiers (country codes, prefixes, operators, gateways, account keys) name elements. They
// are matched like every element name, without regard to ASCII case, but literally: unlike
// FindChild, a name is never trimmed and ":2" never means "the second child", since the text
// comes from users and files.
inline bool SameIdentifier(const QString& a, const QString& b) {
    return SameAsciiCaseless(a, b);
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

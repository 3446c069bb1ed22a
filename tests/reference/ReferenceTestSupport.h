#pragma once

#include <memory>
#include <ostream>

#include <QString>

#include "xml/XmlNode.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// A tree parsed from text in memory (Polish letters allowed).
inline std::unique_ptr<TxdataNode> Tree(const QString& xml) {
    auto node = TxdataNode::Create();
    node->LoadFromString(xml);
    return node;
}

inline std::unique_ptr<TxdataNode> Tree(const char* xml) {
    return Tree(QString::fromUtf8(xml));
}

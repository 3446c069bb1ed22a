// Feeds arbitrary bytes to the XML parser, then exercises what the program does with a tree
// read from a file: path lookups, serialising, copying and reparsing.
#include <cstddef>
#include <cstdint>

#include "xml/XmlNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    auto root = TxdataNode::Create();
    try {
        root->LoadFromText(text);
    } catch (const ExmlParseException&) {
    }
    for (const char* path : {"a", ":1/b", "SMS[Kraj=48]/Tresc", "../x", "./y", "a/b/c"}) {
        (void)root->GetValue(QString::fromLatin1(path));
    }
    const QByteArray bytes = root->AsBytes();
    auto again = TxdataNode::Create();
    try {
        again->LoadFromText(bytes);
        again->LoadFromString(root->AsText());
    } catch (const ExmlParseException&) {
    }
    if (root->ChildCount() > 0) {
        root->SetValue(QStringLiteral(":1/x[y=z]/w"), QStringLiteral("v\"<>"), true);
        root->SortChildren(QStringLiteral("x"), true, CompareAsText);
        root->Child(1)->Delete();
    }
    return 0;
}

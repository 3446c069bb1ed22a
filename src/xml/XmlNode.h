#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "xml/XmlErrors.h"

class TxdataNode;
struct TxdataChildIndex;

// What only some elements have, kept apart from the element so that the many plain ones stay
// small: attribute entries, mixed content and the name index of a long list of children.
struct TxdataExtras {
    TxdataExtras();
    ~TxdataExtras();
    bool Empty() const { return Spans.empty() && !Content && !ChildIndex; }

    // All attribute entries live in one string; Spans holds (start, length) pairs.
    QString AttrText;
    std::vector<qsizetype> Spans;
    // Text runs and child slots (one NUL character per slot) of an element that mixes text with
    // children; null for the rest, whose content is the value followed by their slots.
    std::unique_ptr<QString> Content;
    // For long lists of children (the recipients of the statistics, say), lookups by name go
    // through an index of the first child of every name. It is built by the first lookup and
    // kept while children are only added.
    std::unique_ptr<TxdataChildIndex> ChildIndex;
};

// The children of an element, in order. It holds what std::vector would in half the space: a
// document has as many of these as elements. The capacity is the size rounded up to a power of
// two, so it is not stored.
class TxdataChildList {
public:
    using value_type = std::unique_ptr<TxdataNode>;
    using const_iterator = const value_type*;

    TxdataChildList() = default;
    ~TxdataChildList() { clear(); }
    TxdataChildList(const TxdataChildList&) = delete;
    TxdataChildList& operator=(const TxdataChildList&) = delete;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const value_type& operator[](size_t i) const { return m_data[i]; }
    const value_type& front() const { return m_data[0]; }
    const value_type& back() const { return m_data[m_size - 1]; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }

private:
    friend class TxdataNode;
    value_type& at(size_t i) { return m_data[i]; }
    void push_back(value_type node);
    void erase(size_t index);
    // Destroys the children from the last to the first and frees the array.
    void clear();
    std::vector<value_type> take();

    value_type* m_data = nullptr;
    quint32 m_size = 0;
};

// Orders two key values for SortChildren: negative, zero or positive like strcmp.
using TxdataComparer = std::function<int(const QString&, const QString&)>;

// Ordinal comparison of UTF-16 code units.
int CompareAsText(const QString& a, const QString& b);
// Trimmed decimal integers; a non-number throws EConvertError.
int CompareAsInteger(const QString& a, const QString& b);
// Dates and times in the given formats; a value that does not convert counts as 0.
TxdataComparer CompareAsDate(const QString& dateFormat, const QString& timeFormat);

// One element of an XML document held in memory. A document is its root node; every file the
// program keeps is one such tree. The parser and writer speak the program's own forgiving
// dialect, and every path lookup matches names without regard to ASCII case.
class TxdataNode {
public:
    explicit TxdataNode(const QString& name = QString());
    ~TxdataNode();
    TxdataNode(const TxdataNode&) = delete;
    TxdataNode& operator=(const TxdataNode&) = delete;

    static std::unique_ptr<TxdataNode> Create(const QString& name = QString());

    const QString& Name() const { return m_name; }
    void SetName(const QString& name);
    // All text runs of this element in document order, entities as they stand in the file.
    const QString& Value() const { return m_value; }
    // Text runs and child slots (one NUL character per slot) in document order.
    QString Content() const;
    TxdataNode* Parent() const { return m_parent; }
    // Grows with every change of this node or of anything below it: names, text, attributes,
    // children added, taken out or reordered. Whoever keeps something worked out from a subtree
    // (an index, say) knows it is still right while the subtree's revision has not moved. A new
    // node has a revision no node had before, so one made where a freed one was is never taken
    // for it.
    quint64 Revision() const { return m_revision; }

    // Raw attribute entries as read from the start tag or written since ("name=\"value\"").
    QStringList Attributes() const;
    int AttributeCount() const {
        return m_extras ? static_cast<int>(m_extras->Spans.size() / 2) : 0;
    }
    QString AttributeEntry(int index) const;
    // The same in place: valid until the attributes of this element change.
    QStringView AttributeEntryView(int index) const;
    // The attribute's value, outer quotes removed, entities not decoded; empty when missing.
    QString Attribute(const QString& name) const;
    // The same in place, for reading without a copy: valid until the attributes change.
    QStringView AttributeView(QStringView name) const { return attributeView(name); }
    bool HasAttribute(const QString& name) const;
    // Writes or (for an empty value) deletes the attribute, escaping quote, "<" and ">".
    void SetAttribute(const QString& name, const QString& value);
    // Appends one raw entry verbatim.
    void AddAttributeEntry(const QString& entry);

    // Parses windows-1250 bytes into this node; throws ExmlParseException.
    void LoadFromText(const QByteArray& text);
    // The same parse over text already in memory (no windows-1250 round trip).
    void LoadFromString(const QString& text);
    // Serialises this node and its subtree, without a declaration.
    QString AsText() const;
    // The same as windows-1250 bytes, as written to files.
    QByteArray AsBytes() const;
    // Throw EFileError when the file cannot be read, ExmlParseException on bad content.
    bool LoadFromFile(const QString& path);
    bool LoadFromFileEncrypted(const QString& path, const QString& passphrase);
    // Atomic: a failed save leaves the old file whole. Throw EFileError.
    void SaveToFile(const QString& path) const;
    void SaveToFileEncrypted(const QString& path, const QString& passphrase) const;
    // The text an encrypted file holds (declaration and document), or none when the bytes are
    // not in the form such a file has.
    static std::optional<QByteArray> DecryptFileBytes(const QByteArray& armoured,
                                                      const QString& passphrase);
    // The exact bytes the two saves write.
    QByteArray PlainFileBytes() const;
    QByteArray EncryptedFileBytes(const QString& passphrase) const;

    QString GetValue(const QString& path) const;
    void SetValue(const QString& path, const QString& value, bool asAttribute = false);
    TxdataNode* FindNode(const QString& path) const;
    TxdataNode* FindChild(const QString& name) const;
    // The first child of exactly this name, ASCII case aside: unlike FindChild, the name is not
    // trimmed and ":2" is a name like any other.
    TxdataNode* ChildNamed(QStringView name) const;
    TxdataNode* GetOrAddChild(const QString& name);
    // 1-based; n outside 1..ChildCount() throws std::out_of_range.
    TxdataNode* Child(int n) const;
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    const TxdataChildList& Children() const { return m_children; }
    TxdataNode* AddChild(std::unique_ptr<TxdataNode> node);
    // Convenience: appends a new child of that name.
    TxdataNode* AddChild(const QString& name);
    // Takes this node out of its parent; the caller owns it. The parent's slot stays.
    std::unique_ptr<TxdataNode> Detach();
    // Takes the n-th child (1-based) out as Detach does, without looking for it; n outside
    // 1..ChildCount() throws std::out_of_range.
    std::unique_ptr<TxdataNode> TakeChild(int n);
    // Takes every child out, in order, as Detach does with one.
    std::vector<std::unique_ptr<TxdataNode>> TakeChildren();
    // Detaches and destroys this node.
    void Delete();
    void Clear();
    // Drops every attribute entry; with Clear() the node is as freshly created, name aside.
    void ClearAttributes();
    void SetNodeValue(const QString& value);
    void SortChildren(const QString& key, bool ascending, const TxdataComparer& comparer);

    // Deep copy through the text form, as the program copies records.
    std::unique_ptr<TxdataNode> Clone() const;
    // Index of a child in Children(), or -1.
    int IndexOf(const TxdataNode* child) const;

    // Deepest element nesting the parser accepts; deeper documents fail with code 1005.
    static constexpr int kMaxDepth = 2048;

private:
    template <typename Ch>
    friend class TxdataParser;
    friend struct TxdataWriter;
    void appendText(const QString& run);
    // The parser builds a tree that is new as a whole: it counts one change when done, not one
    // per element and text run.
    void appendParsedText(const QString& run);
    TxdataNode* appendParsedChild(std::unique_ptr<TxdataNode> node);
    int findAttribute(QStringView name) const;
    QStringView attrView(int index) const;
    // The attribute's value inside the entry text: valid until the attributes change.
    QStringView attributeView(QStringView name) const;
    TxdataNode* findChild(QStringView name) const;
    TxdataNode* findNode(QStringView path) const;
    TxdataNode* resolveSegment(QStringView segment, const TxdataNode* origin, bool allowDot) const;
    // Drops the name index of this node's children; it is built again when next needed.
    void dropChildIndex() const;
    // Counts a change in the revision of this node and of each of its ancestors.
    void touch();
    TxdataExtras& extras();
    // Lets the extras go once nothing is left in them.
    void trimExtras() const;
    // Whether the content is kept as its own string (text mixed with children).
    bool explicitContent() const { return m_extras && m_extras->Content; }
    void resetContent();

    QString m_name;
    QString m_value;
    TxdataNode* m_parent = nullptr;
    quint64 m_revision = 0;
    // Null while the element has none of what TxdataExtras holds; mutable for the child index,
    // which a lookup builds.
    mutable std::unique_ptr<TxdataExtras> m_extras;
    // The slot count shares the list's last eight bytes.
    [[no_unique_address]] TxdataChildList m_children;
    // Most elements hold either text or children; their content is the value followed by
    // m_slots slots and is not stored. Only mixed content keeps its own string.
    qint32 m_slots = 0;
};

static_assert(sizeof(void*) != 8 || sizeof(TxdataNode) <= 88,
              "an element of a document should stay within 88 bytes");

// Whether the text, trailing blanks aside, ends with the end tag of the root parsed from it, as
// every file the program writes does. A file cut short parses without an error and fails this.
bool EndsWithRootEndTag(const QByteArray& text, const TxdataNode& root);

QString BoolToFlag(bool value);
bool FlagToBool(const QString& text);
QString FlagToTakNie(const QString& text);
// Empty text is 0; anything but an optionally signed decimal 32-bit number throws EConvertError.
int StrToIntOrZero(const QString& text);
QString DecodeEntities(const QString& text);
// The quote, "<" and ">" as entities: how a value is written into an attribute entry.
QString EscapeAttributeValue(const QString& value);

/*
 * Keeps an element tree in which each node owns its children in a compact array, holds its text in
 * m_value, and keeps attributes, explicit content and a name index in a TxdataExtras. That
 * TxdataExtras is created on demand and freed by trimExtras once it is empty. Every public change
 * runs touch(), which stamps one program-wide revision on the node and all its ancestors; the
 * appendParsed helpers skip that step. Path look-ups (FindNode, GetValue, SetValue) walk
 * slash-separated segments through resolveSegment and findChild, which handle "..", ".", ":n"
 * positions and [key=value] filters. Comparers for SortChildren and text conversion helpers follow
 * the tree code.
 */
#include "xml/XmlNode.h"
#include "xml/DateCompare.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QDateTime>

#include "xml/Cp1250.h"
#include "xml/XmlNodeInternal.h"

using namespace TxdataDetail;

// Replaces only '"', '<' and '>' with entities; '&' and apostrophes pass through unchanged. A
// value with none of the three is returned as it is, without building a copy. For example, a<b
// becomes a&lt;b.
QString EscapeAttributeValue(const QString& value) {
    const bool plain = std::none_of(value.begin(), value.end(),
                                    [](QChar c) { return c == u'"' || c == u'<' || c == u'>'; });
    if (plain)
        return value;
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        switch (c.unicode()) {
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The first child of every name, by a hash of the name without regard to ASCII case.
struct TxdataChildIndex {
    // Keyed by FoldedNameHash. Different names may share a hash, so Find compares the names with
    // SameName among all entries of that hash.
    std::unordered_multimap<size_t, TxdataNode*> First;

    TxdataNode* Find(QStringView name, size_t hash) const {
        const auto [begin, end] = First.equal_range(hash);
        for (auto it = begin; it != end; ++it) {
            if (SameName(it->second->Name(), name))
                return it->second;
        }
        return nullptr;
    }
    // Children come in document order: one whose name is already there is not the first.
    void Add(TxdataNode* child) {
        const size_t hash = FoldedNameHash(child->Name());
        if (!Find(child->Name(), hash))
            First.emplace(hash, child);
    }
};

TxdataExtras::TxdataExtras() = default;
TxdataExtras::~TxdataExtras() = default;

namespace {

// Moves the first count entries of an array into a new one of that capacity and frees the old.
template <typename T>
T* Relocate(T* from, size_t count, size_t capacity) {
    // Uses raw storage, so T needs no default constructor. Each element is move-constructed into
    // the new array and its old copy is destroyed. count must not exceed capacity.
    auto* to = static_cast<T*>(::operator new(capacity * sizeof(T)));
    for (size_t i = 0; i < count; ++i) {
        new (to + i) T(std::move(from[i]));
        from[i].~T();
    }
    ::operator delete(from);
    return to;
}

}  // namespace

void TxdataChildList::push_back(value_type node) {
    // The array is full when the size is zero or a power of two.
    if ((m_size & (m_size - 1)) == 0)
        m_data = Relocate(m_data, m_size, m_size == 0 ? 1 : size_t(m_size) * 2);
    // The capacity is never stored; it is the next power of two at or above the size. For example,
    // pushing at size 4 moves to 8 slots, while sizes 5 to 7 write into room already there.
    new (m_data + m_size) value_type(std::move(node));
    ++m_size;
}

void TxdataChildList::erase(size_t index) {
    // Shifts the later elements down by move-assignment, then destroys the moved-from last slot.
    // index must be below the size, because nothing here checks it.
    std::move(m_data + index + 1, m_data + m_size, m_data + index);
    --m_size;
    m_data[m_size].~value_type();
    // Back at a power of two the array must be exactly that long again, as push_back expects.
    if (m_size == 0) {
        ::operator delete(m_data);
        m_data = nullptr;
    } else if ((m_size & (m_size - 1)) == 0) {
        // For example, going from 5 elements to 4 shrinks the 8-slot array to 4 slots. The next
        // push_back then doubles it correctly.
        m_data = Relocate(m_data, m_size, m_size);
    }
}

// Leaves the list with a null array and size 0, the same state as a new list, so the next
// push_back allocates one slot.
void TxdataChildList::clear() {
    while (m_size > 0) {
        --m_size;
        m_data[m_size].~value_type();
    }
    ::operator delete(m_data);
    m_data = nullptr;
}

// Moves every element out in order and leaves the list empty with no storage.
std::vector<TxdataChildList::value_type> TxdataChildList::take() {
    std::vector<value_type> taken;
    taken.reserve(m_size);
    for (quint32 i = 0; i < m_size; ++i) {
        taken.push_back(std::move(m_data[i]));
        m_data[i].~value_type();
    }
    m_size = 0;
    ::operator delete(m_data);
    m_data = nullptr;
    return taken;
}

namespace {

// Appends one attribute entry, given in pieces, to the attribute text and records its span.
void AppendAttributeEntry(TxdataExtras& extras, std::initializer_list<QStringView> pieces) {
    // Spans holds two numbers per entry: its start in AttrText, then its length. Entries follow
    // each other with no separator. For example, entries a=1 and b="2" give the text a=1b="2" and
    // spans 0,3,3,5.
    const qsizetype start = extras.AttrText.size();
    for (const QStringView piece : pieces)
        extras.AttrText.append(piece);
    extras.Spans.push_back(start);
    extras.Spans.push_back(extras.AttrText.size() - start);
}

// One count for the whole program, so that no two states of any nodes share a revision: a node
// made anew where an old one was is not taken for the old one.
quint64 NextRevision() {
    // Relaxed ordering is enough because only the uniqueness of the numbers matters. The first
    // call returns 1, so no node ever carries revision 0.
    static std::atomic<quint64> changes{0};
    return changes.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TxdataNode::TxdataNode(const QString& name) : m_name(name), m_revision(NextRevision()) {}

// Declared const because ChildNamed builds the index from const look-ups. The index is a cache
// that any rename, removal or reordering must drop. trimExtras then frees the extras if nothing
// else remains in them.
void TxdataNode::dropChildIndex() const {
    if (m_extras && m_extras->ChildIndex) {
        m_extras->ChildIndex.reset();
        trimExtras();
    }
}

TxdataExtras& TxdataNode::extras() {
    if (!m_extras)
        m_extras = std::make_unique<TxdataExtras>();
    return *m_extras;
}

void TxdataNode::trimExtras() const {
    if (m_extras && m_extras->Empty())
        m_extras.reset();
}

void TxdataNode::resetContent() {
    if (m_extras && m_extras->Content) {
        m_extras->Content.reset();
        trimExtras();
    }
}

// Gives this node and every ancestor up to the root the same new revision. A changed revision at
// any node therefore shows that something at or below it changed.
void TxdataNode::touch() {
    const quint64 revision = NextRevision();
    for (TxdataNode* node = this; node; node = node->m_parent)
        node->m_revision = revision;
}

void TxdataNode::SetName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    touch();
    // The parent's index is dropped because the renamed child may now be, or may stop being, the
    // first child of its name.
    if (m_parent)
        m_parent->dropChildIndex();
}

TxdataNode::~TxdataNode() {
    // The index is dropped first because it holds raw pointers to the children that clear()
    // destroys.
    dropChildIndex();
    m_children.clear();
}

std::unique_ptr<TxdataNode> TxdataNode::Create(const QString& name) {
    return std::make_unique<TxdataNode>(name);
}

// The index must name an existing entry and the extras must exist, because nothing is checked
// here. Entry i is read from Spans[2i] and Spans[2i+1].
QStringView TxdataNode::attrView(int index) const {
    const size_t at = size_t(index) * 2;
    return QStringView(m_extras->AttrText).mid(m_extras->Spans[at], m_extras->Spans[at + 1]);
}

QStringList TxdataNode::Attributes() const {
    QStringList list;
    list.reserve(AttributeCount());
    for (int i = 0; i < AttributeCount(); ++i)
        list.append(attrView(i).toString());
    return list;
}

QString TxdataNode::AttributeEntry(int index) const {
    return AttributeEntryView(index).toString();
}

QStringView TxdataNode::AttributeEntryView(int index) const {
    // Any index outside the entries gives an empty view instead of throwing.
    if (index < 0 || index >= AttributeCount())
        return {};
    return attrView(index);
}

int TxdataNode::findAttribute(QStringView name) const {
    // An entry's name is what stands before its first "=": a wanted name holding "=" never
    // matches, any other matches an entry that starts with it followed by "=" or nothing.
    if (AttributeCount() == 0 || IndexOfChar(name, u'=') >= 0)
        return -1;
    const qsizetype length = name.size();
    // Straight over the spans: every look-up of a field passes all the entries before it.
    const QChar* text = m_extras->AttrText.constData();
    const std::vector<qsizetype>& spans = m_extras->Spans;
    for (size_t at = 0; at + 1 < spans.size(); at += 2) {
        const qsizetype size = spans[at + 1];
        const QChar* entry = text + spans[at];
        // For example, when looking for id, the entry id="5" matches because entry[2] is '='. The
        // entry idx=1 is skipped, and an entry that is just id matches with no value.
        if (size < length || (size > length && entry[length] != u'='))
            continue;
        if (SameName(QStringView(entry, length), name))
            return int(at / 2);
    }
    return -1;
}

QString TxdataNode::Attribute(const QString& name) const {
    return attributeView(name).toString();
}

QStringView TxdataNode::attributeView(QStringView name) const {
    const int index = findAttribute(name);
    if (index < 0)
        return {};
    const QStringView entry = attrView(index);
    // The entry found is the name, then "=" or nothing.
    if (entry.size() <= name.size())
        return {};
    // The value is what follows the '=', trimmed with TrimControls and stripped of one pair of
    // surrounding double quotes; entities stay encoded. For example, id="5" gives 5, while id="
    // gives a lone quote because the size must exceed 1.
    QStringView value = TrimControls(entry.mid(name.size() + 1));
    if (value.size() > 1 && value.front() == u'"' && value.back() == u'"') {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

bool TxdataNode::HasAttribute(const QString& name) const {
    return findAttribute(name) >= 0;
}

// Appends the text as given, with no escaping and no check for an entry of the same name.
// findAttribute then keeps finding the earlier entry first.
void TxdataNode::AddAttributeEntry(const QString& entry) {
    touch();
    AppendAttributeEntry(extras(), {entry});
}

// An empty value removes the entry by erasing only its span pair. Its characters stay in AttrText
// as unused text until the last entry goes, when the text is cleared.
void TxdataNode::SetAttribute(const QString& name, const QString& value) {
    const int index = findAttribute(name);
    if (value.isEmpty()) {
        if (index < 0)
            return;
        touch();
        const size_t at = size_t(index) * 2;
        std::vector<qsizetype>& spans = m_extras->Spans;
        spans.erase(spans.begin() + qsizetype(at), spans.begin() + qsizetype(at) + 2);
        if (spans.empty()) {
            spans.shrink_to_fit();
            m_extras->AttrText.clear();
            trimExtras();
        }
        return;
    }
    const QString escaped = EscapeAttributeValue(value);
    // Setting the value an entry already has, as EntryIs judges, changes nothing, not even the
    // revision.
    if (index >= 0 && EntryIs(attrView(index), name, escaped))
        return;
    if (index < 0) {
        // Written straight into the attribute text, without an entry of its own on the way.
        touch();
        AppendAttributeEntry(extras(), {name, u"=\"", escaped, u"\""});
        return;
    }
    const QString entry = name + QLatin1String("=\"") + escaped + u'"';
    touch();
    const size_t at = size_t(index) * 2;
    std::vector<qsizetype>& spans = m_extras->Spans;
    const qsizetype start = spans[at];
    const qsizetype oldLength = spans[at + 1];
    m_extras->AttrText.replace(start, oldLength, entry);
    spans[at + 1] = entry.size();
    // The entry is replaced in place, so every later entry's start shifts by the change in length.
    // For example, replacing a 5-character entry at start 3 with an 8-character one adds 3 to
    // every start above 3.
    const qsizetype delta = entry.size() - oldLength;
    for (size_t i = 0; i < spans.size(); i += 2) {
        if (i != at && spans[i] > start)
            spans[i] += delta;
    }
}

// Without explicit content, the text is the whole value followed by one NUL per child, which
// places all text before all children. For example, value ab with two children gives ab, NUL, NUL.
QString TxdataNode::Content() const {
    if (explicitContent())
        return *m_extras->Content;
    if (m_slots == 0)
        return m_value;
    return m_value + QString(m_slots, QChar(0));
}

// The public form stamps a revision; appendParsedText appends without one.
void TxdataNode::appendText(const QString& run) {
    if (run.isEmpty())
        return;
    touch();
    appendParsedText(run);
}

void TxdataNode::appendParsedText(const QString& run) {
    if (run.isEmpty())
        return;
    // Once text follows a child, a value followed by slots can no longer show the order. The
    // current Content() is therefore copied into an explicit string, and text and child markers
    // are appended to it in order from then on. m_value keeps collecting only the text, so text a,
    // a child, then text b gives m_value ab and content a, NUL, b.
    if (!explicitContent() && m_slots > 0)
        extras().Content = std::make_unique<QString>(Content());
    m_value += run;
    if (explicitContent())
        *m_extras->Content += run;
}

TxdataNode* TxdataNode::FindChild(const QString& name) const {
    return findChild(name);
}

TxdataNode* TxdataNode::findChild(QStringView name) const {
    QStringView wanted = name;
    // Ends with a character code of 32 or less are trimmed with TrimControls, after a cheap test
    // of the two end characters.
    if (!wanted.isEmpty() && (wanted.front().unicode() <= 32 || wanted.back().unicode() <= 32))
        wanted = TrimControls(wanted);
    // A leading ':' selects by 1-based position, so ":2" is the second child. A non-number, 0 or a
    // number past the last child gives null.
    if (!wanted.isEmpty() && wanted.front() == u':') {
        bool ok = false;
        const int n = wanted.mid(1).toInt(&ok);
        if (!ok || n < 1 || n > ChildCount())
            return nullptr;
        return m_children[size_t(n - 1)].get();
    }
    return ChildNamed(wanted);
}

TxdataNode* TxdataNode::ChildNamed(QStringView name) const {
    // Below kIndexedChildren children the list is scanned in order. At or above that count, an
    // index of the first child of each name is built once and reused until dropChildIndex. Both
    // ways return the first child of the name in document order.
    if (m_children.size() < kIndexedChildren) {
        for (const auto& child : m_children) {
            if (SameName(child->m_name, name))
                return child.get();
        }
        return nullptr;
    }
    if (!m_extras)
        m_extras = std::make_unique<TxdataExtras>();
    std::unique_ptr<TxdataChildIndex>& index = m_extras->ChildIndex;
    if (!index) {
        index = std::make_unique<TxdataChildIndex>();
        index->First.reserve(m_children.size());
        for (const auto& child : m_children)
            index->Add(child.get());
    }
    return index->Find(name, FoldedNameHash(name));
}

TxdataNode* TxdataNode::resolveSegment(QStringView segment, const TxdataNode* origin,
                                       bool allowDot) const {
    // ".." gives the parent, which is null at the root, whatever allowDot says. "." gives origin
    // only when allowDot is set; otherwise it falls through as a child name.
    if (!segment.isEmpty() && segment.front() == u'.') {
        if (segment.size() == 2 && segment[1] == u'.')
            return m_parent;
        if (allowDot && segment.size() == 1)
            return const_cast<TxdataNode*>(origin);
    }
    const qsizetype bracket = IndexOfChar(segment, u'[');
    if (bracket < 0)
        return findChild(segment);

    // A segment such as item[@id="3"] splits into name item, key id and wanted value 3. The quotes
    // are stripped, and the '@' is optional.
    const QStringView name = TrimControls(segment.left(bracket));
    QStringView filter = segment.mid(bracket + 1);
    if (filter.endsWith(u']'))
        filter.chop(1);
    filter = TrimControls(filter);
    const qsizetype eq = filter.indexOf(u'=');
    QStringView key = TrimControls(eq < 0 ? filter : filter.left(eq));
    if (key.startsWith(u'@'))
        key = key.mid(1);
    QStringView wanted = eq < 0 ? QStringView() : TrimControls(filter.mid(eq + 1));
    if (wanted.size() >= 2 && wanted.front() == u'"' && wanted.back() == u'"') {
        wanted = wanted.mid(1, wanted.size() - 2);
    }
    // An attribute match anywhere wins over a child-element match.
    for (const auto& child : m_children) {
        if (SameName(child->m_name, name) && child->attributeView(key) == wanted) {
            return child.get();
        }
    }
    for (const auto& child : m_children) {
        if (!SameName(child->m_name, name))
            continue;
        // Field values are compared raw, without entity decoding.
        const TxdataNode* field = child->findChild(key);
        if (field && field->m_value == wanted)
            return child.get();
    }
    return nullptr;
}

TxdataNode* TxdataNode::FindNode(const QString& path) const {
    return findNode(path);
}

// A leading '/' is dropped, and an empty path gives this node. "." in any segment means the node
// the look-up started from, not the current one. For example, a/../b resolves a, then its parent
// (this node), then b.
TxdataNode* TxdataNode::findNode(QStringView path) const {
    QStringView rest = path;
    if (rest.startsWith(u'/'))
        rest = rest.mid(1);
    auto* node = const_cast<TxdataNode*>(this);
    if (rest.isEmpty())
        return node;
    // Segment by segment without copying: paths are looked up for every value a script reads.
    for (;;) {
        const qsizetype slash = IndexOfChar(rest, u'/');
        node = node->resolveSegment(slash < 0 ? rest : rest.left(slash), this, true);
        if (!node || slash < 0)
            return node;
        rest = rest.mid(slash + 1);
    }
}

namespace {

// A path that names one child or attribute as it stands: no steps, filters, positions, dots or
// blanks to trim. Most look-ups are of this kind and need none of the general resolution.
bool IsPlainName(QStringView path) {
    if (path.isEmpty() || path.front() == u'.' || path.front() == u':' ||
        path.front().unicode() <= 32 || path.back().unicode() <= 32)
        return false;
    for (const QChar c : path) {
        if (c == u'/' || c == u'[')
            return false;
    }
    return true;
}

}  // namespace

// For a plain name, the first child of that name wins, and only without such a child is the
// attribute read. Child text is always entity-decoded, attribute text only when it holds '&'.
QString TxdataNode::GetValue(const QString& path) const {
    if (IsPlainName(path)) {
        if (const TxdataNode* child = ChildNamed(path))
            return DecodeEntities(child->m_value);
        const QStringView value = attributeView(path);
        if (value.isEmpty())
            return QString();
        if (IndexOfChar(value, u'&') < 0)
            return value.toString();
        return DecodeEntities(value.toString());
    }
    if (const TxdataNode* node = findNode(path))
        return DecodeEntities(node->m_value);
    // A general path that names no node is read as an owner path plus an attribute name. For
    // example, a/b/id with no child id under b gives b's attribute id, and "/id" reads this node's
    // attribute.
    const qsizetype slash = LastIndexOfChar(path, u'/');
    const TxdataNode* owner = slash <= 0 ? this : findNode(QStringView(path).left(slash));
    if (!owner)
        return QString();
    const QStringView name = QStringView(path).mid(slash + 1);
    const QStringView value = owner->attributeView(name);
    if (value.isEmpty())
        return QString();
    if (IndexOfChar(value, u'&') < 0)
        return value.toString();
    return DecodeEntities(value.toString());
}

void TxdataNode::SetValue(const QString& path, const QString& value, bool asAttribute) {
    QStringView rest(path);
    if (rest.startsWith(u'/'))
        rest = rest.mid(1);
    // Segment by segment without a list: scripts set values for every message they send.
    TxdataNode* node = this;
    bool found = true;
    // Each missing segment is created as a child named by the segment text. Once one is created,
    // later segments are not looked up, since a new node has no children. A "." segment is only a
    // child name here, because allowDot is false.
    for (bool more = !rest.isEmpty(); more;) {
        const qsizetype slash = IndexOfChar(rest, u'/');
        const QStringView segment = slash < 0 ? rest : rest.left(slash);
        TxdataNode* next = found ? node->resolveSegment(segment, this, false) : nullptr;
        if (next) {
            node = next;
        } else {
            found = false;
            node = node->AddChild(segment.toString());
        }
        more = slash >= 0;
        if (more)
            rest = rest.mid(slash + 1);
    }

    // As an attribute, the path's last node is removed and the value is set on its parent under
    // the node's name. For example, a/b/id finds or creates child id, deletes it, and sets
    // attribute id on b. An empty value removes the attribute, and a node with no parent gets
    // nothing.
    if (!asAttribute) {
        node->SetNodeValue(value);
        return;
    }
    TxdataNode* owner = node->m_parent;
    if (!owner)
        return;
    const QString name = node->m_name;
    // Never discard the node the path started from or one of its ancestors.
    bool holdsThis = false;
    for (const TxdataNode* p = this; p; p = p->m_parent) {
        if (p == node)
            holdsThis = true;
    }
    if (!holdsThis)
        node->Delete();
    owner->SetAttribute(name, value);
}

// FindChild honours ":n" and trimming, while AddChild takes the name as given. A missing ":5"
// therefore adds a child named ":5".
TxdataNode* TxdataNode::GetOrAddChild(const QString& name) {
    if (TxdataNode* child = FindChild(name))
        return child;
    return AddChild(name);
}

TxdataNode* TxdataNode::Child(int n) const {
    // The index is 1-based, and anything outside 1 to ChildCount() throws std::out_of_range.
    if (n < 1 || n > ChildCount())
        throw std::out_of_range("TxdataNode::Child index out of range");
    return m_children[size_t(n - 1)].get();
}

TxdataNode* TxdataNode::AddChild(std::unique_ptr<TxdataNode> node) {
    touch();
    return appendParsedChild(std::move(node));
}

TxdataNode* TxdataNode::appendParsedChild(std::unique_ptr<TxdataNode> node) {
    // Records the child's place in the content, either as a NUL in the explicit content or as one
    // more slot. An existing index is updated in place, and Add keeps any earlier child of the
    // same name as the first.
    node->m_parent = this;
    m_children.push_back(std::move(node));
    if (m_extras && m_extras->ChildIndex)
        m_extras->ChildIndex->Add(m_children.back().get());
    if (explicitContent()) {
        m_extras->Content->append(QChar(0));
    } else {
        ++m_slots;
    }
    return m_children.back().get();
}

TxdataNode* TxdataNode::AddChild(const QString& name) {
    return AddChild(std::make_unique<TxdataNode>(name));
}

std::unique_ptr<TxdataNode> TxdataNode::Detach() {
    if (!m_parent)
        return nullptr;
    // Null for a root. Otherwise TakeChild clears this node's parent and hands ownership to the
    // caller.
    const int index = m_parent->IndexOf(this);
    return index < 0 ? nullptr : m_parent->TakeChild(index + 1);
}

std::unique_ptr<TxdataNode> TxdataNode::TakeChild(int n) {
    if (n < 1 || n > ChildCount())
        throw std::out_of_range("TxdataNode::TakeChild index out of range");
    const size_t index = size_t(n - 1);
    std::unique_ptr<TxdataNode> child = std::move(m_children.at(index));
    // The index is dropped rather than updated, since removing a child can change which child is
    // the first of its name.
    m_children.erase(index);
    dropChildIndex();
    touch();
    child->m_parent = nullptr;
    return child;
}

std::vector<std::unique_ptr<TxdataNode>> TxdataNode::TakeChildren() {
    // The children move out in order, each becoming a root with no parent.
    std::vector<std::unique_ptr<TxdataNode>> taken = m_children.take();
    for (auto& child : taken)
        child->m_parent = nullptr;
    dropChildIndex();
    touch();
    return taken;
}

void TxdataNode::Delete() {
    // After this call a child node no longer exists, so the caller must not touch it. A root is
    // left as it is, because Detach gives null.
    Detach().reset();
}

void TxdataNode::ClearAttributes() {
    // The revision is stamped even when there were no attributes to clear.
    touch();
    if (m_extras) {
        m_extras->Spans.clear();
        m_extras->Spans.shrink_to_fit();
        m_extras->AttrText.clear();
        trimExtras();
    }
}

void TxdataNode::Clear() {
    // Removes text, explicit content, slots and children but keeps the name and the attributes.
    m_value.clear();
    resetContent();
    m_slots = 0;
    dropChildIndex();
    touch();
    m_children.clear();
}

void TxdataNode::SetNodeValue(const QString& value) {
    // Writing the text an element of text alone already has changes nothing.
    if (m_slots == 0 && !explicitContent() && m_value == value)
        return;
    // Replaces the text and resets slots and explicit content, while any children stay in the
    // list.
    touch();
    m_value = value;
    resetContent();
    m_slots = 0;
}

int TxdataNode::IndexOf(const TxdataNode* child) const {
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == child)
            return int(i);
    }
    return -1;
}

// Copies by writing this node out as text and parsing it into a new root node, so the copy has no
// parent.
std::unique_ptr<TxdataNode> TxdataNode::Clone() const {
    auto copy = std::make_unique<TxdataNode>();
    copy->LoadFromString(AsText());
    return copy;
}

void TxdataNode::SortChildren(const QString& key, bool ascending, const TxdataComparer& comparer) {
    if (!comparer || m_children.empty())
        return;
    // A child without the key child compares equal to every other child. Descending order negates
    // the comparer's result. Key values are compared raw, without entity decoding.
    auto compare = [&](const TxdataNode* a, const TxdataNode* b) {
        const TxdataNode* ka = a->FindChild(key);
        const TxdataNode* kb = b->FindChild(key);
        if (!ka || !kb)
            return 0;
        const int result = comparer(ka->m_value, kb->m_value);
        return ascending ? result : -result;
    };
    // Quicksort with the middle element as pivot; like the original, not stable.
    TxdataChildList& list = m_children;
    auto quickSort = [&](auto&& self, qsizetype left, qsizetype right) -> void {
        qsizetype i = left;
        do {
            i = left;
            qsizetype j = right;
            // The pivot is held as a node, not an index, so it keeps its key while swaps move it
            // through the list.
            const TxdataNode* pivot = list[size_t((left + right) >> 1)].get();
            do {
                while (compare(list[size_t(i)].get(), pivot) < 0)
                    ++i;
                while (compare(list[size_t(j)].get(), pivot) > 0)
                    --j;
                if (i <= j) {
                    std::swap(list.at(size_t(i)), list.at(size_t(j)));
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Recurses into the left part and loops over the right one.
            if (left < j)
                self(self, left, j);
            left = i;
        } while (i < right);
    };
    // Reordering can change which child is the first of its name, so the index is dropped before
    // sorting.
    dropChildIndex();
    touch();
    quickSort(quickSort, 0, qsizetype(list.size()) - 1);
}

// ---------------------------------------------------------------------------------------------

int CompareAsText(const QString& a, const QString& b) {
    // Uses UTF-16 code unit order, with case significant, and clamps the result to -1, 0 or 1.
    const int c = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareAsInteger(const QString& a, const QString& b) {
    // Throws EConvertError for text that is not an integer; empty text counts as 0.
    const int x = StrToIntOrZero(TrimControls(a).toString());
    const int y = StrToIntOrZero(TrimControls(b).toString());
    return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

// A date-and-time format made only of fixed-width numbers (dd, MM, yyyy, HH or hh, mm, ss) and
// separators, read by hand: QDateTime::fromString costs microseconds per text, which a sort of
// a long archive pays once per entry. Any other format, or a text that does not fit it exactly,
// takes the general reader.
class TFixedDateFormat {
public:
    // Splits the format into number fields and one-character literals. A run of letters must be
    // exactly one token, because the character after a token must differ from its letter: yyyy is
    // taken, but yy or yyyyy is not. A quote, a digit or any unknown letter makes the format
    // unusable, and Read then always returns nothing.
    explicit TFixedDateFormat(const QString& format) : m_format(format) {
        static const struct {
            const char16_t* Token;
            TField Field;
        } kTokens[] = {{u"yyyy", TField::Year}, {u"dd", TField::Day},  {u"MM", TField::Month},
                       {u"HH", TField::Hour},   {u"hh", TField::Hour}, {u"mm", TField::Minute},
                       {u"ss", TField::Second}};
        qsizetype i = 0;
        while (i < format.size()) {
            const QChar c = format[i];
            if (c.isLetter()) {
                bool known = false;
                for (const auto& token : kTokens) {
                    const QStringView name(token.Token);
                    if (QStringView(format).mid(i, name.size()) == name &&
                        (i + name.size() >= format.size() || format[i + name.size()] != c)) {
                        m_parts.push_back({token.Field, int(name.size()), QChar()});
                        i += name.size();
                        known = true;
                        break;
                    }
                }
                if (!known) {
                    m_usable = false;
                    return;
                }
            } else if (c == u'\'' || c.isDigit()) {
                m_usable = false;
                return;
            } else {
                m_parts.push_back({TField::Literal, 1, c});
                ++i;
            }
        }
    }

    const QString& Format() const { return m_format; }

    // The milliseconds DateCompareValue gives, or nothing when the text does not fit.
    std::optional<qint64> Read(QStringView text) const {
        if (!m_usable)
            return std::nullopt;
        // Slots follow the TField order (year, month, day, hour, minute, second), with month and
        // day starting at 1.
        int value[6] = {0, 1, 1, 0, 0, 0};
        bool seen[6] = {};
        qsizetype at = 0;
        for (const TPart& part : m_parts) {
            if (part.Field == TField::Literal) {
                if (at >= text.size() || text[at] != part.Separator)
                    return std::nullopt;
                ++at;
                continue;
            }
            if (at + part.Width > text.size())
                return std::nullopt;
            int number = 0;
            for (int k = 0; k < part.Width; ++k) {
                const char16_t d = text[at + k].unicode();
                if (d < u'0' || d > u'9')
                    return std::nullopt;
                number = number * 10 + (d - u'0');
            }
            at += part.Width;
            const int slot = int(part.Field);
            if (seen[slot] && value[slot] != number)
                return std::nullopt;
            seen[slot] = true;
            value[slot] = number;
        }
        if (at != text.size() || !seen[0] || !seen[1] || !seen[2])
            return std::nullopt;
        const QDate date(value[0], value[1], value[2]);
        if (!date.isValid() || value[3] > 23 || value[4] > 59 || value[5] > 59)
            return std::nullopt;
        // This is the Julian day number of the Unix epoch. The result is milliseconds counted as
        // UTC, the same scale as the QDateTime path below.
        constexpr qint64 kEpochJulianDay = 2440588;
        return (date.toJulianDay() - kEpochJulianDay) * 86400000 +
               qint64(value[3] * 3600 + value[4] * 60 + value[5]) * 1000;
    }

private:
    enum class TField { Year, Month, Day, Hour, Minute, Second, Literal };
    struct TPart {
        TField Field;
        int Width;
        QChar Separator;
    };
    QString m_format;
    std::vector<TPart> m_parts;
    bool m_usable = true;
};

}  // namespace

qint64 DateCompareValue(const QString& text, const QString& dateFormat, const QString& timeFormat) {
    // A value that does not convert counts as day 0 of the old date type (1899-12-30).
    static const qint64 kDayZero =
        QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const QString t = TrimControls(text).toString();
    // The parsed format is cached per thread and rebuilt only when the combined format text
    // changes, so a sort with one format parses it once.
    thread_local std::optional<TFixedDateFormat> fixed;
    const QString format = dateFormat + u' ' + timeFormat;
    if (!fixed || fixed->Format() != format)
        fixed.emplace(format);
    if (const std::optional<qint64> quick = fixed->Read(t))
        return *quick;
    // Tries date and time together first, then the date alone at midnight.
    QDateTime dt = QDateTime::fromString(t, format);
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(t, dateFormat), QTime(0, 0));
    if (!dt.isValid())
        return kDayZero;
    // The parsed wall time is read as UTC, so equal texts give equal values whatever the local
    // time zone.
    dt.setTimeSpec(Qt::UTC);
    return dt.toMSecsSinceEpoch();
}

// Captures both formats by value and converts both texts on every comparison. All texts that fail
// to convert compare equal to one another.
TxdataComparer CompareAsDate(const QString& dateFormat, const QString& timeFormat) {
    return [dateFormat, timeFormat](const QString& a, const QString& b) {
        const qint64 x = DateCompareValue(a, dateFormat, timeFormat);
        const qint64 y = DateCompareValue(b, dateFormat, timeFormat);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
}

QString BoolToFlag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Only exactly "1" is true; " 1" and "true" are false.
bool FlagToBool(const QString& text) {
    return text == QLatin1String("1");
}

// Only exactly "1" gives the first of the two words; anything else, empty text included, gives the
// second.
QString FlagToTakNie(const QString& text) {
    return text == QLatin1String("1") ? QStringLiteral("Tak") : QStringLiteral("Nie");
}

// Empty text gives 0. A sign alone, any other character including blanks, or a value outside int
// throws EConvertError. The running value stops past INT_MAX+1, so it cannot overflow qint64, and
// INT_MAX+1 itself is let through so that "-2147483648" is accepted while "2147483648" throws.
int StrToIntOrZero(const QString& text) {
    if (text.isEmpty())
        return 0;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size())
        throw EConvertError(text);
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            throw EConvertError(text);
        value = value * 10 + (c - '0');
        if (value > qint64(INT_MAX) + 1)
            throw EConvertError(text);
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        throw EConvertError(text);
    return int(value);
}

// Decodes only &lt;, &gt;, &apos; and &quot;; &amp; and numeric references stay as they are. For
// example, a&lt;b&amp;c becomes a<b&amp;c.
QString DecodeEntities(const QString& text) {
    // Most values are short: a plain look at them costs less than the library's search.
    qsizetype amp = text.size() <= 32 ? IndexOfChar(text, u'&') : text.indexOf(u'&');
    if (amp < 0)
        return text;
    // One pass: no replacement yields a character an entity is made of.
    static const struct {
        QStringView entity;
        QChar character;
    } kEntities[] = {{u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}};
    const QStringView view(text);
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    while (amp >= 0) {
        for (const auto& [entity, character] : kEntities) {
            if (view.mid(amp).startsWith(entity)) {
                out += view.mid(done, amp - done);
                out += character;
                done = amp + entity.size();
                break;
            }
        }
        // Searching continues after the decoded entity, or one past an '&' that starts none.
        amp = text.indexOf(u'&', std::max(done, amp + 1));
    }
    // When no '&' began a known entity, the input is returned as it is, without a copy.
    if (done == 0)
        return text;
    out += view.mid(done);
    return out;
}

// Checks that the bytes end with the root's closing tag, ignoring trailing bytes with a code of 32
// or less and ignoring ASCII case. For example, root Data needs the text to end with </data> in
// any case, or with "/>" when it has no value and no children.
bool EndsWithRootEndTag(const QByteArray& text, const TxdataNode& root) {
    qsizetype end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    const QByteArrayView body(text.constData(), end);
    // The writer closes an element without value or children as "<Name/>".
    if (root.ChildCount() == 0 && root.Value().isEmpty() && body.endsWith("/>"))
        return true;
    // The name is encoded with Cp1250::Encode so that it is compared as bytes against the file
    // text.
    const QByteArray tag = "</" + Cp1250::Encode(root.Name()) + '>';
    if (body.size() < tag.size())
        return false;
    return qstrnicmp(body.constData() + body.size() - tag.size(), tag.size(), tag.constData(),
                     tag.size()) == 0;
}

/*
 * Reads, edits and writes a tree of elements in the program's own XML-like dialect. TxdataParser
 * walks windows-1250 bytes or UTF-16 text and fills TxdataNode objects recursively; each node
 * keeps its attributes as one string plus offset and length pairs, its text in m_value, and, once
 * text and children interleave, m_content with a zero character marking each child's slot.
 * TxdataWriter walks the same tree into a byte or string sink, and file saving adds a declaration
 * and, for encrypted files, RC4 keyed by the passphrase's SHA-1 digest, then Base64. Child lookups
 * ignore ASCII case and use a lazily built name index for long child lists, which renaming,
 * detaching, sorting and clearing discard. Slash-separated paths with "..", ".", ":n" and
 * name[key=value] segments resolve through findNode, GetValue and SetValue.
 */
#include "xml/TxdataNode.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include "xml/AtomicFile.h"
#include "xml/Cp1250.h"
#include "xml/Rc4.h"

namespace {

// A closing tag whose name is not that of the element it should close.
constexpr int kCodeNotClosed = 1001;
// A closing tag where an element should begin.
constexpr int kCodeNotOpened = 1002;
// Text, or the end of the input, where an element should begin.
constexpr int kCodeTagExpected = 1003;
// A comment, declaration, processing instruction or tag still open at the end of the text.
constexpr int kCodeUnterminated = 1004;
// Nesting deeper than TxdataNode::kMaxDepth.
constexpr int kCodeTooDeep = 1005;

// PlainFileBytes writes this before the root; encrypted files carry the shorter one, and
// LoadFromFileEncrypted checks that decrypted bytes start with "<?xml".
const char kPlainDeclaration[] = "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n";
const char kEncryptedDeclaration[] = "<?xml version=\"1.0\" ?>\r\n";

// Lower-cases only A to Z; every other code unit, non-ASCII letters included, passes unchanged.
inline char16_t FoldAscii(char16_t c) {
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// Element and attribute names match without regard to ASCII case. Lookups call this for every
// child they pass, and most children differ in length, so that test comes inline.
inline bool SameName(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    // Equal units skip the fold: "Name" and "NAME" match, while "Ä" and "ä" do not.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (pa[i] != pb[i] && FoldAscii(pa[i]) != FoldAscii(pb[i]))
            return false;
    }
    return true;
}

// A hash of a name that ignores ASCII case, as SameName does.
size_t FoldedNameHash(QStringView name) {
    // Each unit is folded before it is mixed in, so "Row" and "ROW" hash alike and land in the
    // same bucket of TxdataChildIndex.
    size_t hash = 1469598103934665603ULL;
    for (const QChar c : name) {
        hash ^= FoldAscii(c.unicode());
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Lists shorter than this are searched from the front.
constexpr size_t kIndexedChildren = 32;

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

// GetValue uses it to split a path into the owner's path and the attribute name after the last
// slash.
inline qsizetype LastIndexOfChar(QStringView text, char16_t c) {
    const char16_t* data = text.utf16();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (data[i] == c)
            return i;
    }
    return -1;
}

// Whether an attribute entry already reads name="escapedValue", as SetAttribute writes it.
bool EntryIs(QStringView entry, QStringView name, QStringView escapedValue) {
    // The three extra characters are "=" and the two quotes: name "id" with value "7" needs an
    // entry of exactly 6 characters, id="7".
    return entry.size() == name.size() + escapedValue.size() + 3 && entry.startsWith(name) &&
           entry[name.size()] == u'=' && entry[name.size() + 1] == u'"' && entry.back() == u'"' &&
           entry.mid(name.size() + 2, escapedValue.size()) == escapedValue;
}

// Trims characters up to code 32 at both ends, as the program's files expect.
QStringView TrimControls(QStringView text) {
    // Code 0 counts as well, so NUL characters at the ends go; a text of only such characters
    // gives an empty view.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

// Only the double quote, "<" and ">" become entities, "&" stays as it is; a value holding none of
// the three is returned as it came.
QString EscapeAttributeValue(const QString& value) {
    const bool plain = std::none_of(value.begin(), value.end(),
                                    [](QChar c) { return c == u'"' || c == u'<' || c == u'>'; });
    if (plain)
        return value;
    QString out;
    // Eight spare characters cover one quote and one angle bracket before the string must grow.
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

namespace {

// Failing to open or to read throws EFileError with the path and the device's message; an empty
// file gives an empty array.
QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(path, file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFileError(path, file.errorString());
    return data;
}

// A failure reported by WriteFileAtomically becomes an EFileError carrying its reason.
void WriteWholeFile(const QString& path, const QByteArray& data) {
    QString reason;
    if (!WriteFileAtomically(path, data, &reason))
        throw EFileError(path, reason);
}

// The RC4 key is always the 20-byte SHA-1 digest of the passphrase's windows-1250 bytes, whatever
// the passphrase's length.
QByteArray PassphraseKey(const QString& passphrase) {
    return QCryptographicHash::hash(Cp1250::Encode(passphrase), QCryptographicHash::Sha1);
}

// Standard Base64 on one line, groups of four, "=" padding only at the end.
bool IsStrictBase64(const QByteArray& data) {
    // Line breaks, spaces or a length not divisible by four make the data count as not encrypted;
    // empty data passes.
    if (data.size() % 4 != 0)
        return false;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (alpha)
            continue;
        // "=" is accepted only in the last two places, and in the second-to-last only if the last
        // is "=" too: with 8 characters, an ending "ab=c" fails and "ab==" passes.
        if (c == '=' && i >= n - 2 && (i == n - 1 || data[n - 1] == '='))
            continue;
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parser: the program's own forgiving dialect, over windows-1250 bytes or UTF-16 text.

template <typename Ch>
class TxdataParser {
public:
    // Ch is char for windows-1250 bytes or char16_t for UTF-16; the parser keeps a pointer into
    // the caller's buffer, which must outlive it.
    TxdataParser(const Ch* text, qsizetype size) : s(text), n(size) {}

    // Parses one element from pos into node, children recursively; returns 0 or an error code,
    // with pos left near the failing place.
    int ParseElement(TxdataNode* node, int depth);
    // The loaders read this after a failure to report a one-based position.
    qsizetype pos = 0;

private:
    // Widens to an unsigned code, so bytes above 127 count as 128 to 255 rather than negative
    // values.
    static unsigned Code(Ch c) {
        if constexpr (sizeof(Ch) == 1) {
            return static_cast<unsigned char>(c);
        } else {
            return c;
        }
    }
    // Blanks are codes 1 to 32; the next test adds code 0, so NUL ends names and separates
    // attributes but is not skipped before a tag.
    bool IsBlank(qsizetype i) const { return Code(s[i]) >= 1 && Code(s[i]) <= 32; }
    bool IsSpaceOrControl(qsizetype i) const { return Code(s[i]) <= 32; }
    bool IsTerminator(qsizetype i) const {
        const unsigned c = Code(s[i]);
        return c <= 32 || c == '/' || c == '>';
    }
    void SkipBlanks() {
        while (pos < n && IsBlank(pos))
            ++pos;
    }
    void SkipSpaceOrControl() {
        while (pos < n && IsSpaceOrControl(pos))
            ++pos;
    }
    // First position of c at or after from, or -1; bytes are searched with memchr.
    qsizetype Find(unsigned c, qsizetype from) const {
        if (from >= n)
            return -1;
        if constexpr (sizeof(Ch) == 1) {
            const void* hit = std::memchr(s + from, static_cast<int>(c), size_t(n - from));
            return hit ? static_cast<const Ch*>(hit) - s : -1;
        } else {
            for (qsizetype i = from; i < n; ++i) {
                if (s[i] == c)
                    return i;
            }
            return -1;
        }
    }
    // Bytes go through Cp1250::Decode; UTF-16 units are copied as they stand.
    QString Decode(qsizetype from, qsizetype to) const {
        if constexpr (sizeof(Ch) == 1) {
            return Cp1250::Decode(QByteArrayView(s + from, to - from));
        } else {
            return QString(reinterpret_cast<const QChar*>(s + from), to - from);
        }
    }
    // Documents repeat a handful of element names many times; share one string for each.
    QString InternName(qsizetype from, qsizetype to) {
        // Keys are views into the input; at most 64 names are cached, and further names are
        // decoded each time without being stored.
        std::basic_string_view<Ch> key(s + from, size_t(to - from));
        for (const auto& [known, name] : names) {
            if (known == key)
                return name;
        }
        QString name = Decode(from, to);
        if (names.size() < 64)
            names.emplace_back(key, name);
        return name;
    }
    // The caller checks that both runs lie inside the input.
    bool SameAsciiFold(qsizetype at, qsizetype other, qsizetype len) const {
        for (qsizetype i = 0; i < len; ++i) {
            const unsigned a = Code(s[at + i]);
            const unsigned b = Code(s[other + i]);
            if (a != b && FoldAscii(char16_t(a)) != FoldAscii(char16_t(b)))
                return false;
        }
        return true;
    }
    bool MatchesIgnoringCase(qsizetype at, const char* ascii) const {
        const qsizetype len = qsizetype(std::strlen(ascii));
        // A word running past the end fails, so callers may test at any position.
        if (at + len > n)
            return false;
        for (qsizetype i = 0; i < len; ++i) {
            const unsigned c = Code(s[at + i]);
            if (FoldAscii(char16_t(c)) != FoldAscii(char16_t(ascii[i])))
                return false;
        }
        return true;
    }
    int SkipMarkup();

    const Ch* s;
    qsizetype n;
    // InternName's cache of raw name spellings and their decoded strings.
    std::vector<std::pair<std::basic_string_view<Ch>, QString>> names;
    // Offset and length pairs of the current tag's attribute tokens, moved to the node when its
    // attribute area ends.
    std::vector<qsizetype> spans;
};

// At "<!" or "<?": steps past a comment, declaration or processing instruction.
template <typename Ch>
int TxdataParser<Ch>::SkipMarkup() {
    const qsizetype start = pos;
    if (Code(s[start + 1]) == '!') {
        const bool comment =
            start + 3 < n && Code(s[start + 2]) == '-' && Code(s[start + 3]) == '-';
        // A comment ends at the first ">" from its sixth character on, not at "-->".
        const qsizetype close = Find('>', comment ? start + 5 : start + 2);
        if (close < 0)
            return kCodeUnterminated;
        pos = close + 1;
    } else {
        // A declaration or instruction ends at its first "?", and the character after it is
        // stepped over as the closing ">".
        const qsizetype question = Find('?', start + 2);
        if (question < 0)
            return kCodeUnterminated;
        pos = question + 2;
    }
    return 0;
}

template <typename Ch>
int TxdataParser<Ch>::ParseElement(TxdataNode* node, int depth) {
    // The root is depth 0 and each child adds one, so kMaxDepth bounds the recursion.
    if (depth > TxdataNode::kMaxDepth)
        return kCodeTooDeep;
    // Before the element, blanks, comments, declarations and instructions are skipped; anything
    // but "<" then ends the parse with an error.
    for (;;) {
        SkipBlanks();
        if (pos >= n)
            return kCodeTagExpected;
        if (Code(s[pos]) != '<')
            return kCodeTagExpected;
        if (pos + 1 >= n)
            return kCodeUnterminated;
        const unsigned next = Code(s[pos + 1]);
        if (next == '!' || next == '?') {
            if (const int code = SkipMarkup())
                return code;
            continue;
        }
        if (next == '/')
            return kCodeNotOpened;
        ++pos;
        break;
    }

    const qsizetype nameStart = pos;
    // A name runs up to a blank, control character, "/" or ">"; quotes and any other character
    // belong to it.
    while (pos < n && !IsTerminator(pos))
        ++pos;
    const qsizetype nameEnd = pos;
    if (pos >= n)
        return kCodeUnterminated;
    node->m_name = InternName(nameStart, nameEnd);
    // AddChild may already have indexed this child under its empty name, so the parent's index has
    // to go once the real name is known.
    if (node->m_parent)
        node->m_parent->dropChildIndex();
    SkipSpaceOrControl();
    if (pos >= n)
        return kCodeUnterminated;

    // attrStart is the input position of the first token, attrBase the length m_attrText had then;
    // spans are kept relative to the node's attribute string.
    qsizetype attrStart = -1;
    qsizetype attrBase = 0;
    // Each pass reads one token, and a quoted part may hold blanks, "/" and ">": a="x y" is a
    // single token.
    while (Code(s[pos]) != '/' && Code(s[pos]) != '>') {
        const qsizetype tokenStart = pos;
        while (pos < n) {
            if (Code(s[pos]) == '"') {
                // Inside quotes nothing but the closing quote matters.
                const qsizetype close = Find('"', pos + 1);
                pos = close < 0 ? n : close + 1;
                continue;
            }
            if (IsTerminator(pos))
                break;
            ++pos;
        }
        if (pos >= n)
            return kCodeUnterminated;
        if (attrStart < 0) {
            // Entries read from the file share one string: the attribute area of the tag,
            // appended behind any entries the node already had.
            attrStart = tokenStart;
            attrBase = node->m_attrText.size();
        }
        // Example: in <r a="1" bb> the first token starts at input offset 3 with attrBase 0,
        // giving spans (0,5) and (6,2) inside the decoded a="1" bb.
        spans.push_back(attrBase + tokenStart - attrStart);
        spans.push_back(pos - tokenStart);
        const qsizetype tokenEnd = pos;
        SkipSpaceOrControl();
        if (pos >= n)
            return kCodeUnterminated;
        if (Code(s[pos]) == '/' || Code(s[pos]) == '>') {
            // The text from the first token to the end of the last, separators included, is
            // decoded once and appended.
            node->m_attrText += Decode(attrStart, tokenEnd);
            node->m_attrSpans.insert(node->m_attrSpans.end(), spans.begin(), spans.end());
            spans.clear();
        }
    }
    if (Code(s[pos]) == '/') {
        // The "/" is taken to be followed by ">" and both are stepped over.
        pos += 2;
        return 0;
    }
    ++pos;

    // A PRE element's content is kept as raw text up to "</PRE>" in any case: inner tags become
    // text, and without that end tag the rest of the input is taken, with no error.
    if (nameEnd - nameStart == 3 && MatchesIgnoringCase(nameStart, "PRE")) {
        qsizetype close = pos;
        for (;;) {
            close = Find('<', close);
            if (close < 0 || MatchesIgnoringCase(close, "</PRE>"))
                break;
            ++close;
        }
        const qsizetype end = close < 0 ? n : close;
        if (end > pos)
            node->appendText(Decode(pos, end));
        pos = close < 0 ? n : close + 6;
        return 0;
    }

    const qsizetype nameLength = nameEnd - nameStart;
    // Text runs become node text, child elements recurse, and the element's own end tag returns.
    while (pos < n) {
        const qsizetype runStart = pos;
        SkipBlanks();
        if (pos >= n) {
            node->appendText(Decode(runStart, n));
            break;
        }
        // A run keeps its leading blanks: "  ab <x/>" adds "  ab " and stops at "<".
        if (Code(s[pos]) != '<') {
            const qsizetype lt = Find('<', pos);
            const qsizetype end = lt < 0 ? n : lt;
            node->appendText(Decode(runStart, end));
            pos = end;
            continue;
        }
        // Blanks followed by "<" are dropped.
        if (pos + 1 >= n)
            return kCodeUnterminated;
        const unsigned next = Code(s[pos + 1]);
        if (next == '/') {
            // The end tag must repeat the element's name, without regard to ASCII case: </row>
            // closes Row; the character after the name is stepped over as ">".
            if (pos + 2 + nameLength <= n && SameAsciiFold(pos + 2, nameStart, nameLength)) {
                pos += 2 + nameLength + 1;
                return 0;
            }
            return kCodeNotClosed;
        }
        if (next == '?' || next == '!') {
            if (const int code = SkipMarkup())
                return code;
            continue;
        }
        // The child is attached before it is filled, so after an error the partial subtree stays
        // in the tree.
        TxdataNode* child = node->AddChild(std::make_unique<TxdataNode>());
        if (const int code = ParseElement(child, depth + 1))
            return code;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Writer: no whitespace is added anywhere; text escapes the quote, "<" and ">".

namespace {

// Collects windows-1250 bytes in a buffer grown ahead of writing; m_len counts bytes written, and
// Take trims the spare space.
class ByteSink {
public:
    void Ascii(const char* text, qsizetype len) {
        std::memcpy(Reserve(len), text, size_t(len));
        m_len += len;
    }
    void Raw(QStringView text) {
        // Each UTF-16 unit gives at most one byte, so text.size() bytes suffice.
        char* d = Reserve(text.size());
        m_len += EncodeInto(d, text, false);
    }
    void Escaped(QStringView text) {
        // Six bytes per unit cover the longest entity, "&quot;".
        char* d = Reserve(text.size() * 6);
        m_len += EncodeInto(d, text, true);
    }
    QByteArray Take() {
        m_buf.resize(m_len);
        return std::move(m_buf);
    }

private:
    char* Reserve(qsizetype extra) {
        if (m_len + extra > m_buf.size()) {
            // Growing to at least double plus 256 keeps the number of resizes logarithmic in the
            // output size.
            m_buf.resize(std::max(m_len + extra, m_buf.size() * 2 + 256));
        }
        return m_buf.data() + m_len;
    }
    static qsizetype EncodeInto(char* d, QStringView text, bool escape) {
        const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        qsizetype w = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = p[i];
            if (c < 0x80) {
                if (escape && (c == '"' || c == '<' || c == '>')) {
                    const char* entity = c == '"' ? "&quot;" : (c == '<' ? "&lt;" : "&gt;");
                    const qsizetype len = c == '"' ? 6 : 4;
                    std::memcpy(d + w, entity, size_t(len));
                    w += len;
                } else {
                    d[w++] = static_cast<char>(c);
                }
                continue;
            }
            // A zero from ByteFor means no windows-1250 byte; such a unit, or a whole surrogate
            // pair, becomes one "?".
            const unsigned char b = Cp1250::ByteFor(c);
            if (b != 0) {
                d[w++] = static_cast<char>(b);
            } else {
                if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
                    ++i;
                d[w++] = '?';
            }
        }
        return w;
    }

    QByteArray m_buf;
    qsizetype m_len = 0;
};

// Same interface as ByteSink for UTF-16 output; Escaped copies each stretch between special
// characters in one piece.
class StringSink {
public:
    void Ascii(const char* text, qsizetype len) { m_buf += QLatin1String(text, len); }
    void Raw(QStringView text) { m_buf += text; }
    void Escaped(QStringView text) {
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c != '"' && c != '<' && c != '>')
                continue;
            m_buf += text.mid(from, i - from);
            m_buf += c == '"' ? QLatin1String("&quot;")
                              : (c == '<' ? QLatin1String("&lt;") : QLatin1String("&gt;"));
            from = i + 1;
        }
        m_buf += text.mid(from);
    }
    QString Take() { return std::move(m_buf); }

private:
    QString m_buf;
};

}  // namespace

// Writes a node's start tag with each attribute entry as stored after one space, then its content
// and end tag, recursing into children.
struct TxdataWriter {
    template <typename Sink>
    static void Write(const TxdataNode& node, Sink& out) {
        out.Ascii("<", 1);
        out.Raw(node.m_name);
        for (int i = 0; i < node.AttributeCount(); ++i) {
            out.Ascii(" ", 1);
            out.Raw(node.attrView(i));
        }
        // No text and no children gives "<Name/>", which EndsWithRootEndTag also accepts.
        if (node.m_value.isEmpty() && node.m_children.empty()) {
            out.Ascii("/>", 2);
            return;
        }
        out.Ascii(">", 1);
        // Without explicit content all text comes before the children: value "ab" with two
        // children writes ab, then both children.
        if (!node.m_explicitContent) {
            if (!node.m_value.isEmpty())
                out.Escaped(node.m_value);
            // After a Detach the slot count can exceed the children, hence the minimum.
            const size_t slots = std::min(size_t(node.m_slots), node.m_children.size());
            for (size_t i = 0; i < slots; ++i)
                Write(*node.m_children[i], out);
            out.Ascii("</", 2);
            out.Raw(node.m_name);
            out.Ascii(">", 1);
            return;
        }
        // Each zero character is the slot of the next child in order: content "a\0b\0" writes a,
        // child 1, b, child 2.
        const QString& content = node.m_content;
        const auto* p = reinterpret_cast<const char16_t*>(content.utf16());
        const qsizetype n = content.size();
        qsizetype runStart = 0;
        size_t slot = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (p[i] != 0)
                continue;
            if (i > runStart)
                out.Escaped(QStringView(p + runStart, i - runStart));
            // A slot without a child (after a Detach) writes nothing.
            if (slot < node.m_children.size())
                Write(*node.m_children[slot], out);
            ++slot;
            runStart = i + 1;
        }
        if (n > runStart)
            out.Escaped(QStringView(p + runStart, n - runStart));
        out.Ascii("</", 2);
        out.Raw(node.m_name);
        out.Ascii(">", 1);
    }
};

// ---------------------------------------------------------------------------------------------

// The first child of every name, by a hash of the name without regard to ASCII case.
struct TxdataChildIndex {
    // Keys are name hashes, so different names can share a bucket; Find compares the names to pick
    // the right node.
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

TxdataNode::TxdataNode(const QString& name) : m_name(name) {}

// ChildNamed rebuilds the index on the next lookup among 32 or more children.
void TxdataNode::dropChildIndex() {
    m_childIndex.reset();
}

void TxdataNode::SetName(const QString& name) {
    m_name = name;
    if (m_parent)
        m_parent->dropChildIndex();
}

TxdataNode::~TxdataNode() {
    dropChildIndex();
    while (!m_children.empty())
        m_children.pop_back();
}

std::unique_ptr<TxdataNode> TxdataNode::Create(const QString& name) {
    return std::make_unique<TxdataNode>(name);
}

// Entry i has its offset at m_attrSpans[2i] and its length at [2i+1]; the index is not checked, so
// callers keep it below AttributeCount.
QStringView TxdataNode::attrView(int index) const {
    const size_t at = size_t(index) * 2;
    return QStringView(m_attrText).mid(m_attrSpans[at], m_attrSpans[at + 1]);
}

QStringList TxdataNode::Attributes() const {
    QStringList list;
    list.reserve(AttributeCount());
    for (int i = 0; i < AttributeCount(); ++i)
        list.append(attrView(i).toString());
    return list;
}

// An index out of range gives an empty string.
QString TxdataNode::AttributeEntry(int index) const {
    if (index < 0 || index >= AttributeCount())
        return QString();
    return attrView(index).toString();
}

int TxdataNode::findAttribute(QStringView name) const {
    // An entry's name is what stands before its first "=": a wanted name holding "=" never
    // matches, any other matches an entry that starts with it followed by "=" or nothing.
    if (m_attrSpans.empty() || IndexOfChar(name, u'=') >= 0)
        return -1;
    const qsizetype length = name.size();
    for (int i = 0; i < AttributeCount(); ++i) {
        const QStringView entry = attrView(i);
        // For name "id", entries id, id=5 and ID=5 match, while idx=5 does not.
        if (entry.size() < length || (entry.size() > length && entry[length] != u'='))
            continue;
        if (SameName(entry.left(length), name))
            return i;
    }
    return -1;
}

QString TxdataNode::Attribute(const QString& name) const {
    return attributeView(name).toString();
}

// An entry without "=" exists but gives an empty value. The value is trimmed and one pair of
// enclosing quotes removed: a="x y" gives x y, a=5 gives 5, a lone quote stays. Entities stay
// encoded here.
QStringView TxdataNode::attributeView(QStringView name) const {
    const int index = findAttribute(name);
    if (index < 0)
        return {};
    const QStringView entry = attrView(index);
    const qsizetype eq = entry.indexOf(u'=');
    if (eq < 0)
        return {};
    QStringView value = TrimControls(entry.mid(eq + 1));
    if (value.size() > 1 && value.front() == u'"' && value.back() == u'"') {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

bool TxdataNode::HasAttribute(const QString& name) const {
    return findAttribute(name) >= 0;
}

// The entry text is appended as it is; neither its form nor a duplicate name is checked.
void TxdataNode::AddAttributeEntry(const QString& entry) {
    m_attrSpans.push_back(m_attrText.size());
    m_attrSpans.push_back(entry.size());
    m_attrText += entry;
}

// An empty value removes the entry's span, but its characters stay in m_attrText until every entry
// is gone; a value already stored as written changes nothing.
void TxdataNode::SetAttribute(const QString& name, const QString& value) {
    const int index = findAttribute(name);
    if (value.isEmpty()) {
        if (index < 0)
            return;
        const size_t at = size_t(index) * 2;
        m_attrSpans.erase(m_attrSpans.begin() + qsizetype(at),
                          m_attrSpans.begin() + qsizetype(at) + 2);
        if (m_attrSpans.empty())
            m_attrText.clear();
        return;
    }
    const QString escaped = EscapeAttributeValue(value);
    if (index >= 0 && EntryIs(attrView(index), name, escaped))
        return;
    const QString entry = name + QLatin1String("=\"") + escaped + u'"';
    if (index < 0) {
        AddAttributeEntry(entry);
        return;
    }
    const size_t at = size_t(index) * 2;
    const qsizetype start = m_attrSpans[at];
    const qsizetype oldLength = m_attrSpans[at + 1];
    m_attrText.replace(start, oldLength, entry);
    m_attrSpans[at + 1] = entry.size();
    // Later entries shift by the change in length: replacing a 5-character entry at offset 0 by 7
    // characters moves an entry at 6 to 8.
    const qsizetype delta = entry.size() - oldLength;
    for (size_t i = 0; i < m_attrSpans.size(); i += 2) {
        if (i != at && m_attrSpans[i] > start)
            m_attrSpans[i] += delta;
    }
}

// Without explicit content the text comes first and the slots follow as zero characters: value
// "ab" with 2 slots gives "ab\0\0".
QString TxdataNode::Content() const {
    if (m_explicitContent)
        return m_content;
    if (m_slots == 0)
        return m_value;
    return m_value + QString(m_slots, QChar(0));
}

// The first text after a child switches the node to explicit content, fixing the order so far so
// that later runs and children interleave; m_value still collects every run without slots.
void TxdataNode::appendText(const QString& run) {
    if (run.isEmpty())
        return;
    if (!m_explicitContent && m_slots > 0) {
        m_content = Content();
        m_explicitContent = true;
    }
    m_value += run;
    if (m_explicitContent)
        m_content += run;
}

// A text of one byte or less leaves the node unchanged. Otherwise text and children are cleared
// and the name replaced, but attributes are kept, so parsed entries are appended behind them.
void TxdataNode::LoadFromText(const QByteArray& text) {
    if (text.size() <= 1)
        return;
    Clear();
    TxdataParser<char> parser(text.constData(), text.size());
    if (const int code = parser.ParseElement(this, 0)) {
        // Positions are one-based and capped, so an error past the end reports size + 1.
        throw ExmlParseException(code, std::min(parser.pos, text.size()) + 1);
    }
}

void TxdataNode::LoadFromString(const QString& text) {
    if (text.size() <= 1)
        return;
    Clear();
    // The string's units are read in place, with no windows-1250 step.
    TxdataParser<char16_t> parser(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    if (const int code = parser.ParseElement(this, 0)) {
        throw ExmlParseException(code, std::min(parser.pos, text.size()) + 1);
    }
}

// No declaration is written; Clone parses this text back.
QString TxdataNode::AsText() const {
    StringSink sink;
    TxdataWriter::Write(*this, sink);
    return sink.Take();
}

// Characters without a windows-1250 byte come out as "?".
QByteArray TxdataNode::AsBytes() const {
    ByteSink sink;
    TxdataWriter::Write(*this, sink);
    return sink.Take();
}

QByteArray TxdataNode::PlainFileBytes() const {
    ByteSink sink;
    sink.Ascii(kPlainDeclaration, qsizetype(sizeof(kPlainDeclaration) - 1));
    TxdataWriter::Write(*this, sink);
    return sink.Take();
}

// The declaration is encrypted with the tree, and the RC4 output is armoured as one-line Base64,
// the form IsStrictBase64 accepts on loading.
QByteArray TxdataNode::EncryptedFileBytes(const QString& passphrase) const {
    ByteSink sink;
    sink.Ascii(kEncryptedDeclaration, qsizetype(sizeof(kEncryptedDeclaration) - 1));
    TxdataWriter::Write(*this, sink);
    QByteArray data = sink.Take();
    Rc4 cipher(PassphraseKey(passphrase));
    cipher.Apply(data);
    return data.toBase64();
}

// Read and parse failures throw, so true is the only return value.
bool TxdataNode::LoadFromFile(const QString& path) {
    LoadFromText(ReadWholeFile(path));
    return true;
}

bool TxdataNode::LoadFromFileEncrypted(const QString& path, const QString& passphrase) {
    const std::optional<QByteArray> data = DecryptFileBytes(ReadWholeFile(path), passphrase);
    if (!data) {
        throw EFileError(path, QStringLiteral("zawartość nie jest zaszyfrowanym plikiem programu"));
    }
    // Every encrypted file starts with the declaration. A wrong passphrase gives noise that the
    // forgiving parser might still accept, and whoever saves that tree would destroy the file.
    if (data->size() > 1 && !data->startsWith("<?xml"))
        throw ExmlParseException(1003, 1);
    LoadFromText(*data);
    return true;
}

// Returns nothing only when the input is not strict Base64; a wrong passphrase still yields bytes,
// which the caller has to check.
std::optional<QByteArray> TxdataNode::DecryptFileBytes(const QByteArray& armoured,
                                                       const QString& passphrase) {
    if (!IsStrictBase64(armoured))
        return std::nullopt;
    QByteArray data = QByteArray::fromBase64(armoured);
    Rc4 cipher(PassphraseKey(passphrase));
    cipher.Apply(data);
    return data;
}

void TxdataNode::SaveToFile(const QString& path) const {
    WriteWholeFile(path, PlainFileBytes());
}

void TxdataNode::SaveToFileEncrypted(const QString& path, const QString& passphrase) const {
    WriteWholeFile(path, EncryptedFileBytes(passphrase));
}

TxdataNode* TxdataNode::FindChild(const QString& name) const {
    return findChild(name);
}

// Trimming runs only when an end is blank. ":n" picks the n-th child counting from 1, so ":1" is
// the first; a non-numeric or out-of-range n gives null.
TxdataNode* TxdataNode::findChild(QStringView name) const {
    QStringView wanted = name;
    if (!wanted.isEmpty() && (wanted.front().unicode() <= 32 || wanted.back().unicode() <= 32))
        wanted = TrimControls(wanted);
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
    // Below 32 children a front-to-back scan returns the first match; the index holds the first
    // child of each name in document order, so both paths give the same node.
    if (m_children.size() < kIndexedChildren) {
        for (const auto& child : m_children) {
            if (SameName(child->m_name, name))
                return child.get();
        }
        return nullptr;
    }
    if (!m_childIndex) {
        // Built on the first lookup in a long list; AddChild keeps it current, while renaming,
        // detaching, sorting and clearing drop it.
        m_childIndex = std::make_unique<TxdataChildIndex>();
        m_childIndex->First.reserve(m_children.size());
        for (const auto& child : m_children)
            m_childIndex->Add(child.get());
    }
    return m_childIndex->Find(name, FoldedNameHash(name));
}

// ".." goes to the parent and, when allowed, "." to the node the path started from; a segment with
// "[" is name[key=value], anything else a child name for findChild.
TxdataNode* TxdataNode::resolveSegment(QStringView segment, const TxdataNode* origin,
                                       bool allowDot) const {
    if (!segment.isEmpty() && segment.front() == u'.') {
        if (segment.size() == 2 && segment[1] == u'.')
            return m_parent;
        if (allowDot && segment.size() == 1)
            return const_cast<TxdataNode*>(origin);
    }
    const qsizetype bracket = IndexOfChar(segment, u'[');
    if (bracket < 0)
        return findChild(segment);

    // Example: Row[@id="7"] gives name Row, key id and wanted 7; without "=" wanted is empty and
    // matches a child whose key is missing or empty.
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
    // Otherwise the first child whose key child element has wanted as its raw value; neither pass
    // decodes entities.
    for (const auto& child : m_children) {
        if (!SameName(child->m_name, name))
            continue;
        const TxdataNode* field = child->findChild(key);
        if (field && field->m_value == wanted)
            return child.get();
    }
    return nullptr;
}

TxdataNode* TxdataNode::FindNode(const QString& path) const {
    return findNode(path);
}

// A leading slash is ignored and an empty path gives this node; a null at any step ends the walk
// with null.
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

// An element found by the path gives its decoded value, even when empty. Otherwise the last
// segment is read as an attribute of the node the rest names: "a/b" without a child b returns
// attribute b of a.
QString TxdataNode::GetValue(const QString& path) const {
    if (const TxdataNode* node = findNode(path))
        return DecodeEntities(node->m_value);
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

// Existing segments are followed and missing ones created as plain children named by the segment
// text. With asAttribute the last node becomes an attribute of its parent: SetValue("a/id", "7",
// true) deletes child id of a, creating it first if needed, and sets id="7" on a.
void TxdataNode::SetValue(const QString& path, const QString& value, bool asAttribute) {
    QStringView rest(path);
    if (rest.startsWith(u'/'))
        rest = rest.mid(1);
    const QList<QStringView> segments = rest.isEmpty() ? QList<QStringView>() : rest.split(u'/');
    TxdataNode* node = this;
    qsizetype i = 0;
    for (; i < segments.size(); ++i) {
        // Without "." support, a "." segment is looked up, or created, as a child named ".".
        TxdataNode* next = node->resolveSegment(segments[i], this, false);
        if (!next)
            break;
        node = next;
    }
    for (; i < segments.size(); ++i)
        node = node->AddChild(segments[i].toString());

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

// FindChild's rules apply, so ":n" or a name with blank ends can find a child, while a new child
// gets the name unchanged.
TxdataNode* TxdataNode::GetOrAddChild(const QString& name) {
    if (TxdataNode* child = FindChild(name))
        return child;
    return AddChild(name);
}

// One-based like the ":n" path form; out of range throws std::out_of_range where findChild returns
// null.
TxdataNode* TxdataNode::Child(int n) const {
    if (n < 1 || n > ChildCount())
        throw std::out_of_range("TxdataNode::Child index out of range");
    return m_children[size_t(n - 1)].get();
}

// Takes ownership and sets the parent; with explicit content a zero character marks the new slot
// at the end, otherwise the slot count grows. A built index gets the child unless its name is
// already there.
TxdataNode* TxdataNode::AddChild(std::unique_ptr<TxdataNode> node) {
    node->m_parent = this;
    // Four places on first use spare the first reallocations for small elements.
    if (m_children.capacity() == 0)
        m_children.reserve(4);
    m_children.push_back(std::move(node));
    if (m_childIndex)
        m_childIndex->Add(m_children.back().get());
    if (m_explicitContent) {
        m_content.append(QChar(0));
    } else {
        ++m_slots;
    }
    return m_children.back().get();
}

TxdataNode* TxdataNode::AddChild(const QString& name) {
    return AddChild(std::make_unique<TxdataNode>(name));
}

// Takes this node out of its parent's list and hands ownership to the caller; a root gives null.
// The parent's slot count or zero marker stays in place.
std::unique_ptr<TxdataNode> TxdataNode::Detach() {
    if (!m_parent)
        return nullptr;
    auto& siblings = m_parent->m_children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() != this)
            continue;
        std::unique_ptr<TxdataNode> self = std::move(*it);
        siblings.erase(it);
        m_parent->dropChildIndex();
        m_parent = nullptr;
        return self;
    }
    return nullptr;
}

// Destroys the node at once if it has a parent; a root is left alone, since Detach gives null.
void TxdataNode::Delete() {
    Detach().reset();
}

void TxdataNode::ClearAttributes() {
    m_attrText.clear();
    m_attrSpans.clear();
}

// Name and attributes are kept; text, slots and children go.
void TxdataNode::Clear() {
    m_value.clear();
    m_content.clear();
    m_slots = 0;
    m_explicitContent = false;
    dropChildIndex();
    while (!m_children.empty())
        m_children.pop_back();
}

// Replaces all text and resets the slot bookkeeping but keeps the children, which the writer then
// leaves out since m_slots is 0.
void TxdataNode::SetNodeValue(const QString& value) {
    m_value = value;
    m_content.clear();
    m_slots = 0;
    m_explicitContent = false;
}

// Zero-based, unlike Child and ":n".
int TxdataNode::IndexOf(const TxdataNode* child) const {
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == child)
            return int(i);
    }
    return -1;
}

// Copies by writing this subtree as text and parsing it back, so the copy has no parent and holds
// only what the writer outputs.
std::unique_ptr<TxdataNode> TxdataNode::Clone() const {
    auto copy = std::make_unique<TxdataNode>();
    copy->LoadFromString(AsText());
    return copy;
}

// Orders children by the raw value of their first child named key; a pair where either lacks it
// compares equal, and descending order negates the comparer's result.
void TxdataNode::SortChildren(const QString& key, bool ascending, const TxdataComparer& comparer) {
    if (!comparer || m_children.empty())
        return;
    auto compare = [&](const TxdataNode* a, const TxdataNode* b) {
        const TxdataNode* ka = a->FindChild(key);
        const TxdataNode* kb = b->FindChild(key);
        if (!ka || !kb)
            return 0;
        const int result = comparer(ka->m_value, kb->m_value);
        return ascending ? result : -result;
    };
    // Quicksort with the middle element as pivot; like the original, not stable.
    auto& list = m_children;
    // Partitions around the middle element's node, recurses into the left part and loops on the
    // right, so recursion depth follows the left parts.
    auto quickSort = [&](auto&& self, qsizetype left, qsizetype right) -> void {
        qsizetype i = left;
        do {
            i = left;
            qsizetype j = right;
            const TxdataNode* pivot = list[size_t((left + right) >> 1)].get();
            do {
                while (compare(list[size_t(i)].get(), pivot) < 0)
                    ++i;
                while (compare(list[size_t(j)].get(), pivot) > 0)
                    --j;
                if (i <= j) {
                    std::swap(list[size_t(i)], list[size_t(j)]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (left < j)
                self(self, left, j);
            left = i;
        } while (i < right);
    };
    // Slots and zero markers are not reordered, so text keeps its place while children move
    // between slots.
    dropChildIndex();
    quickSort(quickSort, 0, qsizetype(list.size()) - 1);
}

// ---------------------------------------------------------------------------------------------

int CompareAsText(const QString& a, const QString& b) {
    // Compares by code units with case, reduced to -1, 0 or 1.
    const int c = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Control characters are trimmed first; empty text counts as 0, while any other non-number throws
// EConvertError.
int CompareAsInteger(const QString& a, const QString& b) {
    const int x = StrToIntOrZero(TrimControls(a).toString());
    const int y = StrToIntOrZero(TrimControls(b).toString());
    return x < y ? -1 : (x > y ? 1 : 0);
}

TxdataComparer CompareAsDate(const QString& dateFormat, const QString& timeFormat) {
    // Each comparison converts both texts again: first as date, space and time in the given
    // formats, then as a date alone at midnight.
    return [dateFormat, timeFormat](const QString& a, const QString& b) {
        // A value that does not convert counts as day 0 of the old date type (1899-12-30).
        static const qint64 kDayZero =
            QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        auto toMs = [&](const QString& text) -> qint64 {
            const QString t = TrimControls(text).toString();
            QDateTime dt = QDateTime::fromString(t, dateFormat + u' ' + timeFormat);
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(t, dateFormat), QTime(0, 0));
            if (!dt.isValid())
                return kDayZero;
            // The clock fields are kept and relabelled as UTC, so texts order by their written
            // time in any local zone.
            dt.setTimeSpec(Qt::UTC);
            return dt.toMSecsSinceEpoch();
        };
        const qint64 x = toMs(a);
        const qint64 y = toMs(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
}

QString BoolToFlag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Only exactly "1" is true; " 1", "2" or "true" are false.
bool FlagToBool(const QString& text) {
    return text == QLatin1String("1");
}

QString FlagToTakNie(const QString& text) {
    return text == QLatin1String("1") ? QStringLiteral("Tak") : QStringLiteral("Nie");
}

// Empty text gives 0; a lone sign, any non-digit including blanks, or a value outside int throws
// EConvertError.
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
        // The bound INT_MAX + 1 lets "-2147483648" through before the sign is applied, and stops
        // long digit runs well before qint64 could overflow.
        if (value > qint64(INT_MAX) + 1)
            throw EConvertError(text);
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        throw EConvertError(text);
    return int(value);
}

// Decodes only lt, gt, apos and quot; any other "&" sequence, "&amp;" included, stays: "a&lt;b&x"
// gives "a<b&x".
QString DecodeEntities(const QString& text) {
    qsizetype amp = text.indexOf(u'&');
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
        // Scanning resumes after a replaced entity, or one past an unmatched "&".
        amp = text.indexOf(u'&', std::max(done, amp + 1));
    }
    // No entity matched, so the input is returned as it was.
    if (done == 0)
        return text;
    out += view.mid(done);
    return out;
}

// Tells whether the text, after trailing blanks and control bytes, ends as the writer closes root:
// "</Name>" without regard to case, or "/>" for a root with no value and no children.
bool EndsWithRootEndTag(const QByteArray& text, const TxdataNode& root) {
    qsizetype end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    const QByteArrayView body(text.constData(), end);
    // The writer closes an element without value or children as "<Name/>".
    if (root.ChildCount() == 0 && root.Value().isEmpty() && body.endsWith("/>"))
        return true;
    // The name is encoded as windows-1250, matching the bytes AsBytes and PlainFileBytes write.
    const QByteArray tag = "</" + Cp1250::Encode(root.Name()) + '>';
    if (body.size() < tag.size())
        return false;
    return qstrnicmp(body.constData() + body.size() - tag.size(), tag.size(), tag.constData(),
                     tag.size()) == 0;
}

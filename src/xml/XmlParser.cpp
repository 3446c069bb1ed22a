// The parser: the program's own forgiving dialect, over windows-1250 bytes or UTF-16 text.
#include "xml/XmlNode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "xml/Cp1250.h"
#include "xml/XmlNodeInternal.h"

using namespace TxdataDetail;

// A recursive-descent parser over code units of type Ch: char for windows-1250 bytes, char16_t for
// UTF-16 text. One cursor, pos, is shared by every level of nesting. The name and short-text
// caches live only as long as one parser, which is one parse.
template <typename Ch>
class TxdataParser {
public:
    // The text is not copied. It must outlive the parser, because the name cache keeps views into
    // it.
    TxdataParser(const Ch* text, qsizetype size) : s(text), n(size) {}

    // Returns 0 or one of the kCode values. pos is then just past the element's end, or where
    // parsing stopped.
    int ParseElement(TxdataNode* node, int depth);
    qsizetype pos = 0;

private:
    // Bytes are read unsigned, so windows-1250 characters above 127 compare as 128 to 255 rather
    // than as negative values.
    static unsigned Code(Ch c) {
        if constexpr (sizeof(Ch) == 1) {
            return static_cast<unsigned char>(c);
        } else {
            return c;
        }
    }
    // Code 0 is not blank here but is in IsSpaceOrControl: blank skipping stops at a NUL, while
    // inside a tag a NUL separates tokens like a space.
    bool IsBlank(qsizetype i) const { return Code(s[i]) >= 1 && Code(s[i]) <= 32; }
    bool IsSpaceOrControl(qsizetype i) const { return Code(s[i]) <= 32; }
    // A name or an unquoted part of an attribute token ends at code 32 or below, at "/" or at ">".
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
    // Returns an absolute index or -1. The byte form uses memchr.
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
    QString Decode(qsizetype from, qsizetype to) const {
        if constexpr (sizeof(Ch) == 1) {
            return Cp1250::Decode(QByteArrayView(s + from, to - from));
        } else {
            return QString(reinterpret_cast<const QChar*>(s + from), to - from);
        }
    }
    // Short texts ("0", "1", "48", "Tak") stand in a document many times over: each is decoded
    // once and then shared, as long as no other short text took its place in the table.
    QString DecodeText(qsizetype from, qsizetype to) {
        const qsizetype length = to - from;
        if (length <= 0 || length > 4)
            return Decode(from, to);
        // Up to four 16-bit codes pack into 64 bits: "48" gives (0x34 << 16) | 0x38 = 0x340038.
        // Length is kept beside the key because a leading code 0 adds nothing to it.
        quint64 key = 0;
        for (qsizetype i = from; i < to; ++i)
            key = (key << 16) | Code(s[i]);
        // The top six bits of the product pick one of the 64 slots.
        TShortText& slot = shortTexts[size_t((key * 0x9E3779B97F4A7C15ULL) >> 58)];
        // A different text in the same slot simply replaces it. The returned QString shares its
        // data with the slot.
        if (slot.Length != length || slot.Key != key) {
            slot.Key = key;
            slot.Length = length;
            slot.Text = Decode(from, to);
        }
        return slot.Text;
    }
    // Documents repeat a handful of element names many times; share one string for each.
    QString InternName(qsizetype from, qsizetype to) {
        // The key is a view into the source, so matching is exact: "Row" and "ROW" are stored
        // apart.
        std::basic_string_view<Ch> key(s + from, size_t(to - from));
        for (const auto& [known, name] : names) {
            if (known == key)
                return name;
        }
        QString name = Decode(from, to);
        // At most 64 names are kept, which keeps the linear scan short. Further names are decoded
        // on every use.
        if (names.size() < 64)
            names.emplace_back(key, name);
        return name;
    }
    bool SameAsciiFold(qsizetype at, qsizetype other, qsizetype len) const {
        for (qsizetype i = 0; i < len; ++i) {
            const unsigned a = Code(s[at + i]);
            const unsigned b = Code(s[other + i]);
            if (a != b && LowerAscii(char16_t(a)) != LowerAscii(char16_t(b)))
                return false;
        }
        return true;
    }
    bool MatchesIgnoringCase(qsizetype at, const char* ascii) const {
        const qsizetype len = qsizetype(std::strlen(ascii));
        if (at + len > n)
            return false;
        for (qsizetype i = 0; i < len; ++i) {
            const unsigned c = Code(s[at + i]);
            if (LowerAscii(char16_t(c)) != LowerAscii(char16_t(ascii[i])))
                return false;
        }
        return true;
    }
    int SkipMarkup();

    const Ch* s;
    qsizetype n;
    std::vector<std::pair<std::basic_string_view<Ch>, QString>> names;
    std::vector<qsizetype> spans;
    struct TShortText {
        quint64 Key = 0;
        qsizetype Length = 0;
        QString Text;
    };
    std::array<TShortText, 64> shortTexts;
};

// At "<!" or "<?": steps past a comment, declaration or processing instruction.
template <typename Ch>
int TxdataParser<Ch>::SkipMarkup() {
    // pos is at "<", and the caller has seen "!" or "?" at pos + 1.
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
        // pos moves two past the first "?" from the third character on. For "<?xml version=\"1.0\"
        // ?>" that lands just after the ">".
        const qsizetype question = Find('?', start + 2);
        if (question < 0)
            return kCodeUnterminated;
        pos = question + 2;
    }
    return 0;
}

template <typename Ch>
int TxdataParser<Ch>::ParseElement(TxdataNode* node, int depth) {
    // depth is 0 at the root, so an element nested 2049 levels deep fails.
    if (depth > TxdataNode::kMaxDepth)
        return kCodeTooDeep;
    // Blanks, comments, declarations and processing instructions may precede the start tag. Any
    // other text gives 1003, and an end tag gives 1002.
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

    // The name runs to the first terminator and may be empty, as in "<>".
    const qsizetype nameStart = pos;
    while (pos < n && !IsTerminator(pos))
        ++pos;
    const qsizetype nameEnd = pos;
    if (pos >= n)
        return kCodeUnterminated;
    node->m_name = InternName(nameStart, nameEnd);
    // The parent's name index is keyed on its children's names, and this child's name has just
    // changed.
    if (node->m_parent)
        node->m_parent->dropChildIndex();
    SkipSpaceOrControl();
    if (pos >= n)
        return kCodeUnterminated;

    // attrStart stays -1 until the first token. attrBase is the length of the AttrText already
    // there, so new spans count from its end.
    qsizetype attrStart = -1;
    qsizetype attrBase = 0;
    // Each pass reads one entry. Quotes may hold blanks, "/" or ">", and an unclosed quote runs to
    // the end of the text and gives 1004.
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
            attrBase = node->extras().AttrText.size();
        }
        // For <A x="1" y="2"> the spans are (0, 5) and (6, 5). AttrText gets x="1" y="2", blank
        // included.
        spans.push_back(attrBase + tokenStart - attrStart);
        spans.push_back(pos - tokenStart);
        const qsizetype tokenEnd = pos;
        SkipSpaceOrControl();
        if (pos >= n)
            return kCodeUnterminated;
        // After the last token, the area from the first token to the end of the last is decoded in
        // one go.
        if (Code(s[pos]) == '/' || Code(s[pos]) == '>') {
            // extras() created m_extras at the first token, so it is not null here.
            TxdataExtras& extras = *node->m_extras;
            extras.AttrText += Decode(attrStart, tokenEnd);
            extras.Spans.insert(extras.Spans.end(), spans.begin(), spans.end());
            spans.clear();
        }
    }
    // An empty element such as <A/>: pos steps over the two units "/>".
    if (Code(s[pos]) == '/') {
        pos += 2;
        return 0;
    }
    ++pos;

    // Inside a PRE element of any case, the content is raw text up to the first "</PRE>" of any
    // case. Tags are not parsed and blanks are not skipped. Without a closing tag the text runs to
    // the end, and the parse still succeeds.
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
            node->appendParsedText(Decode(pos, end));
        // Six is the length of "</PRE>".
        pos = close < 0 ? n : close + 6;
        return 0;
    }

    const qsizetype nameLength = nameEnd - nameStart;
    while (pos < n) {
        // runStart is taken before the blanks, so a text run keeps its leading blanks when text
        // follows them.
        const qsizetype runStart = pos;
        SkipBlanks();
        // Text that ends the input without an end tag is kept and counts as success.
        // EndsWithRootEndTag is what tells such a cut-off text apart.
        if (pos >= n) {
            node->appendParsedText(DecodeText(runStart, n));
            break;
        }
        // A run goes from runStart to the next "<", trailing blanks included: "  7<" gives "  7".
        if (Code(s[pos]) != '<') {
            const qsizetype lt = Find('<', pos);
            const qsizetype end = lt < 0 ? n : lt;
            node->appendParsedText(DecodeText(runStart, end));
            pos = end;
            continue;
        }
        // Blanks followed by "<" are dropped.
        if (pos + 1 >= n)
            return kCodeUnterminated;
        const unsigned next = Code(s[pos + 1]);
        if (next == '/') {
            // The end tag is matched against this element's own name, ASCII case aside. For name
            // "AB" and "</Ab>", pos advances 2 + 2 + 1 = 5. Any other end tag gives 1001.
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
        // The child is appended before it is parsed, so its parent is set. On error the tree stays
        // as far as it was built.
        TxdataNode* child = node->appendParsedChild(std::make_unique<TxdataNode>());
        if (const int code = ParseElement(child, depth + 1))
            return code;
    }
    return 0;
}

void TxdataNode::LoadFromText(const QByteArray& text) {
    // A text of zero or one byte leaves the node untouched and raises no error.
    if (text.size() <= 1)
        return;
    Clear();
    TxdataParser<char> parser(text.constData(), text.size());
    const int code = parser.ParseElement(this, 0);
    // The revision moves even when parsing fails, because Clear and the partial tree have already
    // changed the node.
    touch();
    if (code) {
        // The position is 1-based and capped at the text size: stopping at pos 10 reports 11.
        throw ExmlParseException(code, std::min(parser.pos, text.size()) + 1);
    }
}

void TxdataNode::LoadFromString(const QString& text) {
    if (text.size() <= 1)
        return;
    Clear();
    // The parse finishes before text can go away, so the utf16() pointer stays valid throughout.
    TxdataParser<char16_t> parser(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    const int code = parser.ParseElement(this, 0);
    touch();
    if (code) {
        throw ExmlParseException(code, std::min(parser.pos, text.size()) + 1);
    }
}

// The writer: no whitespace is added anywhere; text escapes the quote, "<" and ">".
#include "xml/XmlNode.h"

#include <algorithm>
#include <cstring>

#include "xml/Cp1250.h"
#include "xml/Rc4.h"
#include "xml/XmlNodeInternal.h"

using namespace TxdataDetail;

namespace {

// Collects the output as single bytes in a QByteArray that grows ahead of each write; m_len counts
// the bytes written so far, and m_buf stays larger than that until Take trims it.
class TByteSink {
public:
    void Ascii(const char* text, qsizetype len) {
        // Reserve comes first because it may reallocate, so the pointer it returns is used only
        // for this one write.
        std::memcpy(Reserve(len), text, size_t(len));
        m_len += len;
    }
    void Raw(QStringView text) {
        // One byte per UTF-16 unit is enough without escaping, since each unit writes at most one
        // byte.
        char* d = Reserve(text.size());
        m_len += EncodeInto(d, text, false);
    }
    void Escaped(QStringView text) {
        // Six bytes per unit covers the longest entity, "&quot;".
        char* d = Reserve(text.size() * 6);
        m_len += EncodeInto(d, text, true);
    }
    QByteArray Take() {
        // Drops the unused tail that Reserve's growth left behind.
        m_buf.resize(m_len);
        return std::move(m_buf);
    }

private:
    char* Reserve(qsizetype extra) {
        // Growth at least doubles. Example: an empty buffer asked for 1 byte becomes 256 long;
        // later, with 250 written and 10 asked, 260 exceeds 256 and the size becomes max(260, 768)
        // = 768.
        if (m_len + extra > m_buf.size()) {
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
            // ASCII is copied unchanged, except for the three escaped characters when escape is
            // set.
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
            // Every other unit goes through Cp1250::ByteFor, and a result of 0 means no byte
            // exists for it.
            const unsigned char b = Cp1250::ByteFor(c);
            if (b != 0) {
                d[w++] = static_cast<char>(b);
            } else {
                // When ByteFor gives 0 for a high surrogate followed by a low one, the whole pair
                // is consumed and yields a single '?'.
                if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
                    ++i;
                d[w++] = '?';
            }
        }
        // Returns the bytes actually written, which may be fewer than were reserved.
        return w;
    }

    QByteArray m_buf;
    qsizetype m_len = 0;
};

// Builds the same markup as a QString, keeping every character instead of mapping it to a byte.
class TStringSink {
public:
    void Ascii(const char* text, qsizetype len) { m_buf += QLatin1String(text, len); }
    void Raw(QStringView text) { m_buf += text; }
    // Appends the runs between special characters in one piece each. Example: "a<b" appends "a",
    // then "&lt;", and "b" after the loop.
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

// One template serves both sinks, so text output and byte output share the same layout.
struct TxdataWriter {
    template <typename Sink>
    static void Write(const TxdataNode& node, Sink& out) {
        out.Ascii("<", 1);
        out.Raw(node.m_name);
        for (int i = 0; i < node.AttributeCount(); ++i) {
            out.Ascii(" ", 1);
            // Each attribute view is written as it stands after a single space, with no escaping.
            out.Raw(node.attrView(i));
        }
        // An element with no value and no children is self-closed, even when it has explicit
        // content, which is then not written at all.
        if (node.m_value.isEmpty() && node.m_children.empty()) {
            out.Ascii("/>", 2);
            return;
        }
        out.Ascii(">", 1);
        // Without explicit content, the value is written first and the children after it.
        if (!node.explicitContent()) {
            if (!node.m_value.isEmpty())
                out.Escaped(node.m_value);
            // Only the first m_slots children are written, and never more than exist.
            const size_t slots = std::min(size_t(node.m_slots), node.m_children.size());
            for (size_t i = 0; i < slots; ++i)
                Write(*node.m_children[i], out);
            out.Ascii("</", 2);
            out.Raw(node.m_name);
            out.Ascii(">", 1);
            return;
        }
        // Explicit content holds the text with a NUL character where each child belongs, and the
        // children are taken in order. Example: "x\0y" writes "x", then child 0, then "y". m_value
        // is not written on this path.
        const QString& content = *node.m_extras->Content;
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

QString TxdataNode::AsText() const {
    TStringSink sink;
    TxdataWriter::Write(*this, sink);
    return sink.Take();
}

QByteArray TxdataNode::AsBytes() const {
    TByteSink sink;
    TxdataWriter::Write(*this, sink);
    return sink.Take();
}

QByteArray TxdataNode::PlainFileBytes() const {
    TByteSink sink;
    // The length leaves out the closing NUL that sizeof counts.
    sink.Ascii(kPlainDeclaration, qsizetype(sizeof(kPlainDeclaration) - 1));
    TxdataWriter::Write(*this, sink);
    return sink.Take();
}

QByteArray TxdataNode::EncryptedFileBytes(const QString& passphrase) const {
    TByteSink sink;
    sink.Ascii(kEncryptedDeclaration, qsizetype(sizeof(kEncryptedDeclaration) - 1));
    TxdataWriter::Write(*this, sink);
    // The declaration is enciphered together with the tree.
    QByteArray data = sink.Take();
    // The whole byte stream goes through Rc4, keyed by PassphraseKey of the passphrase, and then
    // through Base64, so the result holds only ASCII.
    Rc4 cipher(PassphraseKey(passphrase));
    cipher.Apply(data);
    return data.toBase64();
}

/*
 * Writes the messages under a tree root as a kCSV or tab-separated file. SmsColumns gathers the
 * field names of all messages into one column list, which also becomes the header. For each
 * message, MessageValues fills one value per column through a TColumnFinder whose per-place caches
 * mostly skip the hash lookup. The values are encoded to windows-1250; kCSV percent-escapes them
 * and brackets them with broken bars, while the tab form flattens line breaks. BeginSmsExport does
 * the checks and the warning question before a file is chosen, and RunSmsExport chains it with the
 * atomic write.
 */
#include "messages/SmsExport.h"

#include <algorithm>
#include <utility>

#include <QHash>

#include "messages/SmsFileFormat.h"
#include "store/Configuration.h"
#include "store/Prompts.h"
#include "xml/AtomicFile.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// Upper-case hex digits for the two characters after each "%" in a kCSV value.
const char kHex[] = "0123456789ABCDEF";

enum class TExportStep { Go, Refused, Empty };

// The path lookup's answer for every column at once: the first child element of a name wins
// over the first attribute of that name, entities decoded.
// Finds the column of a field name. Messages of one queue mostly list the same fields in the
// same order, so the column at the same place in the previous message is tried first.
class TColumnFinder {
public:
    // Keeps a reference to the map, not a copy, so the map must outlive the finder; in
    // SmsFileBytes both live through the whole message loop.
    explicit TColumnFinder(const QHash<QString, int>& columnOf) : m_columnOf(columnOf) {}

    // The cache at a place remembers the name met there before and its column. For example, if
    // attribute 0 was "Tel" in the previous message and is "Tel" again, the hash is not consulted.
    // A name not in the map is cached with column -1.
    int Find(std::vector<std::pair<QString, int>>& cache, size_t place, const QString& name) {
        if (place < cache.size() && cache[place].first == name)
            return cache[place].second;
        const auto it = m_columnOf.constFind(FieldKey(name));
        const int column = it == m_columnOf.cend() ? -1 : *it;
        if (place >= cache.size())
            cache.resize(place + 1);
        cache[place] = {name, column};
        return column;
    }

    // Attributes and children keep separate caches, because attribute place 0 and child place 0
    // are different fields.
    std::vector<std::pair<QString, int>> Attributes;
    std::vector<std::pair<QString, int>> Children;

private:
    const QHash<QString, int>& m_columnOf;
};

// The path lookup's answer for every column at once: the first child element of a name wins
// over the first attribute of that name, entities decoded.
void MessageValues(const TxdataNode& message, TColumnFinder& finder, std::vector<QString>& values,
                   std::vector<char>& seen) {
    // Every message starts from empty values, so a field it lacks is written as an empty entry.
    std::fill(values.begin(), values.end(), QString());
    std::fill(seen.begin(), seen.end(), 0);
    const int attributes = message.AttributeCount();
    for (int i = 0; i < attributes; ++i) {
        const QString entry = message.AttributeEntry(i);
        const int column = finder.Find(finder.Attributes, size_t(i), AttributeEntryName(entry));
        if (column < 0 || seen[size_t(column)])
            continue;
        seen[size_t(column)] = 1;
        values[size_t(column)] = DecodeEntities(AttributeEntryValue(entry));
    }
    // Seen is cleared again so that a child element can overwrite the value an attribute of the
    // same column gave; among children, only the first of a name counts.
    std::fill(seen.begin(), seen.end(), 0);
    size_t place = 0;
    for (const auto& child : message.Children()) {
        const int column = finder.Find(finder.Children, place++, child->Name());
        if (column < 0 || seen[size_t(column)])
            continue;
        seen[size_t(column)] = 1;
        values[size_t(column)] = DecodeEntities(child->Value());
    }
}

// Encodes to windows-1250 on the way, like Cp1250::Encode: a character without a form there
// (a surrogate pair counting as one) becomes "?".
void AppendPercentEncoded(QByteArray& out, const QString& value) {
    const qsizetype n = value.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(value.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        // ASCII maps to itself. A zero from ByteFor for a non-ASCII character means windows-1250
        // has no form for it.
        unsigned char b = c < 0x80 ? static_cast<unsigned char>(c) : Cp1250::ByteFor(c);
        if (c >= 0x80 && b == 0) {
            // The low half of the pair is skipped so that the pair yields a single "?".
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
                ++i;
            b = '?';
        }
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out.append(char(b));
        } else {
            const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 15]};
            out.append(escaped, 3);
        }
    }
}

// Line breaks cannot survive in a line-per-message file: CR LF becomes one space, a lone CR or
// LF disappears.
void AppendTabLine(QByteArray& out, const QByteArray& line) {
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = line[i];
        // For example, "a\r\nb" gives "a b", while "a\nb" gives "ab".
        if (c == '\r' && i + 1 < n && line[i + 1] == '\n') {
            out.append(' ');
            ++i;
        } else if (c != '\r' && c != '\n') {
            out.append(c);
        }
    }
    out.append("\r\n", 2);
}

// The refusal is checked before emptiness, so kCSV during a send run is refused even with nothing
// to export.
TExportStep CheckExport(const TxdataNode& root, TSmsFileFormat format, bool sendRunActive) {
    if (format == TSmsFileFormat::KCsv && sendRunActive)
        return TExportStep::Refused;
    if (root.ChildCount() == 0)
        return TExportStep::Empty;
    return TExportStep::Go;
}

}  // namespace

std::vector<TSmsColumn> SmsColumns(const TxdataNode& root) {
    std::vector<TSmsColumn> columns;
    QHash<QString, int> columnOf;
    // Same fields in the same places as the message before are the rule; they skip the hash.
    std::vector<std::pair<QString, int>> previous;
    // Records the field at this place and keeps the first place of a name. Every later appearance
    // overwrites the kind, so the last one decides.
    auto note = [&](size_t place, const QString& name, bool attribute) {
        if (place < previous.size() && previous[place].first == name) {
            columns[size_t(previous[place].second)].Attribute = attribute;
            return;
        }
        const QString key = FieldKey(name);
        auto it = columnOf.constFind(key);
        if (it == columnOf.cend()) {
            it = columnOf.insert(key, int(columns.size()));
            columns.push_back({name, attribute});
        } else {
            columns[size_t(*it)].Attribute = attribute;
        }
        if (place >= previous.size())
            previous.resize(place + 1);
        previous[place] = {name, *it};
    };
    for (const auto& message : root.Children()) {
        size_t place = 0;
        // Unlike TColumnFinder, attributes and children share one place counter here, with
        // children numbered after the attributes.
        for (int i = 0; i < message->AttributeCount(); ++i)
            note(place++, AttributeEntryName(message->AttributeEntry(i)), true);
        for (const auto& child : message->Children())
            note(place++, child->Name(), false);
    }
    return columns;
}

// Rejects empty names, "." and "..", names starting with ":", "!" or "?", markup and bracket
// characters, DEL, the kCSV broken bar and any character up to space. Names that windows-1250
// cannot encode are rejected too.
bool IsPortableFieldName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const char16_t first = name.front().unicode();
    if (first == ':' || first == '!' || first == '?')
        return false;
    for (const QChar qc : name) {
        const char16_t c = qc.unicode();
        switch (c) {
            case '<':
            case '>':
            case '/':
            case '=':
            case '"':
            case '\'':
            case '&':
            case '[':
            case ']':
            case 0x7F:
            case kBrokenBarChar:
                return false;
            default:
                break;
        }
        if (c <= 32)
            return false;
    }
    return Cp1250::CanEncode(name);
}

TSmsFileResult SmsFileBytes(const TxdataNode& root, TSmsFileFormat format, QByteArray& bytes) {
    TSmsFileResult result;
    bytes.clear();
    const std::vector<TSmsColumn> columns = SmsColumns(root);
    QHash<QString, int> columnOf;
    for (size_t i = 0; i < columns.size(); ++i) {
        // Every name is checked before any message is written, so a failure leaves bytes empty.
        if (!IsPortableFieldName(columns[i].Name)) {
            result.Ok = false;
            result.Error = QStringLiteral(
                               "Nie można wyeksportować SMSów: pola o nazwie „%1” nie da się "
                               "zapisać w pliku.")
                               .arg(columns[i].Name);
            return result;
        }
        columnOf.insert(FieldKey(columns[i].Name), int(i));
    }

    // For example, with "Tel" as an attribute and "Tresc" as a child, kCSV writes
    // "A¦Tel¦,P¦Tresc¦" and the tab form writes "Tel=A\tTresc=P".
    const bool kcsv = format == TSmsFileFormat::KCsv;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            bytes.append(kcsv ? ',' : '\t');
        const char kind = columns[i].Attribute ? 'A' : 'P';
        if (kcsv) {
            bytes.append(kind);
            bytes.append(kBrokenBar);
            Cp1250::AppendEncoded(bytes, columns[i].Name);
            bytes.append(kBrokenBar);
        } else {
            Cp1250::AppendEncoded(bytes, columns[i].Name);
            bytes.append('=');
            bytes.append(kind);
        }
    }
    bytes.append("\r\n", 2);

    // The values, the seen flags and the line buffer are reused for every message instead of being
    // allocated anew.
    std::vector<QString> values(columns.size());
    std::vector<char> seen(columns.size());
    TColumnFinder finder(columnOf);
    QByteArray line;
    for (const auto& message : root.Children()) {
        // The first message tells roughly how big the file grows.
        if (result.Messages == 1) {
            // For example, header and first line of 200 bytes with 1000 messages reserve 220000
            // bytes. The cap is 256 MiB.
            const qsizetype estimate = bytes.size() * qsizetype(root.ChildCount()) * 11 / 10;
            bytes.reserve(std::min<qsizetype>(estimate, qsizetype(1) << 28));
        }
        MessageValues(*message, finder, values, seen);
        if (kcsv) {
            for (size_t i = 0; i < values.size(); ++i) {
                if (i > 0)
                    bytes.append(',');
                bytes.append(kBrokenBar);
                AppendPercentEncoded(bytes, values[i]);
                bytes.append(kBrokenBar);
            }
            bytes.append("\r\n", 2);
        } else {
            // The tab line is first built apart so that AppendTabLine can strip the breaks from
            // the values and then end the line itself.
            line.clear();
            for (size_t i = 0; i < values.size(); ++i) {
                if (i > 0)
                    line.append('\t');
                Cp1250::AppendEncoded(line, values[i]);
            }
            AppendTabLine(bytes, line);
        }
        ++result.Messages;
    }
    return result;
}

TSmsFileResult ExportSmsFile(const TxdataNode& root, const QString& path, TSmsFileFormat format) {
    // Nothing is written for an empty root, so an existing file at path stays as it is.
    if (root.ChildCount() == 0)
        return {};
    QByteArray bytes;
    TSmsFileResult result = SmsFileBytes(root, format, bytes);
    if (!result.Ok)
        return result;
    // A full disk must not leave a cut file in place of an earlier export.
    QString reason;
    if (!WriteFileAtomically(path, bytes, &reason)) {
        result.Ok = false;
        // Nothing reached the file, so no messages count as written.
        result.Messages = 0;
        result.Error = QStringLiteral("Nie można zapisać pliku „%1”: %2.").arg(path, reason);
        return result;
    }
    result.Written = true;
    return result;
}

bool BeginSmsExport(const TxdataNode& root, TSmsFileFormat format, TKonfiguracja& config,
                    bool sendRunActive) {
    switch (CheckExport(root, format, sendRunActive)) {
        case TExportStep::Refused:
            MyWarning(SmsExportRefusedText());
            return false;
        case TExportStep::Empty:
            return false;
        case TExportStep::Go:
            break;
    }
    const QString key = QStringLiteral("TabTxtWarn");
    // Only the exact value "0" leads to the question.
    if (format == TSmsFileFormat::Tab && config.ConfigString(key) == QLatin1String("0")) {
        // A false answer from MyQuestion ("Nie") stops the warning for later exports. Either
        // answer lets the export go on.
        if (!MyQuestion(TabExportWarningText(), QStringLiteral("Uwaga")))
            config.SetConfigBool(key, true);
    }
    return true;
}

TSmsFileResult RunSmsExport(const TxdataNode& root, const QString& path, TSmsFileFormat format,
                            TKonfiguracja& config, bool sendRunActive) {
    // The step is worked out here as well because BeginSmsExport's bool does not tell a refusal
    // from an empty root. An empty root returns the default result, with Ok true and Written
    // false.
    const TExportStep step = CheckExport(root, format, sendRunActive);
    if (!BeginSmsExport(root, format, config, sendRunActive)) {
        TSmsFileResult result;
        if (step == TExportStep::Refused) {
            result.Ok = false;
            result.Refused = true;
            result.Error = SmsExportRefusedText();
        }
        return result;
    }
    TSmsFileResult result = ExportSmsFile(root, path, format);
    if (!result.Ok)
        MyWarning(result.Error);
    return result;
}

QString SmsExportRefusedText() {
    return QStringLiteral("Nie można eksportować SMSów w czasie wysyłania!");
}

QString TabExportWarningText() {
    return QStringLiteral(
        "Z racji niedoskonałości formatu do jakiego chcesz wyeksportować SMSy, wszystkie znaki "
        "przejścia do nowej linii (enter) zostaną zastąpione spacjami. Jeżeli chcesz pominąć tę "
        "zamianę, skorzystaj z formatu kCSV. Czy chcesz aby ten komunikat pokazywał się również "
        "w przyszłości?");
}

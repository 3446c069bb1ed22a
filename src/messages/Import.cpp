/*
 * Reads a text file of SMS records into new "SMS" child elements of a given root. The first line
 * is a header that names the columns. It comes in one of two formats: KCsv, where every name and
 * value sits between a pair of kBrokenBar bytes and values are percent-decoded, or tab-separated,
 * where "name=A" marks an attribute column. Each later line becomes one message with one entry per
 * column. The first bad line stops the import, but the messages already added stay and the error
 * says how many there were. RunSmsImport is the outer call: it refuses a KCsv import during a send
 * run and shows every failure as a warning.
 */
#include "messages/Import.h"

#include <memory>
#include <vector>

#include <QByteArrayView>
#include <QFile>
#include <QHash>

#include "messages/EksportCommon.h"
#include "store/Prompts.h"
#include "xml/Cp1250.h"
#include "xml/TxdataNode.h"

namespace {

// One header column: the name it is stored under and whether its value goes into an attribute
// (true) or into a child element of the message.
struct TImportColumn {
    QString Name;
    bool Attribute = false;
    // An earlier column has the same name (tab-separated files only); the later value wins.
    bool Repeated = false;
};

// CR LF, LF and a lone CR each end a line; a break at the very end opens no further line.
std::vector<QByteArrayView> SplitLines(const QByteArray& bytes) {
    // The lines are views into bytes and are only valid while that buffer lives. For example,
    // "a\r\n\nb" gives "a", "" and "b", and the empty middle line later stops the import.
    std::vector<QByteArrayView> lines;
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != '\r' && p[i] != '\n')
            continue;
        lines.emplace_back(p + start, i - start);
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last line break, with no break of its own, still counts as the final line.
    if (start < n)
        lines.emplace_back(p + start, n - start);
    return lines;
}

// Returns -1 for any character that is not a hex digit, so the caller can keep a '%' literally.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Fields with no '%', '+' or '&' are decoded from Cp1250 straight away. Otherwise the bytes are
// rebuilt first: '+' becomes a space, "%XX" becomes one byte, and the first '&' ends the value.
// For example, "Ala+ma%20kota&x" becomes "Ala ma kota".
QString PercentDecode(QByteArrayView field) {
    bool plain = true;
    for (const char c : field)
        plain = plain && c != '%' && c != '+' && c != '&';
    if (plain)
        return Cp1250::Decode(field);
    QByteArray out;
    out.reserve(field.size());
    const qsizetype n = field.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = field[i];
        if (c == '&')
            break;
        if (c == '+') {
            out.append(' ');
            continue;
        }
        // A '%' that is not followed by two hex digits inside the field is copied as it is.
        if (c == '%' && i + 2 < n && HexDigit(field[i + 1]) >= 0 && HexDigit(field[i + 2]) >= 0) {
            out.append(char(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2])));
            i += 2;
            continue;
        }
        out.append(c);
    }
    return Cp1250::Decode(out);
}

// Header entries are brackets of 0xA6; outside them only the kind letters count and the current
// kind carries over to the next entry.
std::vector<TImportColumn> ReadKCsvHeader(QByteArrayView line) {
    // In the KCsv header, two names with the same FieldKey give only one column. The later entry
    // only changes that column's kind. A name whose closing kBrokenBar is missing is dropped.
    std::vector<TImportColumn> columns;
    QHash<QString, int> columnOf;
    bool inside = false;
    bool attribute = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == kBrokenBar) {
            if (!inside) {
                inside = true;
                start = i + 1;
                continue;
            }
            inside = false;
            const QString name = Cp1250::Decode(line.sliced(start, i - start));
            const QString key = FieldKey(name);
            const auto it = columnOf.constFind(key);
            if (it != columnOf.cend()) {
                columns[size_t(*it)].Attribute = attribute;
            } else {
                columnOf.insert(key, int(columns.size()));
                columns.push_back({name, attribute, false});
            }
        } else if (!inside && (c == 'A' || c == 'P')) {
            // For example, an 'A' before the first name and a 'P' before the third make the first
            // two names attributes and the third a child element.
            attribute = c == 'A';
        }
    }
    return columns;
}

// Only text between pairs of kBrokenBar counts. Text outside them is skipped, and a last field
// with no closing byte is dropped. A line with no such byte therefore gives no fields.
std::vector<QByteArrayView> ReadKCsvFields(QByteArrayView line) {
    std::vector<QByteArrayView> fields;
    bool inside = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != kBrokenBar)
            continue;
        if (inside)
            fields.push_back(line.sliced(start, i - start));
        else
            start = i + 1;
        inside = !inside;
    }
    return fields;
}

// Always returns at least one field. For example, "a\tb\t" gives "a", "b" and "".
std::vector<QByteArrayView> SplitAtTabs(QByteArrayView line) {
    std::vector<QByteArrayView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.push_back(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    fields.push_back(line.sliced(start));
    return fields;
}

// A repeated name keeps both places; both take the kind of the first.
std::vector<TImportColumn> ReadTabHeader(QByteArrayView line) {
    // An empty header line gives no columns.
    std::vector<TImportColumn> columns;
    if (line.isEmpty())
        return columns;
    QHash<QString, int> firstOf;
    for (const QByteArrayView entry : SplitAtTabs(line)) {
        const qsizetype eq = entry.indexOf('=');
        const QString name = Cp1250::Decode(eq < 0 ? entry : entry.first(eq));
        // Only an exact "=A" after the name makes an attribute column; any other text after '='
        // makes a child column.
        const bool attribute = eq >= 0 && entry.sliced(eq + 1) == QByteArrayView("A");
        const QString key = FieldKey(name);
        const auto it = firstOf.constFind(key);
        if (it != firstOf.cend()) {
            columns.push_back({name, columns[size_t(*it)].Attribute, true});
        } else {
            firstOf.insert(key, int(columns.size()));
            columns.push_back({name, attribute, false});
        }
    }
    return columns;
}

// Stores the value so that the path lookup gives it back; an empty value is stored too.
void StoreField(TxdataNode& message, const TImportColumn& column, const QString& value) {
    // When an attribute column is repeated, the earlier attribute is cleared first, so the later
    // value wins. The value is escaped and added as a name="value" entry.
    if (column.Attribute) {
        if (column.Repeated && message.HasAttribute(column.Name))
            message.SetAttribute(column.Name, QString());
        const QString escaped = EscapeAttributeValue(value);
        QString entry;
        entry.reserve(column.Name.size() + escaped.size() + 3);
        entry.append(column.Name).append(QLatin1String("=\"")).append(escaped).append(u'"');
        message.AddAttributeEntry(entry);
        return;
    }
    // A repeated child column overwrites the child the first column made instead of adding a
    // second one.
    if (column.Repeated) {
        if (TxdataNode* existing = message.FindChild(column.Name)) {
            existing->SetNodeValue(value);
            return;
        }
    }
    message.AddChild(column.Name)->SetNodeValue(value);
}

// Appended to every abort message, with the count of messages already added to root.
QString EarlierMessages(int count) {
    return QStringLiteral(" Wiadomości dodane z wcześniejszych wierszy: %1.").arg(count);
}

}  // namespace

// On an empty file, or a header with an invalid name, nothing is added to root. A file with only a
// header line succeeds with zero messages.
TSmsFileResult ImportSmsBytes(TxdataNode& root, const QByteArray& bytes, TSmsFileFormat format) {
    TSmsFileResult result;
    const std::vector<QByteArrayView> lines = SplitLines(bytes);
    if (lines.empty()) {
        result.Ok = false;
        result.Error = QStringLiteral("Nie można zaimportować SMSów: plik jest pusty.");
        return result;
    }
    const bool kcsv = format == TSmsFileFormat::KCsv;
    const std::vector<TImportColumn> columns =
        kcsv ? ReadKCsvHeader(lines[0]) : ReadTabHeader(lines[0]);
    for (const TImportColumn& column : columns) {
        if (!IsPortableFieldName(column.Name)) {
            result.Ok = false;
            result.Error = QStringLiteral(
                               "Nie można zaimportować SMSów: nagłówek pliku zawiera "
                               "nieprawidłową nazwę pola „%1”.")
                               .arg(column.Name);
            return result;
        }
    }

    // Lines without any column would only add empty messages: this is not such a file.
    if (columns.empty() && lines.size() > 1) {
        result.Ok = false;
        result.Error = QStringLiteral(
            "Nie można zaimportować SMSów: pierwszy wiersz pliku nie opisuje żadnego pola.");
        return result;
    }

    const QString smsName = QStringLiteral("SMS");
    for (size_t li = 1; li < lines.size(); ++li) {
        const QByteArrayView line = lines[li];
        const int lineNumber = int(li) + 1;
        if (line.isEmpty()) {
            result.Ok = false;
            result.Error = QStringLiteral("Import przerwany w wierszu %1: wiersz jest pusty.")
                               .arg(lineNumber) +
                           EarlierMessages(result.Messages);
            return result;
        }
        const std::vector<QByteArrayView> fields = kcsv ? ReadKCsvFields(line) : SplitAtTabs(line);
        // A line with extra fields is accepted; only the first columns.size() fields are stored.
        if (fields.size() < columns.size()) {
            result.Ok = false;
            result.Error =
                QStringLiteral(
                    "Import przerwany w wierszu %1: wiersz ma za mało pól (%2 zamiast %3).")
                    .arg(lineNumber)
                    .arg(fields.size())
                    .arg(columns.size()) +
                EarlierMessages(result.Messages);
            return result;
        }
        // Each message is filled completely before it is added to root, so root only ever gets
        // whole messages.
        auto message = std::make_unique<TxdataNode>(smsName);
        for (size_t i = 0; i < columns.size(); ++i) {
            StoreField(*message, columns[i],
                       kcsv ? PercentDecode(fields[i]) : Cp1250::Decode(fields[i]));
        }
        root.AddChild(std::move(message));
        ++result.Messages;
    }
    return result;
}

// If opening or reading fails, the error names the path and the file's error text, and root is
// left untouched.
TSmsFileResult ImportSmsFile(TxdataNode& root, const QString& path, TSmsFileFormat format) {
    QFile file(path);
    QByteArray bytes;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        bytes = file.readAll();
        read = file.error() == QFileDevice::NoError;
    }
    if (!read) {
        TSmsFileResult result;
        result.Ok = false;
        result.Error =
            QStringLiteral("Nie można odczytać pliku „%1”: %2.").arg(path, file.errorString());
        return result;
    }
    return ImportSmsBytes(root, bytes, format);
}

bool BeginSmsImport(TSmsFileFormat format, bool sendRunActive) {
    // Only the KCsv format is refused while a send run is active; the tab format goes ahead.
    if (format == TSmsFileFormat::KCsv && sendRunActive) {
        MyWarning(SmsImportRefusedText());
        return false;
    }
    return true;
}

TSmsFileResult RunSmsImport(TxdataNode& root, const QString& path, TSmsFileFormat format,
                            bool sendRunActive) {
    // BeginSmsImport has already shown the warning, so a refusal returns without warning a second
    // time.
    if (!BeginSmsImport(format, sendRunActive)) {
        TSmsFileResult result;
        result.Ok = false;
        result.Refused = true;
        result.Error = SmsImportRefusedText();
        return result;
    }
    TSmsFileResult result = ImportSmsFile(root, path, format);
    if (!result.Ok)
        MyWarning(result.Error);
    return result;
}

QString SmsImportRefusedText() {
    return QStringLiteral("Nie można importować SMSów w czasie wysyłania!");
}

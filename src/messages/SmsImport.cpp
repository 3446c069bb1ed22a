#include "messages/SmsImport.h"

#include <memory>
#include <vector>

#include <QByteArrayView>
#include <QFile>
#include <QHash>

#include "messages/SmsFileFormat.h"
#include "store/Prompts.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// How the raw bytes of a file are read: the program's own windows-1250, or UTF-8 for a file that
// a modern editor saved. The broken bar is one byte in the first and two in the second; every
// other byte the readers look for (line ends, tabs, "=", the kind letters) is ASCII and cannot
// appear inside a UTF-8 sequence.
struct TTextEncoding {
    QByteArrayView Bar;
    bool Utf8 = false;

    QString Decode(QByteArrayView bytes) const {
        return Utf8 ? QString::fromUtf8(bytes) : Cp1250::Decode(bytes);
    }
    // The length of the broken bar at i, or 0 when there is none.
    qsizetype BarAt(QByteArrayView line, qsizetype i) const {
        return line.sliced(i).startsWith(Bar) ? Bar.size() : 0;
    }
};

const TTextEncoding kCp1250Text{QByteArrayView("\xA6", 1), false};
const TTextEncoding kUtf8Text{QByteArrayView("\xC2\xA6", 2), true};

// Whether the bytes are valid UTF-8 holding at least one character beyond ASCII: only then can
// the file not be the plain windows-1250 the format writes (windows-1250 letters form valid
// UTF-8 sequences only by rare chance, and never whole words of them).
bool IsNonAsciiUtf8(QByteArrayView bytes) {
    bool nonAscii = false;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        int length = 0;
        char32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are no valid UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return nonAscii;
}

struct TImportColumn {
    QString Name;
    bool Attribute = false;
    // An earlier column has the same name (tab-separated files only); the later value wins.
    bool Repeated = false;
};

// CR LF, LF and a lone CR each end a line; a break at the very end opens no further line.
std::vector<QByteArrayView> SplitLines(QByteArrayView bytes) {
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
    if (start < n)
        lines.emplace_back(p + start, n - start);
    return lines;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Escaped bytes are windows-1250 as the format writes them, whatever the file's own text is.
QString PercentDecode(QByteArrayView field, const TTextEncoding& encoding) {
    bool plain = true;
    for (const char c : field)
        plain = plain && c != '%' && c != '+' && c != '&';
    if (plain)
        return encoding.Decode(field);
    QString text;
    QByteArray raw;
    QByteArray escaped;
    auto flushRaw = [&] {
        text += encoding.Decode(raw);
        raw.clear();
    };
    auto flushEscaped = [&] {
        text += Cp1250::Decode(escaped);
        escaped.clear();
    };
    const qsizetype n = field.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = field[i];
        if (c == '&')
            break;
        if (c == '%' && i + 2 < n && HexDigit(field[i + 1]) >= 0 && HexDigit(field[i + 2]) >= 0) {
            flushRaw();
            escaped.append(char(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2])));
            i += 2;
            continue;
        }
        flushEscaped();
        raw.append(c == '+' ? ' ' : c);
    }
    flushRaw();
    flushEscaped();
    return text;
}

// Header entries are brackets of 0xA6; outside them only the kind letters count and the current
// kind carries over to the next entry.
// kindMarked tells whether any kind letter stood outside the entries: a line of data has none.
std::vector<TImportColumn> ReadKCsvHeader(QByteArrayView line, const TTextEncoding& encoding,
                                          bool& kindMarked) {
    std::vector<TImportColumn> columns;
    QHash<QString, int> columnOf;
    bool inside = false;
    bool attribute = false;
    kindMarked = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (const qsizetype bar = encoding.BarAt(line, i)) {
            if (!inside) {
                inside = true;
                start = i + bar;
                i += bar - 1;
                continue;
            }
            inside = false;
            const QString name = encoding.Decode(line.sliced(start, i - start));
            i += bar - 1;
            const QString key = FieldKey(name);
            const auto it = columnOf.constFind(key);
            if (it != columnOf.cend()) {
                columns[size_t(*it)].Attribute = attribute;
            } else {
                columnOf.insert(key, int(columns.size()));
                columns.push_back({name, attribute, false});
            }
        } else if (!inside && (c == 'A' || c == 'P')) {
            attribute = c == 'A';
            kindMarked = true;
        }
    }
    return columns;
}

std::vector<QByteArrayView> ReadKCsvFields(QByteArrayView line, const TTextEncoding& encoding) {
    std::vector<QByteArrayView> fields;
    bool inside = false;
    qsizetype start = 0;
    const qsizetype barSize = encoding.Bar.size();
    const char barLead = encoding.Bar.front();
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != barLead || (barSize > 1 && !encoding.BarAt(line, i)))
            continue;
        if (inside)
            fields.push_back(line.sliced(start, i - start));
        else
            start = i + barSize;
        inside = !inside;
        i += barSize - 1;
    }
    return fields;
}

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

// A repeated name keeps both places; both take the kind of the first. kindMarked tells whether
// any entry ends in "=A" or "=P" as the export writes them: a line of data has none.
std::vector<TImportColumn> ReadTabHeader(QByteArrayView line, const TTextEncoding& encoding,
                                         bool& kindMarked) {
    std::vector<TImportColumn> columns;
    kindMarked = false;
    if (line.isEmpty())
        return columns;
    QHash<QString, int> firstOf;
    for (const QByteArrayView entry : SplitAtTabs(line)) {
        if (entry.endsWith("=A") || entry.endsWith("=P"))
            kindMarked = true;
        const qsizetype eq = entry.indexOf('=');
        const QString name = encoding.Decode(eq < 0 ? entry : entry.first(eq));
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
    if (column.Repeated) {
        if (TxdataNode* existing = message.FindChild(column.Name)) {
            existing->SetNodeValue(value);
            return;
        }
    }
    message.AddChild(column.Name)->SetNodeValue(value);
}

QString EarlierMessages(int count) {
    return QStringLiteral(" Wiadomości dodane z wcześniejszych wierszy: %1.").arg(count);
}

}  // namespace

TSmsFileResult ImportSmsBytes(TxdataNode& root, const QByteArray& fileBytes,
                              TSmsFileFormat format) {
    TSmsFileResult result;
    QByteArrayView bytes(fileBytes);
    const TTextEncoding* encoding = &kCp1250Text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
        encoding = &kUtf8Text;
    } else if (IsNonAsciiUtf8(bytes)) {
        encoding = &kUtf8Text;
    }
    const std::vector<QByteArrayView> lines = SplitLines(bytes);
    if (lines.empty()) {
        result.Ok = false;
        result.Error = QStringLiteral("Nie można zaimportować SMSów: plik jest pusty.");
        return result;
    }
    const bool kcsv = format == TSmsFileFormat::KCsv;
    bool kindMarked = false;
    const std::vector<TImportColumn> columns = kcsv
                                                   ? ReadKCsvHeader(lines[0], *encoding, kindMarked)
                                                   : ReadTabHeader(lines[0], *encoding, kindMarked);
    // Lines without any column would only add empty messages: this is not such a file.
    if (columns.empty() && lines.size() > 1) {
        result.Ok = false;
        result.Error = QStringLiteral(
            "Nie można zaimportować SMSów: pierwszy wiersz pliku nie opisuje żadnego pola.");
        return result;
    }
    // Without its header the first message would be taken for the field names and every other
    // message filed under them.
    if (!columns.empty() && !kindMarked) {
        result.Ok = false;
        result.Error = kcsv ? QStringLiteral(
                                  "Nie można zaimportować SMSów: plik nie zaczyna się nagłówkiem "
                                  "kCSV (pola w postaci A¦nazwa¦ albo P¦nazwa¦). Pierwszy wiersz "
                                  "wygląda na wiadomość; nic nie zaimportowano.")
                            : QStringLiteral(
                                  "Nie można zaimportować SMSów: plik nie zaczyna się nagłówkiem "
                                  "(pola w postaci nazwa=A albo nazwa=P, rozdzielone "
                                  "tabulatorami). Pierwszy wiersz wygląda na wiadomość; nic nie "
                                  "zaimportowano.");
        return result;
    }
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
        const std::vector<QByteArrayView> fields =
            kcsv ? ReadKCsvFields(line, *encoding) : SplitAtTabs(line);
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
        auto message = std::make_unique<TxdataNode>(smsName);
        for (size_t i = 0; i < columns.size(); ++i) {
            StoreField(*message, columns[i],
                       kcsv ? PercentDecode(fields[i], *encoding) : encoding->Decode(fields[i]));
        }
        root.AddChild(std::move(message));
        ++result.Messages;
    }
    return result;
}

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
    if (format == TSmsFileFormat::KCsv && sendRunActive) {
        MyWarning(SmsImportRefusedText());
        return false;
    }
    return true;
}

TSmsFileResult RunSmsImport(TxdataNode& root, const QString& path, TSmsFileFormat format,
                            bool sendRunActive) {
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

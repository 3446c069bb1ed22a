/*
 * Reads contact lists in several external formats into TContactRecord lists. ContactSources
 * describes each source for the file dialogs. ReadContactFiles loads the file bytes, plus the
 * separate groups file for the one source that has one, and ReadContactBytes then picks a reader
 * by source. Two sources are parsed as XML node trees, and all the others are split into lines and
 * separator-delimited fields by ReadTextSource. Every path fills a TContactReadResult. A failure
 * sets the Error text, and for a bad line also ErrorLine, while the records read so far are kept.
 */
#include "messages/ContactReaders.h"

#include <QFile>
#include <QRegularExpression>

#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// Lines end with CR LF or LF; a break at the very end opens no further line.
QStringList TextLines(const QByteArray& bytes) {
    QStringList lines;
    // The bytes are decoded as code page 1250 before any line splitting.
    const QString text = Cp1250::Decode(bytes);
    qsizetype start = 0;
    // For example, "a\r\nb\n" gives "a" and "b", and "a\n\nb" gives "a", "" and "b". A CR that is
    // not right before an LF stays in the line.
    while (start < text.size()) {
        qsizetype lf = text.indexOf(u'\n', start);
        const qsizetype end = lf < 0 ? text.size() : lf;
        qsizetype stop = end;
        // Drops only a CR that sits right before the LF and inside this line; a line with no LF
        // keeps a final CR.
        if (lf >= 0 && stop > start && text[stop - 1] == u'\r')
            --stop;
        lines.append(text.mid(start, stop - start));
        start = end + 1;
    }
    return lines;
}

// A number (non-zero is yes) or "True"/"False" in any letter case.
std::optional<bool> ParseVip(const QString& field) {
    const QString text = field.trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Accepts decimal notation with an optional sign, fraction and exponent, such as "2", "-0.5"
    // or "1e3". Anything else, for example "yes", gives no value, which the caller treats as a
    // format error.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    // Only digits before the exponent decide the result: "0.0e5" is false, while "0.01" and "-3"
    // are true.
    for (const QChar c : text) {
        if (c == u'e' || c == u'E')
            break;
        if (c >= u'1' && c <= u'9')
            return true;
    }
    return false;
}

// The country code is the two characters after the first "+", the number what follows them;
// without "+" the first two characters and the rest.
void SplitPhone(const QString& phone, TContactRecord& record) {
    const qsizetype plus = phone.indexOf(u'+');
    const qsizetype at = plus < 0 ? 0 : plus + 1;
    // For example, "+48123456" gives Kraj "48" and Numer "123456"; text before the "+" is ignored.
    record.Kraj = phone.mid(at, 2);
    record.Numer = phone.mid(at + 2);
}

QString StripEnds(const QString& field) {
    // Drops the first and last characters, such as the quotes in "\"x\"", which gives x; text
    // shorter than two characters gives an empty string.
    return field.size() < 2 ? QString() : field.mid(1, field.size() - 2);
}

TContactReadResult LineError(TContactReadResult result, int line) {
    result.Error = ContactDataFormatErrorText();
    result.ErrorLine = line;
    return result;
}

TContactReadResult ReadTextSource(TContactSource source, const QByteArray& bytes, bool withGroups) {
    TContactReadResult result;
    const QStringList lines = TextLines(bytes);
    // One source separates fields with commas; all the others use semicolons.
    const QChar separator = source == TContactSource::SendSMS ? u',' : u';';
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = int(i) + 1;
        const QString& line = lines[i];
        // Lines starting with "//" are skipped for this one source only; in the others they are
        // read as data.
        if (source == TContactSource::SeMSMS && line.startsWith(QLatin1String("//")))
            continue;
        // A blank line gives no fields, so it fails every source's minimum field count below and
        // stops the read as a format error.
        const QStringList f = SplitContactFields(line, separator);
        TContactRecord record;
        record.Line = lineNumber;
        switch (source) {
            case TContactSource::Csv:
                // The fields are country code, number, name, then optional comma-separated groups
                // and an optional VIP flag.
                if (f.size() < 3)
                    return LineError(std::move(result), lineNumber);
                record.Kraj = f[0];
                record.Numer = f[1];
                record.Nazwa = f[2];
                if (withGroups && f.size() >= 4)
                    record.Grupy = SplitContactFields(f[3], u',');
                // A fifth field must read as a VIP flag; otherwise the whole read stops at this
                // line.
                if (f.size() >= 5) {
                    record.Vip = ParseVip(f[4]);
                    if (!record.Vip)
                        return LineError(std::move(result), lineNumber);
                }
                break;
            case TContactSource::GaduGaduSms:
                if (f.size() < (withGroups ? 6 : 5))
                    return LineError(std::move(result), lineNumber);
                record.Nazwa = f[3];
                // The phone is written "+", country code, number.
                record.Kraj = f[4].mid(1, 2);
                record.Numer = f[4].mid(3);
                if (withGroups)
                    record.Grupy = SplitContactFields(f[5], u',');
                break;
            case TContactSource::GaduGadu:
                if (f.size() < 7)
                    return LineError(std::move(result), lineNumber);
                record.Nazwa = f[3];
                // These contacts get the fixed country code "GG", with the seventh field as the
                // number.
                record.Kraj = QStringLiteral("GG");
                record.Numer = f[6];
                if (withGroups)
                    record.Grupy = SplitContactFields(f[5], u',');
                break;
            case TContactSource::SeMSMS:
                if (f.size() < 2)
                    return LineError(std::move(result), lineNumber);
                record.Nazwa = f[0];
                SplitPhone(f[1], record);
                break;
            case TContactSource::SendSMS:
                if (f.size() < 5)
                    return LineError(std::move(result), lineNumber);
                record.Nazwa = StripEnds(f[2]);
                SplitPhone(StripEnds(f[3]), record);
                if (withGroups)
                    record.Grupy = QStringList{StripEnds(f[4])};
                break;
            case TContactSource::KurinosR2:
            case TContactSource::KurinosV320:
                break;
        }
        result.Records.push_back(std::move(record));
    }
    return result;
}

// False when the text does not parse.
bool ParseTree(const QByteArray& bytes, TxdataNode& tree) {
    // Only a parse exception is turned into false; any other exception passes through.
    try {
        tree.LoadFromText(bytes);
        return true;
    } catch (const ExmlParseException&) {
        return false;
    }
}

TContactReadResult ReadOwnExport(const QByteArray& bytes) {
    TContactReadResult result;
    auto tree = TxdataNode::Create();
    if (!ParseTree(bytes, *tree)) {
        result.Error = ContactsXmlFormatErrorText();
        return result;
    }
    // Taken from the back, so that every detach is cheap.
    std::vector<std::shared_ptr<const TxdataNode>> elements;
    while (tree->ChildCount() > 0)
        elements.push_back(tree->Child(tree->ChildCount())->Detach());
    int position = 0;
    // Walked in reverse to restore file order, because the elements were collected last first;
    // Line becomes the element's 1-based position.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        std::shared_ptr<const TxdataNode> element = std::move(*it);
        TContactRecord record;
        record.Line = ++position;
        record.Kraj = element->GetValue(QStringLiteral("Kraj"));
        record.Nazwa = element->GetValue(QStringLiteral("Nazwa"));
        record.Numer = element->GetValue(QStringLiteral("Numer"));
        if (const TxdataNode* groups = element->FindChild(QStringLiteral("Grupy"))) {
            for (const auto& group : groups->Children())
                record.Grupy.append(group->GetValue(QStringLiteral("Nazwa")));
        }
        // The detached element is kept on the record, so the whole node goes along with the
        // extracted fields.
        record.Element = std::move(element);
        result.Records.push_back(std::move(record));
    }
    return result;
}

std::optional<int> ParseInt(const QString& text) {
    bool ok = false;
    // Base 10 after trimming; empty or non-numeric text gives no value.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

TContactReadResult ReadEarlierVersion(const QByteArray& bytes, const QByteArray& groupsBytes,
                                      bool withGroups) {
    TContactReadResult result;
    auto numbers = TxdataNode::Create();
    if (!ParseTree(bytes, *numbers)) {
        result.Error = ContactsXmlFormatErrorText();
        return result;
    }
    auto groups = TxdataNode::Create();
    if (withGroups && !ParseTree(groupsBytes, *groups)) {
        result.Error = GroupsXmlFormatErrorText();
        return result;
    }
    int position = 0;
    for (const auto& child : numbers->Children()) {
        TContactRecord record;
        record.Line = ++position;
        record.Nazwa = child->Name();
        // The contact's name is the element's tag name, and every contact gets country code "48".
        record.Kraj = QStringLiteral("48");
        record.Numer = child->GetValue(QStringLiteral("Numer"));
        const std::optional<int> groupId = ParseInt(child->GetValue(QStringLiteral("Grupa")));
        // A Grupa of 0, below 0 or unreadable means no group. Otherwise only the first group whose
        // ID matches is taken.
        if (withGroups && groupId && *groupId > 0) {
            for (const auto& group : groups->Children()) {
                if (ParseInt(group->GetValue(QStringLiteral("ID"))) == groupId) {
                    record.Grupy.append(group->Name());
                    break;
                }
            }
        }
        result.Records.push_back(std::move(record));
    }
    return result;
}

bool ReadFile(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // An error during reading also counts as failure, not just a failed open.
    return file.error() == QFileDevice::NoError;
}

}  // namespace

const std::vector<TContactSourceInfo>& ContactSources() {
    using S = TContactSource;
    auto source = [](S id, const char* name, const char* title, const char* fileName,
                     const char* extension, const char* filter) {
        TContactSourceInfo info;
        info.Source = id;
        info.Name = QString::fromUtf8(name);
        info.DialogTitle = QString::fromUtf8(title);
        info.FileName = QString::fromUtf8(fileName);
        info.Extension = QString::fromUtf8(extension);
        info.Filter = QString::fromUtf8(filter);
        return info;
    };
    // Built once, on the first call. The static storage keeps the pointers that FindContactSource
    // returns valid from then on.
    static const std::vector<TContactSourceInfo> sources = [&] {
        const char* ggTitle = "Wybierz plik kontaktów Gadu-Gadu";
        const char* ggFilter = "Plik kontaktów programu Gadu-Gadu (*.txt)|*.txt";
        // The only source with a separate groups file, described by the Groups fields below.
        TContactSourceInfo earlier =
            source(S::KurinosV320, "Kurinos v3.20", "Wybierz plik kontaktów programu Kurinos v3.20",
                   "numery.xml", "xml", "Plik kontaktów programu Kurinos v3.20|numery.xml");
        earlier.GroupsDialogTitle = QStringLiteral("Wybierz plik grup programu Kurinos v3.20");
        earlier.GroupsFileName = QStringLiteral("grupy.xml");
        earlier.GroupsExtension = QStringLiteral("xml");
        earlier.GroupsFilter = QStringLiteral("Plik grup programu Kurinos v3.20|grupy.xml");
        return std::vector<TContactSourceInfo>{
            source(S::KurinosR2, "Kurinos R2", "Wybierz z kontaktami programu Kurinos R2",
                   "kontakty.xml", "xml", "Plik kontaktów Kurinos R2|*.xml"),
            source(S::Csv, "CSV", "Wybierz plik CSV z kontaktami programu Kurinos R2", "*.csv",
                   "csv", "Plik CSV kontaktów|*.csv"),
            earlier,
            source(S::GaduGadu, "Gadu-Gadu", ggTitle, "", "txt", ggFilter),
            source(S::GaduGaduSms, "Gadu-Gadu SMS", ggTitle, "", "txt", ggFilter),
            source(S::SeMSMS, "SeMSMS", "Wybierz plik kontaktów SeMSMS", "sscontact.dat", "dat",
                   "Plik kontaktów programu SeMSMS (*.dat)|*.dat"),
            source(S::SendSMS, "SendSMS", "Wybierz plik kontaktów SendSMS", "Osoby.ss", "ss",
                   "Plik kontaktów programu SendSMS (*.ss)|*.ss"),
        };
    }();
    return sources;
}

const TContactSourceInfo* FindContactSource(const QString& name) {
    for (const TContactSourceInfo& info : ContactSources()) {
        // Names must match exactly, including letter case, and the first match is returned.
        if (info.Name == name)
            return &info;
    }
    return nullptr;
}

QString ContactFileReadErrorText() {
    return QStringLiteral("Błąd w czasie odczytu pliku!");
}

QString ContactDataFormatErrorText() {
    return QStringLiteral("Nieprawidłowy format danych!");
}

QString ContactsXmlFormatErrorText() {
    return QStringLiteral("Niepoprawny format pliku kontaktów!");
}

QString GroupsXmlFormatErrorText() {
    return QStringLiteral("Niepoprawny format pliku grupy!");
}

QString UnknownContactSourceText() {
    return QStringLiteral("Nieznane źródło!");
}

// For example, "a;;b" gives "a", "" and "b". A trailing separator, as in "a;", gives only "a", and
// an empty text gives no fields.
QStringList SplitContactFields(const QString& text, QChar separator) {
    QStringList fields;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) {
            fields.append(text.mid(start));
            break;
        }
        fields.append(text.mid(start, at - start));
        start = at + 1;
    }
    return fields;
}

TContactReadResult ReadContactBytes(TContactSource source, const QByteArray& bytes,
                                    const QByteArray& groupsBytes, bool withGroups) {
    switch (source) {
        case TContactSource::KurinosR2:
            return ReadOwnExport(bytes);
        case TContactSource::KurinosV320:
            return ReadEarlierVersion(bytes, groupsBytes, withGroups);
        default:
            // Every line-based source, and any other value, goes to ReadTextSource.
            return ReadTextSource(source, bytes, withGroups);
    }
}

TContactReadResult ReadContactFiles(TContactSource source, const QString& path,
                                    const QString& groupsPath, bool withGroups) {
    QByteArray bytes;
    QByteArray groupsBytes;
    // groupsPath is read only for the source with a separate groups file, and only when groups are
    // wanted.
    const bool needsGroups = source == TContactSource::KurinosV320 && withGroups;
    // Either file failing gives the same read error and no records.
    if (!ReadFile(path, bytes) || (needsGroups && !ReadFile(groupsPath, groupsBytes))) {
        TContactReadResult result;
        result.Error = ContactFileReadErrorText();
        return result;
    }
    return ReadContactBytes(source, bytes, groupsBytes, withGroups);
}

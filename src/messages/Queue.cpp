#include "messages/Queue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QUuid>
#include <QVarLengthArray>

#include "messages/NodeOrder.h"
#include "platform/AppendLog.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

const QString kRootName = QStringLiteral("SMSy");
const QString kMessageName = QStringLiteral("SMS");

bool Flag(const TxdataNode* node, const QString& name) {
    return FlagToBool(node->GetValue(name));
}

// "TerminGodzina" is what the compose window typed: "hh:mm", the first digit possibly a space.
// It is read in the user's time format first, and like the old program without seconds too.
QTime ParseDueTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QTime();
    QTime time = ParseTime(trimmed);
    for (const char* format : {"H:mm", "H:mm:ss", "H:m"}) {
        if (time.isValid())
            break;
        time = QTime::fromString(trimmed, QLatin1String(format));
    }
    return time;
}

}  // namespace

bool MessageDue(const TxdataNode* message) {
    if (!message || !Flag(message, QStringLiteral("TerminTimer")))
        return true;
    const QDate date = ParseDate(message->GetValue(QStringLiteral("TerminData")).trimmed());
    const QTime time = ParseDueTime(message->GetValue(QStringLiteral("TerminGodzina")));
    if (!date.isValid() || !time.isValid())
        return true;
    return CurrentClock().Now() >= QDateTime(date, time);
}

QDateTime ScheduledDueTime(const TxdataNode* message) {
    if (!message)
        return {};
    const QDate date = ParseDate(message->GetValue(QStringLiteral("TerminData")).trimmed());
    const QTime time = ParseDueTime(message->GetValue(QStringLiteral("TerminGodzina")));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

bool TimerAttemptUsed(const TxdataNode* message) {
    if (!message)
        return false;
    if (!Flag(message, QStringLiteral("Termin")) || !Flag(message, QStringLiteral("TerminTimer")) ||
        !Flag(message, QStringLiteral("TylkoRaz"))) {
        return false;
    }
    const QString attempts = message->GetValue(QStringLiteral("TimerIloscProb")).trimmed();
    try {
        return StrToIntOrZero(attempts) != 0;
    } catch (const EConvertError&) {
        // Something was recorded there; a once-only message must not go out twice.
        return true;
    }
}

namespace {

// Where a doubled bracket ("[[" or "]]") starts, from a position on, or -1. Every text of a
// script is scanned for markers, and the library's search for a Latin-1 needle converts the
// needle each time.
qsizetype IndexOfDoubled(QStringView text, char16_t bracket, qsizetype from = 0) {
    while (from < text.size()) {
        const qsizetype at = text.indexOf(QChar(bracket), from);
        if (at < 0 || at + 1 >= text.size())
            return -1;
        if (text[at + 1] == bracket)
            return at;
        from = at + 1;
    }
    return -1;
}

using TEncode = QString (*)(const QString&);

TEncode EncodeOf(TMessageTemplate::TEncoding encoding) {
    switch (encoding) {
        case TMessageTemplate::TEncoding::Cp1250:
            return &UrlEncodeAll;
        case TMessageTemplate::TEncoding::Utf8:
            return &UrlEncodeAllUtf8;
        case TMessageTemplate::TEncoding::None:
            break;
    }
    return nullptr;
}

// Goes through a template from left to right: the text between markers to `text`, the path of
// each marker to `marker`. False when the template has no marker, and then nothing was called.
// What a value brings in is output, not template, so a value holding its own marker cannot make
// the expansion go on for ever.
template <typename TText, typename TMarker>
bool WalkTemplate(const QString& templateText, TText text, TMarker marker) {
    // Most texts of a script hold no marker at all, and many are one marker alone (a whole
    // page read back, say).
    const qsizetype firstOpen = IndexOfDoubled(templateText, u'[');
    if (firstOpen < 0)
        return false;
    const qsizetype size = templateText.size();
    if (firstOpen == 0 && templateText.endsWith(QLatin1String("]]")) &&
        IndexOfDoubled(templateText, u']', 2) == size - 2 &&
        IndexOfDoubled(templateText, u'[', 2) < 0 && templateText != QLatin1String("[[EOL]]")) {
        marker(QStringView(templateText).mid(2, size - 4));
        return true;
    }
    QString lines = templateText;
    const QLatin1String lineBreak("[[EOL]]");
    if (lines.contains(lineBreak))
        lines.replace(lineBreak, QLatin1String("\r\n"));
    qsizetype done = 0;
    for (;;) {
        const qsizetype open = IndexOfDoubled(lines, u'[', done);
        if (open < 0)
            break;
        const qsizetype close = IndexOfDoubled(lines, u']', open + 2);
        if (close < 0)
            break;
        if (open > done)
            text(QStringView(lines).mid(done, open - done));
        marker(QStringView(lines).mid(open + 2, close - open - 2));
        done = close + 2;
    }
    if (done < lines.size())
        text(QStringView(lines).mid(done));
    return true;
}

QString MarkerValue(const TxdataNode* message, QStringView path, TEncode encode) {
    if (!message)
        return encode ? encode(QString()) : QString();
    // The path is read in place: the text it lies in outlives the look-up.
    const QString value = message->GetValue(QString::fromRawData(path.data(), path.size()));
    return encode ? encode(value) : value;
}

QString Expand(const TxdataNode* message, const QString& templateText, TEncode encode) {
    QString out;
    const bool markers = WalkTemplate(
        templateText, [&](QStringView text) { out += text; },
        [&](QStringView path) {
            // A template of one marker alone needs no new text.
            if (out.isEmpty())
                out = MarkerValue(message, path, encode);
            else
                out += MarkerValue(message, path, encode);
        });
    return markers ? out : templateText;
}

}  // namespace

QString ExpandMessageTemplate(const TxdataNode* message, const QString& templateText, bool encode) {
    return Expand(message, templateText, encode ? &UrlEncodeAll : nullptr);
}

TMessageTemplate::TMessageTemplate(const QString& templateText) : m_text(templateText) {
    m_markers = WalkTemplate(
        templateText,
        [this](QStringView text) {
            m_parts.push_back({text.toString(), false});
        },
        [this](QStringView path) {
            m_parts.push_back({path.toString(), true});
        });
}

QString TMessageTemplate::Fill(const TxdataNode* message, TEncoding encoding) const {
    if (!m_markers)
        return m_text;
    const TEncode encode = EncodeOf(encoding);
    if (m_parts.size() == 1 && m_parts.front().Marker)
        return MarkerValue(message, m_parts.front().Text, encode);
    QString out;
    out.reserve(m_text.size() + 64);
    for (const TPart& part : m_parts)
        out += part.Marker ? MarkerValue(message, part.Text, encode) : part.Text;
    return out;
}

// --- The journal ---------------------------------------------------------------------------------
//
// One line per SaveFields() call, UTF-8:
//   position TAB identity TAB name TAB value [TAB name TAB value ...] TAB checksum LF
// Position is the record's 1-based place in the queue, identity a hash of the fields that make
// the message what it is (so that a line never lands on another message), checksum a hash of
// everything before it (so that a line cut short by a crash is never applied). Tabs, line
// breaks and backslashes in values are escaped.

namespace {

quint64 Fnv64(QStringView text, quint64 hash) {
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return hash;
}

quint32 Fnv32(QByteArrayView bytes) {
    quint32 hash = 2166136261U;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 16777619U;
    }
    return hash;
}

const QString kTempName = QStringLiteral("Temp");

// A field as it stands in the file: a script's scratch variable of the same name is not it.
// Read in place (valid while the record is unchanged) unless it holds an entity, which is decoded
// into `decoded`.
QStringView StoredView(const TxdataNode* record, const QString& name, QString& decoded) {
    const TxdataNode* field = record->FindChild(name);
    const QStringView raw = field && field->AttributeView(kTempName) != u"1"
                                ? QStringView(field->Value())
                                : record->AttributeView(name);
    if (!raw.contains(u'&'))
        return raw;
    decoded = DecodeEntities(raw.toString());
    return decoded;
}

QString StoredValue(const TxdataNode* record, const QString& name) {
    QString decoded;
    const QStringView value = StoredView(record, name, decoded);
    return decoded.isNull() ? value.toString() : decoded;
}

QByteArray Identity(const TxdataNode* record) {
    static const QString fields[] = {QStringLiteral("Kraj"), QStringLiteral("Numer"),
                                     QStringLiteral("Bramka"), QStringLiteral("Nadawca"),
                                     QStringLiteral("Tresc")};
    quint64 hash = 14695981039346656037ULL;
    QString decoded;
    for (const QString& name : fields) {
        hash = Fnv64(StoredView(record, name, decoded), hash);
        hash = Fnv64(u"\uffff", hash);
    }
    return QByteArray::number(hash, 16);
}

// The escape of a byte of a journal field, or null for a byte that stands as it is.
const char* EscapeOf(char c) {
    switch (c) {
        case '\\':
            return "\\\\";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

// UTF-8 never uses the bytes of those four characters inside another one.
void AppendEscapedBytes(QByteArray& out, const char* data, qsizetype size) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (const char* escape = EscapeOf(data[i])) {
            out.append(data + run, i - run);
            out.append(escape);
            run = i + 1;
        }
    }
    out.append(data + run, size - run);
}

// Appends the text in UTF-8 with its tabs, line breaks and backslashes escaped.
void AppendEscaped(QByteArray& out, QStringView text) {
    QVarLengthArray<char, 256> ascii(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            AppendEscapedBytes(out, utf8.constData(), utf8.size());
            return;
        }
        ascii[i] = char(c);
    }
    AppendEscapedBytes(out, ascii.constData(), ascii.size());
}

QString Unescape(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\\' || i + 1 == bytes.size()) {
            out += c;
            continue;
        }
        const char next = bytes[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(out);
}

}  // namespace

void SetStoredField(TxdataNode* record, const QString& name, const QString& value) {
    record->SetValue(name, value);
    if (TxdataNode* field = record->FindChild(name))
        field->SetAttribute(QStringLiteral("Temp"), QString());
}

QString DeliveryUnknownStatus() {
    return QStringLiteral(
        "Nie wiadomo, czy SMS został wysłany (program przerwał pracę w trakcie wysyłania). "
        "Sprawdź i odblokuj, aby wysłać ponownie.");
}

bool EnsureArchiveId(TxdataNode* record) {
    const QString name = QLatin1String(kArchiveIdField);
    if (!record || !record->Attribute(name).isEmpty())
        return false;
    // The identity only has to be unique, not secret: the program's generator, seeded from the
    // system once, spares a request to the system's source per message.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    QUuid id = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(words), 16));
    // Version 4 (random), variant 1, as QUuid::createUuid() marks it.
    id.data3 = ushort((id.data3 & 0x0FFF) | 0x4000);
    id.data4[0] = uchar((id.data4[0] & 0x3F) | 0x80);
    record->SetAttribute(name, id.toString(QUuid::WithoutBraces));
    return true;
}

namespace {

// The bookkeeping marks live in attributes, which older readers pass over; an empty value
// removes them.
void ApplyField(TxdataNode* record, const QString& name, const QString& value) {
    if (name == QLatin1String(kInFlightField) || name == QLatin1String(kArchiveIdField))
        record->SetAttribute(name, value);
    else
        SetStoredField(record, name, value);
}

}  // namespace

QString TQueue::journalPath() const {
    return m_ctx ? m_ctx->Paths().DataFile(QLatin1String(kQueueJournalFileName)) : QString();
}

void TQueue::closeJournal() {
    if (m_journal)
        m_journal->Close();
    m_journal.reset();
}

int TQueue::replayJournal(const QByteArray& bytes) {
    int applied = 0;
    QHash<QByteArray, TxdataNode*> found;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = bytes.indexOf('\n', start);
        // What follows the last line break was cut short.
        if (end < 0)
            break;
        const QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        const qsizetype lastTab = line.lastIndexOf('\t');
        if (lastTab < 0 ||
            line.mid(lastTab + 1) != QByteArray::number(Fnv32(line.left(lastTab)), 16)) {
            continue;
        }
        const QList<QByteArray> parts = line.left(lastTab).split('\t');
        if (parts.size() < 4 || parts.size() % 2 != 0)
            continue;
        bool ok = false;
        const int position = parts[0].toInt(&ok);
        if (!ok)
            continue;
        const QByteArray& identity = parts[1];
        TxdataNode* record = Message(position);
        if (!record || Identity(record) != identity) {
            // The queue was reordered since: the message an earlier line about the same record
            // found, else the first unsent one with the same identity.
            record = found.value(parts[0] + '\t' + identity);
            for (int i = 1; i <= Count() && !record; ++i) {
                TxdataNode* candidate = Message(i);
                if (!FlagToBool(StoredValue(candidate, QStringLiteral("Wyslany"))) &&
                    Identity(candidate) == identity) {
                    record = candidate;
                }
            }
        }
        if (!record)
            continue;
        found.insert(parts[0] + '\t' + identity, record);
        for (qsizetype i = 2; i + 1 < parts.size(); i += 2)
            ApplyField(record, Unescape(parts[i]), Unescape(parts[i + 1]));
        ++applied;
    }
    return applied;
}

int TQueue::settleInterrupted() {
    const QString inFlight = QLatin1String(kInFlightField);
    int changed = 0;
    for (int position = 1; position <= Count(); ++position) {
        TxdataNode* record = Message(position);
        if (!record->HasAttribute(inFlight))
            continue;
        const bool wasOnItsWay = FlagToBool(record->Attribute(inFlight));
        record->SetAttribute(inFlight, QString());
        ++changed;
        // A message known to be sent needs nothing more.
        if (!wasOnItsWay || FlagToBool(StoredValue(record, QStringLiteral("Wyslany"))))
            continue;
        record->SetValue(QStringLiteral("NieWysylaj"), QStringLiteral("1"), true);
        SetStoredField(record, QStringLiteral("Status"), DeliveryUnknownStatus());
        m_loadNotes.append(
            QStringLiteral("SMS #%1 do %2%3 zablokowany: nie wiadomo, czy został wysłany "
                           "(program przerwał pracę w trakcie wysyłania). Sprawdź i "
                           "odblokuj, aby wysłać ponownie.")
                .arg(position)
                .arg(StoredValue(record, QStringLiteral("Kraj")),
                     StoredValue(record, QStringLiteral("Numer"))));
    }
    return changed;
}

TQueue::TQueue() : m_root(TxdataNode::Create(kRootName)) {}

TQueue::~TQueue() {
    closeJournal();
}

void TQueue::Load(TProfileContext& ctx) {
    closeJournal();
    m_loadNotes.clear();
    Q_EMIT AboutToBeReset();
    m_ctx = &ctx;
    m_root = TxdataNode::Create(kRootName);
    ctx.LoadProfileDataFile(*m_root, ctx.Paths().DataFile(QLatin1String(kQueueFileName)));
    m_root->SetName(kRootName);
    QFile journal(journalPath());
    int applied = 0;
    bool journalRead = false;
    if (journal.exists()) {
        if (!journal.open(QIODevice::ReadOnly)) {
            m_loadNotes.append(QStringLiteral("Nie można odczytać dziennika kolejki SMSów: ") +
                               journal.errorString());
        } else {
            applied = replayJournal(journal.readAll());
            journal.close();
            journalRead = true;
        }
    }
    // Blocked before anything can send them again.
    applied += settleInterrupted();
    // Saving empties the journal; a failed save keeps it for the next start.
    const TDataFileResult saved = applied > 0 ? Save() : TDataFileResult{};
    if (!saved.Ok)
        m_loadNotes.append(QStringLiteral("Nie udało się zapisać kolejki SMSów: ") + saved.Error);
    else if (applied == 0 && journalRead)
        QFile::remove(journalPath());
    Q_EMIT WasReset();
    NotifyChanged();
}

void TQueue::Opened(TProfileContext&) {
    for (const QString& note : std::exchange(m_loadNotes, {}))
        LogMessage(note);
}

void TQueue::Shutdown(TProfileContext&) {
    if (!m_ctx)
        return;
    const TDataFileResult saved = Save();
    if (!saved.Ok) {
        LogMessage(QStringLiteral("Nie udało się zapisać kolejki SMSów: ") + saved.Error);
    }
    // Nothing may write the closed profile's queue any more.
    closeJournal();
    Q_EMIT AboutToBeReset();
    m_ctx = nullptr;
    m_root = TxdataNode::Create(kRootName);
    Q_EMIT WasReset();
    NotifyChanged();
}

TDataFileResult TQueue::Save() {
    if (!m_ctx)
        return {false, QStringLiteral("Żaden profil nie jest otwarty.")};
    const TDataFileResult saved = SaveDataFile(
        m_root.get(), m_ctx->Paths().DataFile(QLatin1String(kQueueFileName)), m_ctx->Index());
    if (saved.Ok) {
        // The file holds everything the journal held.
        m_unsynced = false;
        closeJournal();
        QFile::remove(journalPath());
    }
    return saved;
}

TDataFileResult TQueue::SaveFields(const TxdataNode* message, const QStringList& names,
                                   TJournalKeep keep, int positionHint) {
    const int position = message && positionHint > 0 && Message(positionHint) == message
                             ? positionHint
                             : PositionOf(message);
    if (position)
        Q_EMIT MessageChanged(position);
    // An encrypted queue has no journal; what may wait goes with the next whole save.
    const bool encrypted = m_ctx && m_ctx->Index().Szyfruj();
    if (keep == TJournalKeep::Written && encrypted) {
        m_unsynced = true;
        return {};
    }
    if (!m_ctx || !position || names.isEmpty() || encrypted)
        return Save();
    if (!m_journal) {
        const QString path = journalPath();
        auto journal = std::make_unique<TAppendLog>();
        QFile existing(path);
        const bool cutShort = existing.size() > 0 && existing.open(QIODevice::ReadOnly) &&
                              existing.seek(existing.size() - 1) && existing.peek(1) != "\n";
        existing.close();
        // A line cut short by a crash must not swallow the next one.
        if (!journal->Open(path, nullptr) || (cutShort && !journal->Append("\n", nullptr)))
            return Save();
        m_journal = std::move(journal);
    }
    QByteArray line;
    line.reserve(256);
    line += QByteArray::number(position);
    line += '\t';
    line += Identity(message);
    QString decoded;
    for (const QString& name : names) {
        line += '\t';
        AppendEscaped(line, name);
        line += '\t';
        AppendEscaped(line, StoredView(message, name, decoded));
    }
    const quint32 checksum = Fnv32(line);
    line += '\t';
    line += QByteArray::number(checksum, 16);
    line += '\n';
    const bool kept = keep == TJournalKeep::Durable ? m_journal->Append(line, nullptr)
                                                    : m_journal->Write(line, nullptr);
    if (!kept) {
        closeJournal();
        return Save();
    }
    return {};
}

TDataFileResult TQueue::Sync() {
    if (m_unsynced)
        return Save();
    if (m_journal && !m_journal->Flush(nullptr)) {
        closeJournal();
        return Save();
    }
    return {};
}

int TQueue::Count() const {
    return m_root->ChildCount();
}

TxdataNode* TQueue::Message(int position) const {
    if (position < 1 || position > Count())
        return nullptr;
    return m_root->Child(position);
}

int TQueue::PositionOf(const TxdataNode* message) const {
    if (!message || message->Parent() != m_root.get())
        return 0;
    return m_root->IndexOf(message) + 1;
}

TxdataNode* TQueue::NewMessage() {
    std::vector<std::unique_ptr<TxdataNode>> record;
    record.push_back(TxdataNode::Create(kMessageName));
    return append(std::move(record));
}

void TQueue::Append(std::vector<std::unique_ptr<TxdataNode>> records) {
    if (records.empty())
        return;
    append(std::move(records));
    NotifyChanged();
}

TxdataNode* TQueue::append(std::vector<std::unique_ptr<TxdataNode>> records) {
    const int first = Count() + 1;
    const int last = Count() + int(records.size());
    Q_EMIT MessagesAboutToBeAppended(first, last);
    TxdataNode* added = nullptr;
    for (auto& record : records) {
        record->SetName(kMessageName);
        added = m_root->AddChild(std::move(record));
    }
    Q_EMIT MessagesAppended(first, last);
    return added;
}

TxdataNode* TQueue::AppendCopy(const TxdataNode* record) {
    if (!record)
        return nullptr;
    std::vector<std::unique_ptr<TxdataNode>> copy;
    copy.push_back(record->Clone());
    TxdataNode* added = append(std::move(copy));
    NotifyChanged();
    return added;
}

std::unique_ptr<TxdataNode> TQueue::Take(TxdataNode* message, int positionHint) {
    const int position = message && positionHint > 0 && Message(positionHint) == message
                             ? positionHint
                             : PositionOf(message);
    if (!position)
        return nullptr;
    Q_EMIT MessageAboutToBeRemoved(position, message);
    std::unique_ptr<TxdataNode> taken =
        Message(position) == message ? m_root->TakeChild(position) : message->Detach();
    Q_EMIT MessageRemoved(position);
    return taken;
}

bool TQueue::ToggleArchive(TxdataNode* message) {
    if (!PositionOf(message))
        return false;
    const bool on = Flag(message, QStringLiteral("Archiwizuj"));
    message->SetValue(QStringLiteral("Archiwizuj"), BoolToFlag(!on), true);
    NotifyMessageChanged(message);
    NotifyChanged();
    return true;
}

bool TQueue::ToggleBlocked(TxdataNode* message) {
    if (!PositionOf(message))
        return false;
    const bool blocked = Flag(message, QStringLiteral("NieWysylaj"));
    message->SetValue(QStringLiteral("NieWysylaj"), BoolToFlag(!blocked), true);
    NotifyMessageChanged(message);
    NotifyChanged();
    return true;
}

TxdataNode* TQueue::Duplicate(const TxdataNode* message) {
    if (!PositionOf(message))
        return nullptr;
    return AppendCopy(message);
}

bool TQueue::exchange(TxdataNode* message, int offset) {
    const int position = PositionOf(message);
    const int other = position + offset;
    if (!position || other < 1 || other > Count())
        return false;
    std::vector<TxdataNode*> order;
    order.reserve(size_t(Count()));
    for (const auto& child : m_root->Children())
        order.push_back(child.get());
    std::swap(order[size_t(position - 1)], order[size_t(other - 1)]);
    const int first = std::min(position, other);
    Q_EMIT MessagesAboutToBeExchanged(first, first + 1);
    ReorderChildren(*m_root, order);
    Q_EMIT MessagesExchanged(first, first + 1);
    NotifyChanged();
    return true;
}

bool TQueue::MoveUp(TxdataNode* message) {
    return exchange(message, 1);
}

bool TQueue::MoveDown(TxdataNode* message) {
    return exchange(message, -1);
}

void TQueue::remove(TxdataNode* message) {
    const int position = PositionOf(message);
    Q_EMIT MessageAboutToBeRemoved(position, message);
    message->Delete();
    Q_EMIT MessageRemoved(position);
}

bool TQueue::Delete(TxdataNode* message) {
    if (!PositionOf(message))
        return false;
    remove(message);
    NotifyChanged();
    return true;
}

int TQueue::DeleteSent() {
    int deleted = 0;
    for (int position = Count(); position >= 1; --position) {
        TxdataNode* message = Message(position);
        if (!Flag(message, QStringLiteral("Wyslany")))
            continue;
        remove(message);
        LogMessage(QStringLiteral("SMS #%1 został skasowany").arg(position));
        ++deleted;
    }
    NotifyChanged();
    return deleted;
}

void TQueue::DeleteAll() {
    while (Count() > 0)
        remove(Message(Count()));
    NotifyChanged();
}

bool TQueue::AskDeleteAll() {
    if (Count() == 0)
        return false;
    if (!MyQuestion(QStringLiteral("Czy na pewno chcesz skasować wszystkie wiadomości?"),
                    QStringLiteral("Potwierdzenie"))) {
        return false;
    }
    DeleteAll();
    return true;
}

void TQueue::NotifyMessageChanged(const TxdataNode* message) {
    if (const int position = PositionOf(message))
        Q_EMIT MessageChanged(position);
}

void TQueue::NotifyChanged() {
    Q_EMIT Changed();
}

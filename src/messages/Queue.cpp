#include "messages/Queue.h"

#include <vector>

#include <QDateTime>

#include "messages/NodeOrder.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "xml/Cp1250.h"
#include "xml/TxdataNode.h"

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

QString Expand(const TxdataNode* message, const QString& templateText,
               QString (*encode)(const QString&)) {
    QString text = templateText;
    text.replace(QLatin1String("[[EOL]]"), QLatin1String("\r\n"));

    // One pass from left to right: what a value brings in is output, not template, so a value
    // holding its own marker cannot make the expansion go on for ever.
    QString out;
    qsizetype done = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1String("[["), done);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1String("]]"), open + 2);
        if (close < 0)
            break;
        const QString path = text.mid(open + 2, close - open - 2);
        QString value = message ? message->GetValue(path) : QString();
        if (encode)
            value = encode(value);
        out += QStringView(text).mid(done, open - done);
        out += value;
        done = close + 2;
    }
    if (done == 0)
        return text;
    out += QStringView(text).mid(done);
    return out;
}

}  // namespace

QString ExpandMessageTemplate(const TxdataNode* message, const QString& templateText, bool encode) {
    return Expand(message, templateText, encode ? &UrlEncodeAll : nullptr);
}

QString ExpandMessageTemplateUtf8(const TxdataNode* message, const QString& templateText) {
    return Expand(message, templateText, &UrlEncodeAllUtf8);
}

TQueue::TQueue() : m_root(TxdataNode::Create(kRootName)) {}

TQueue::~TQueue() = default;

void TQueue::Load(TProfileContext& ctx) {
    m_ctx = &ctx;
    m_root = TxdataNode::Create(kRootName);
    ctx.LoadProfileDataFile(*m_root, ctx.Paths().DataFile(QLatin1String(kQueueFileName)));
    m_root->SetName(kRootName);
    NotifyChanged();
}

void TQueue::Shutdown(TProfileContext&) {
    if (!m_ctx)
        return;
    const TDataFileResult saved = Save();
    if (!saved.ok) {
        LogMessage(QStringLiteral("Nie udało się zapisać kolejki SMSów: ") + saved.error);
    }
    // Nothing may write the closed profile's queue any more.
    m_ctx = nullptr;
    m_root = TxdataNode::Create(kRootName);
    NotifyChanged();
}

TDataFileResult TQueue::Save() {
    if (!m_ctx)
        return {false, QStringLiteral("Żaden profil nie jest otwarty.")};
    return SaveDataFile(m_root.get(), m_ctx->Paths().DataFile(QLatin1String(kQueueFileName)),
                        m_ctx->Index());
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
    return m_root->AddChild(kMessageName);
}

TxdataNode* TQueue::AppendCopy(const TxdataNode* record) {
    if (!record)
        return nullptr;
    std::unique_ptr<TxdataNode> copy = record->Clone();
    copy->SetName(kMessageName);
    TxdataNode* added = m_root->AddChild(std::move(copy));
    NotifyChanged();
    return added;
}

std::unique_ptr<TxdataNode> TQueue::Take(TxdataNode* message) {
    if (!PositionOf(message))
        return nullptr;
    Q_EMIT MessageRemoved(message);
    return message->Detach();
}

bool TQueue::ToggleArchive(TxdataNode* message) {
    if (!PositionOf(message))
        return false;
    const bool on = Flag(message, QStringLiteral("Archiwizuj"));
    message->SetValue(QStringLiteral("Archiwizuj"), BoolToFlag(!on), true);
    NotifyChanged();
    return true;
}

bool TQueue::ToggleBlocked(TxdataNode* message) {
    if (!PositionOf(message))
        return false;
    const bool blocked = Flag(message, QStringLiteral("NieWysylaj"));
    message->SetValue(QStringLiteral("NieWysylaj"), BoolToFlag(!blocked), true);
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
    ReorderChildren(*m_root, order);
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
    Q_EMIT MessageRemoved(message);
    message->Delete();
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

void TQueue::NotifyChanged() {
    Q_EMIT Changed();
}

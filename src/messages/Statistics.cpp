/*
 * Keeps usage counters in the "Stats" element of the configuration tree, which Attach finds or
 * creates and Shutdown lets go. A sent message goes through count, which moves a total, a
 * per-recipient and a per-gateway counter at one TMoment. For each counter, increment updates its
 * count, its stamps and its year, month, week and day counts. CountSentLater parks one count in
 * m_waiting, and Settle makes it. Settle runs before another count, before this class reads the
 * statistics, and on the configuration's AboutToSave. Recipient lookups go through a hash that is
 * rebuilt whenever the "Numery" element or its revision has changed.
 */
#include "messages/Statistics.h"

#include <QLocale>

#include "messages/Contacts.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reference/NamedChild.h"
#include "store/Configuration.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

const QString kStats = QStringLiteral("Stats");
const QString kL = QStringLiteral("L");
const QString kU = QStringLiteral("U");
const QString kM = QStringLiteral("M");
const QString kKraj = QStringLiteral("Kraj");
const QString kNumer = QStringLiteral("Numer");
const QString kNoData = QStringLiteral("b/d");

// Counters are named literally, as identifiers are: a name is never trimmed or taken for a
// position.
TxdataNode* Path(TxdataNode* from, std::initializer_list<QString> names) {
    TxdataNode* node = from;
    for (const QString& name : names)
        node = GetOrAddNamedChild(node, name);
    return node;
}

// `l` is a counter's "L" element: its text is the count.
void AddToCount(TxdataNode* l, int amount) {
    // The stored text is decoded and read leniently, so an empty or unreadable count restarts from
    // amount: a new "L" moved by 1 holds "1".
    l->SetNodeValue(QString::number(CounterValue(DecodeEntities(l->Value())) + amount));
}

QString WithDecimalSeparator(QString fixed) {
    // The default QLocale chooses the separator: "3.33" becomes "3,33" where the comma is the
    // decimal point.
    return fixed.replace(u'.', QLocale().decimalPoint());
}

}  // namespace

// Maps character by character, so the length stays the same: "+48 600" becomes "+48_600". An empty
// value stays empty, which count takes as no counter to make.
QString CounterName(const QString& value) {
    QString name = value;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                           (u >= 'a' && u <= 'z') || u == '_' || u == '-' || u == '.' || u == '+';
        if (!ascii)
            c = u'_';
    }
    // "." and ".." mean something in a path.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.fill(u'_');
    return name;
}

int CounterValue(const QString& text) {
    try {
        // Surrounding spaces are dropped first, so " 12 " reads as 12; a conversion error also
        // gives 0.
        return StrToIntOrZero(text.trimmed());
    } catch (const EConvertError&) {
        return 0;
    }
}

QString AveragePerDay(int count, const QDateTime& since, const QDateTime& now) {
    // Whole days between the two moments, as the calendar arithmetic of the old program did.
    const qint64 days = qAbs(since.msecsTo(now)) / (24LL * 60 * 60 * 1000);
    // Example: 10 messages counted since 2.5 days ago make days 2 and 10 / 3, written "3.33". With
    // qAbs, a start after now counts the same.
    return WithDecimalSeparator(QString::number(double(count) / double(days + 1), 'f', 2));
}

TStatistics::~TStatistics() {
    // The configuration may outlive this object.
    QObject::disconnect(m_settleBeforeSave);
}

void TStatistics::Load(TProfileContext& ctx) {
    Attach(ctx.Configuration());
}

void TStatistics::Shutdown(TProfileContext&) {
    // The parked count is made while the tree is still reachable. Once the pointers are cleared,
    // Collecting is false and nothing more is counted.
    Settle();
    QObject::disconnect(m_settleBeforeSave);
    m_config = nullptr;
    m_stats = nullptr;
}

void TStatistics::Attach(TKonfiguracja& config) {
    // Settling and disconnecting first keep a count meant for the old configuration out of the new
    // one. The new connection has config as its context, so it also ends when config is destroyed.
    Settle();
    QObject::disconnect(m_settleBeforeSave);
    m_config = &config;
    m_stats = config.Root()->GetOrAddChild(kStats);
    m_settleBeforeSave =
        QObject::connect(&config, &TKonfiguracja::AboutToSave, &config, [this] { Settle(); });
}

bool TStatistics::Collecting() const {
    return m_config && m_stats && m_config->ConfigBool(QStringLiteral("Statystyki"));
}

TStatistics::TMoment::TMoment(const QDateTime& now) : Stamp(FormatDateTime(now)) {
    // The date of a local time is worked out from the zone's rules: once is enough. Every
    // message sent on one day names the same periods.
    thread_local QDate lastDate;
    thread_local QString lastNames[4];
    const QDate date = now.date();
    // An invalid date is always worked out anew. The cache starts with an invalid lastDate, so
    // without this check a first call with an invalid date would return the empty names.
    if (date != lastDate || !date.isValid()) {
        lastNames[0] = QString::number(date.year());
        lastNames[1] = QString::number(date.month());
        lastNames[2] = QString::number(date.weekNumber());
        lastNames[3] = QString::number(date.day());
        lastDate = date;
    }
    Year = lastNames[0];
    Month = lastNames[1];
    Week = lastNames[2];
    Day = lastNames[3];
}

// A counter without an "L" child is new: it gets a first stamp "U" only if it has no "L" attribute
// either, then a new "L". "M" always takes this count's stamp. Period counts sit under
// Lata/<year>, with Miesiace/<month>/Dni/<day> and Tygodnie/<week> below the year. For example, 5
// March 2024 moves Lata/2024, Miesiace/3, Dni/5 and Tygodnie/10, each "L" by amount.
void TStatistics::increment(TxdataNode* counter, int amount, const TMoment& moment) const {
    TxdataNode* l = counter->ChildNamed(kL);
    if (!l) {
        if (!counter->HasAttribute(kL))
            GetOrAddNamedChild(counter, kU)->SetNodeValue(moment.Stamp);
        l = counter->AddChild(kL);
    }
    AddToCount(l, amount);
    GetOrAddNamedChild(counter, kM)->SetNodeValue(moment.Stamp);

    TxdataNode* year = Path(counter, {QStringLiteral("Lata"), moment.Year});
    TxdataNode* month = Path(year, {QStringLiteral("Miesiace"), moment.Month});
    TxdataNode* week = Path(year, {QStringLiteral("Tygodnie"), moment.Week});
    TxdataNode* day = Path(month, {QStringLiteral("Dni"), moment.Day});
    for (TxdataNode* period : {year, month, week, day})
        AddToCount(GetOrAddNamedChild(period, kL), amount);
}

// The time is taken here, so a count that CountSentLater parks keeps the moment of sending, not
// the moment of Settle.
TStatistics::TSentCount TStatistics::sentCount(const TxdataNode* message) {
    return {message->GetValue(kKraj), message->GetValue(kNumer),
            message->GetValue(QStringLiteral("Bramka")), CurrentClock().Now()};
}

void TStatistics::CountSent(const TxdataNode* message) {
    if (!Collecting() || !message)
        return;
    // Settling first makes a parked count before this one, so counts land in the order of sending
    // and "M" ends with the latest.
    Settle();
    count(sentCount(message));
}

void TStatistics::CountSentLater(const TxdataNode* message) {
    if (!Collecting() || !message)
        return;
    Settle();
    // Any earlier parked count was made by the Settle above, so this assignment drops none.
    m_waiting = sentCount(message);
}

void TStatistics::Settle() const {
    if (!m_waiting)
        return;
    const TSentCount sent = std::move(*m_waiting);
    m_waiting.reset();
    // Switched off or closed meanwhile: the count goes as it would have gone then.
    if (m_stats)
        count(sent);
}

void TStatistics::count(const TSentCount& sent) const {
    const TMoment now(sent.When);
    // All three counters sit under "Wyslane": "Razem", "Numery/<number>" and "Bramki/<gateway>",
    // each moved by 1 at the same moment.
    TxdataNode* totals = GetOrAddNamedChild(m_stats, QStringLiteral("Wyslane"));
    increment(GetOrAddNamedChild(totals, QStringLiteral("Razem")), 1, now);

    // An element needs a name: a message without a number is counted in the total only.
    const QString recipientName = CounterName(sent.Number);
    if (!recipientName.isEmpty()) {
        TxdataNode* numbers = GetOrAddNamedChild(totals, QStringLiteral("Numery"));
        // Numbers that differ only in replaced characters share one counter: "600 100" and
        // "600_100" both count in "600_100".
        TxdataNode* recipient = GetOrAddNamedChild(numbers, recipientName);
        // The element is named by the number alone; these record the latest message counted.
        recipient->SetAttribute(kKraj, sent.Country);
        recipient->SetAttribute(kNumer, sent.Number);
        increment(recipient, 1, now);
    }

    const QString gatewayName = CounterName(sent.Gateway);
    if (!gatewayName.isEmpty()) {
        TxdataNode* gateways = GetOrAddNamedChild(totals, QStringLiteral("Bramki"));
        increment(GetOrAddNamedChild(gateways, gatewayName), 1, now);
    }
}

void TStatistics::CountWritten(int n) {
    if (!Collecting())
        return;
    // Only the total of written messages is kept, moved by n at once.
    increment(Path(m_stats, {QStringLiteral("Napisane"), QStringLiteral("Razem")}), n,
              TMoment(CurrentClock().Now()));
}

TxdataNode* TStatistics::recipient(const QString& country, const QString& number) const {
    Settle();
    if (!m_stats || country.isEmpty() || number.isEmpty())
        return nullptr;
    const TxdataNode* numbers = m_stats->FindNode(QStringLiteral("Wyslane/Numery"));
    if (!numbers)
        return nullptr;
    // The index is rebuilt when "Numery" is another element, as after Clear, or when its revision
    // differs. Where two counters hold the same country and number, the first one is kept.
    if (m_indexedNumbers != numbers || m_indexedRevision != numbers->Revision()) {
        m_recipients.clear();
        m_recipients.reserve(numbers->ChildCount());
        for (const auto& child : numbers->Children()) {
            // Keyed by the "Kraj" and "Numer" values, not by the element name, so a lookup uses
            // the number as it was sent, before CounterName.
            std::pair key(child->GetValue(kKraj), child->GetValue(kNumer));
            if (!m_recipients.contains(key))
                m_recipients.insert(std::move(key), child.get());
        }
        m_indexedNumbers = numbers;
        m_indexedRevision = numbers->Revision();
    }
    return m_recipients.value(std::pair(country, number), nullptr);
}

int TStatistics::SentToCount(const QString& country, const QString& number) const {
    const TxdataNode* found = recipient(country, number);
    return found ? CounterValue(found->GetValue(kL)) : 0;
}

QString TStatistics::LastSentTo(const QString& country, const QString& number) const {
    const TxdataNode* found = recipient(country, number);
    const QString last = found ? found->GetValue(kM) : QString();
    return last.isEmpty() ? kNoData : last;
}

void TStatistics::Clear() {
    // A count still waiting belongs to what is being discarded.
    m_waiting.reset();
    if (!m_config)
        return;
    if (m_stats)
        m_stats->Delete();
    // The new "Stats" has no "Numery", so recipient finds nothing until a count makes one.
    m_stats = m_config->Root()->AddChild(kStats);
}

bool TStatistics::SetCollecting(bool on) {
    if (!m_config)
        return false;
    if (on) {
        m_config->SetConfigBool(QStringLiteral("Statystyki"), true);
        return true;
    }
    if (!MyQuestion(QStringLiteral("Odznaczenie tej opcji spowoduje skasowanie wszystkich\r\n"
                                   "zapisanych do tej pory statystyk. Czy chcesz kontynuować?"),
                    QStringLiteral("Potwierdzenie"))) {
        // Declined: nothing changes and the current key is returned, so the option stays on when
        // statistics are kept.
        return m_config->ConfigBool(QStringLiteral("Statystyki"));
    }
    Clear();
    m_config->SetConfigBool(QStringLiteral("Statystyki"), false);
    return false;
}

QStringList TGeneralStatistics::Lines() const {
    QStringList lines;
    lines << QStringLiteral("Statystyki od: ") + Since;
    lines << QStringLiteral("Wysłane wiadomości: ") + QString::number(Sent);
    lines << QStringLiteral("Średnio wiadomości/dzień: ") + Average;
    lines << QStringLiteral("Odbiorca\tIlość wiadomości");
    for (const auto& [recipient, count] : Recipients)
        lines << recipient + u'\t' + count;
    return lines;
}

TGeneralStatistics ComputeGeneralStatistics(TxdataNode* stats, const TContacts* contacts,
                                            const QDateTime& now) {
    TGeneralStatistics result;
    const TxdataNode* total = stats ? stats->FindNode(QStringLiteral("Wyslane/Razem")) : nullptr;
    const QString since = total ? total->GetValue(kU) : QString();
    result.Since = since.isEmpty() ? kNoData : since;
    result.Sent = total ? CounterValue(total->GetValue(kL)) : 0;
    // Average is "0" when "U" is missing or does not parse into a valid time.
    const QDateTime start = since.isEmpty() ? QDateTime() : ParseDateTime(since);
    result.Average = start.isValid() ? AveragePerDay(result.Sent, start, now) : QStringLiteral("0");

    TxdataNode* numbers = stats ? stats->FindNode(QStringLiteral("Wyslane/Numery")) : nullptr;
    if (!numbers)
        return result;
    // Sorts the tree itself, descending by "L" and comparing counts as numbers, so "10" comes
    // before "9". The list below follows that order.
    numbers->SortChildren(kL, false, [](const QString& a, const QString& b) {
        const int x = CounterValue(a);
        const int y = CounterValue(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    });
    for (const auto& child : numbers->Children()) {
        const QString country = child->GetValue(kKraj);
        const QString number = child->GetValue(kNumer);
        const TxdataNode* contact =
            contacts ? contacts->FindContactByNumber(country, number) : nullptr;
        // A known contact shows as its name, followed by the country and number joined in
        // parentheses; otherwise the counter's element name is shown, in its CounterName form.
        const QString name = contact ? contact->GetValue(QStringLiteral("Nazwa")) +
                                           QStringLiteral(" (") + country + number + u')'
                                     : child->Name();
        result.Recipients.emplace_back(name, child->GetValue(kL));
    }
    return result;
}

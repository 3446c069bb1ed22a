/*
 * Keeps a repeating timer armed for the earliest due time among queue records the program
 * schedules itself, and starts a timer-mode send run when it fires. Reschedule scans the whole
 * queue on every Changed signal, and the timer is on only while at least one record qualifies.
 * OnDue stops the timer, so nothing ticks again until the queue changes.
 */
#include "engine/DueTimeScheduler.h"

#include <climits>

#include <QTimer>

#include "engine/Sender.h"
#include "messages/Queue.h"
#include "platform/Clock.h"
#include "xml/XmlNode.h"

namespace {

// Milliseconds to wait for a due time that has already passed.
constexpr qint64 kSoon = 100;

bool IsOne(const TxdataNode* message, const QString& name) {
    return message->GetValue(name) == QLatin1String("1");
}

// "TimerIloscProb" as a number; empty or unreadable counts as no attempt.
int TimerAttempts(const TxdataNode* message) {
    bool ok = false;
    const int attempts = message->GetValue(QStringLiteral("TimerIloscProb")).trimmed().toInt(&ok);
    return ok ? attempts : 0;
}

}  // namespace

TTerminTimer::TTerminTimer(TQueue& queue, TWysylacz& sender, QObject* parent)
    : QObject(parent), m_queue(queue), m_sender(sender), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &TTerminTimer::OnDue);
    // Every change of the queue re-arms the timer; the end of every run tells one too.
    connect(&m_queue, &TQueue::Changed, this, &TTerminTimer::Reschedule);
}

void TTerminTimer::SetDueInterval(qint64 ms) {
    // QTimer takes an int, so a wait of three billion ms, or a negative one, becomes INT_MAX.
    m_timer->setInterval(ms < 0 || ms > INT_MAX ? INT_MAX : int(ms));
}

bool TTerminTimer::IsArmed() const {
    return m_timer->isActive();
}

int TTerminTimer::Interval() const {
    return m_timer->interval();
}

void TTerminTimer::Reschedule() {
    qint64 interval = kSoon;
    bool found = false;
    const QDateTime now = CurrentClock().Now();
    // Skipped: records already sent, held back, not due-time records, not handled by the timer, or
    // with an attempt already counted.
    for (const auto& record : m_queue.Root()->Children()) {
        const TxdataNode* message = record.get();
        if (IsOne(message, QStringLiteral("Wyslany")) ||
            IsOne(message, QStringLiteral("NieWysylaj")) ||
            !IsOne(message, QStringLiteral("Termin")) ||
            !IsOne(message, QStringLiteral("TerminTimer")) || TimerAttempts(message) > 0) {
            continue;
        }
        const QDateTime due = ScheduledDueTime(message);
        if (!due.isValid())
            continue;
        // A due time 5 s ahead gives 5000; one 2 s ago gives kSoon, so overdue records start soon.
        const qint64 candidate = due <= now ? kSoon : now.msecsTo(due);
        if (!found || candidate < interval)
            interval = candidate;
        found = true;
    }
    SetDueInterval(interval);
    if (found)
        m_timer->start();
    else
        m_timer->stop();
}

void TTerminTimer::OnDue() {
    // The timer repeats, so without this stop it would tick again during the run.
    m_timer->stop();
    if (!m_sender.IsSending())
        m_sender.StartTimerRun();
}

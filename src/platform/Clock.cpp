#include "platform/Clock.h"

namespace {

IClock* g_installed = nullptr;

qint64 SystemTickMs() {
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

}  // namespace

IClock::~IClock() = default;

QDateTime SystemClock::Now() const {
    return QDateTime::currentDateTime();
}

qint64 SystemClock::TickMs() const {
    return SystemTickMs();
}

OffsetClock::OffsetClock(const QDateTime& start) : m_start(start) {
    m_elapsed.start();
}

QDateTime OffsetClock::Now() const {
    return m_start.addMSecs(m_elapsed.elapsed());
}

qint64 OffsetClock::TickMs() const {
    return SystemTickMs();
}

TestClock::TestClock(const QDateTime& start) : m_now(start) {}

void TestClock::Advance(qint64 ms) {
    if (ms <= 0) {
        return;
    }
    m_now = m_now.addMSecs(ms);
    m_tick += ms;
}

void InstallClock(IClock* clock) {
    g_installed = clock;
}

IClock& CurrentClock() {
    static SystemClock system;
    return g_installed ? *g_installed : system;
}

ScopedClock::ScopedClock(IClock* clock) : m_previous(g_installed) {
    InstallClock(clock);
}

ScopedClock::~ScopedClock() {
    InstallClock(m_previous);
}

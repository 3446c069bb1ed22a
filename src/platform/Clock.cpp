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

QDateTime TSystemClock::Now() const {
    // Working out the local time reads the time zone file's state each time, and a step of work
    // asks for "now" several times within one millisecond (a log line, a stamp, the counters).
    // Within the same millisecond the answer cannot differ.
    thread_local qint64 lastMs = -1;
    thread_local QDateTime last;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms != lastMs) {
        last = QDateTime::fromMSecsSinceEpoch(ms);
        lastMs = ms;
    }
    return last;
}

qint64 TSystemClock::TickMs() const {
    return SystemTickMs();
}

TOffsetClock::TOffsetClock(const QDateTime& start) : m_start(start) {
    m_elapsed.start();
}

QDateTime TOffsetClock::Now() const {
    return m_start.addMSecs(m_elapsed.elapsed());
}

qint64 TOffsetClock::TickMs() const {
    return SystemTickMs();
}

TTestClock::TTestClock(const QDateTime& start) : m_now(start) {}

void TTestClock::Advance(qint64 ms) {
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
    static TSystemClock system;
    return g_installed ? *g_installed : system;
}

IClock* InstalledClock() {
    return g_installed;
}

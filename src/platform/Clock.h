#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QtGlobal>

#include "platform/ScopedInstall.h"

// The program's one source of "now", so that tests set the time instead of waiting for it.
class IClock {
public:
    virtual ~IClock();
    // Local wall-clock time.
    virtual QDateTime Now() const = 0;
    // Monotonic milliseconds, like the system tick counter; only differences mean anything.
    virtual qint64 TickMs() const = 0;
};

class TSystemClock : public IClock {
public:
    QDateTime Now() const override;
    qint64 TickMs() const override;
};

// Starts at a given moment and runs on in real time from there.
class TOffsetClock : public IClock {
public:
    explicit TOffsetClock(const QDateTime& start);
    QDateTime Now() const override;
    qint64 TickMs() const override;

private:
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

// Stands still until the test moves it.
class TTestClock : public IClock {
public:
    explicit TTestClock(const QDateTime& start = QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    QDateTime Now() const override { return m_now; }
    qint64 TickMs() const override { return m_tick; }

    // Moves the wall clock only, as when someone changes the system time; ticks stay.
    void Set(const QDateTime& now) { m_now = now; }
    // Lets time pass: wall clock and ticks move together. Negative values are ignored.
    void Advance(qint64 ms);

private:
    QDateTime m_now;
    qint64 m_tick = 1'000'000;
};

// nullptr restores the system clock. The clock is not owned and must outlive its installation.
void InstallClock(IClock* clock);
// The installed clock; null while the system clock is in use.
IClock* InstalledClock();
IClock& CurrentClock();

using TScopedClock = TScopedInstall<IClock, InstalledClock, InstallClock>;

#pragma once

#include <QObject>

class QTimer;
class TQueue;
class TWysylacz;

// The due-time scheduler: watches the queue for messages whose due time the program handles
// itself and starts a timer-mode run when the earliest of them falls due.
class TTerminTimer : public QObject {
    Q_OBJECT

public:
    TTerminTimer(TQueue& queue, TWysylacz& sender, QObject* parent = nullptr);

    // Recomputes the timer from the whole queue: on while some record waits for its due time.
    void Reschedule();
    // Milliseconds until the tick; what does not fit the timer waits the longest it can.
    void SetDueInterval(qint64 ms);
    bool IsArmed() const;
    int Interval() const;

public Q_SLOTS:
    // The tick: a timer-mode run unless a run is in progress (its end reschedules).
    void OnDue();

private:
    TQueue& m_queue;
    TWysylacz& m_sender;
    QTimer* m_timer;
};

#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// The door of the running desktop program: a local socket beside its single-instance lock. A
// second start knocks instead of opening a second window, and the running program brings its
// window to the front.
class TInstanceDoor : public QObject {
    Q_OBJECT

public:
    // The socket lies in the directory of the single-instance lock (the runtime directory when
    // empty).
    explicit TInstanceDoor(const QString& directory = QString(), QObject* parent = nullptr);
    ~TInstanceDoor() override;

    // Opens the door; false with the reason. Call only while holding the single-instance lock.
    bool Listen(QString* error);
    // From a second start: asks the running program to show its window; true when it answered.
    bool Knock(int timeoutMs = 3000) const;
    QString SocketPath() const { return m_path; }

Q_SIGNALS:
    void ShowRequested();

private:
    void onConnection();

    QString m_path;
    QLocalServer* m_server = nullptr;
};

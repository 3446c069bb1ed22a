#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The program that holds a profile open, as its open lock tells.
struct TProfileHolder {
    qint64 Pid = 0;  // 0 when the lock does not say
    QString Program;
};

// Who holds the lock at lockPath: nothing when there is no lock file or its process is gone
// (a killed program leaves both its lock and its socket behind).
std::optional<TProfileHolder> LiveProfileHolder(const QString& lockPath);
// The holder as messages name it: its program and process number.
QString HolderText(const TProfileHolder& holder);

// The command socket of the holder of the lock at lockPath: in a directory beside the lock that
// only this user may enter, named after the lock, so that the lock alone decides whom to ask.
QString CommandSocketPath(const QString& lockPath);

// Removes the socket file of a holder that is gone; call only when nobody holds the lock.
void RemoveStaleCommandSocket(const QString& lockPath);

// What a command run by the holder gave: its exit status and every byte of its standard output
// and error.
struct TCommandReply {
    int ExitCode = 1;
    QByteArray Out;
    QByteArray Err;
};

// The server side: takes command lines from other processes of the same user over a local
// socket and answers each with what the handler gives. The handler runs in the event loop of
// the thread that owns the server, one command at a time, so it may use the open profile like
// any other part of the program. Only the lock holder may serve: the socket is named after its
// lock, and a socket file left behind by a dead holder is removed when the next one listens.
class TProfileCommandServer : public QObject {
    Q_OBJECT

public:
    using THandler = std::function<TCommandReply(const QStringList& args)>;

    TProfileCommandServer(QString lockPath, THandler handler, QObject* parent = nullptr);
    ~TProfileCommandServer() override;

    // Starts listening; false with the reason when the socket cannot be made safely.
    bool Listen(QString* error);
    QString SocketPath() const { return m_socketPath; }

private:
    struct TConnection;

    void accept();
    void readFrom(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void serveNext();

    QString m_lockPath;
    QString m_socketPath;
    THandler m_handler;
    std::unique_ptr<QLocalServer> m_server;
    std::vector<std::unique_ptr<TConnection>> m_connections;
    bool m_serving = false;
};

// The client side: hands the command line to the holder and waits for its answer. The server's
// process must belong to this user and, when the lock names one, be the lock's process. False
// with the reason (in the program's words) when it cannot be asked or did not answer.
bool AskProfileHolder(const QString& socketPath, const TProfileHolder& holder,
                      const QStringList& args, TCommandReply& reply, QString* error);

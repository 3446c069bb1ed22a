#pragma once

#include <functional>
#include <memory>

#include "engine/Sender.h"
#include "messages/DataCore.h"
#include "store/ProfileContext.h"

class TKonfiguracja;
class TTerminTimer;

// The network clients of a sender as the program uses them: libcurl for HTTP and HTTPS, our
// own SMTP client, all trusting the extra CA file of the "PlikCA" setting next to the system's.
// A CA file that cannot be used is reported through `error` and left out.
TSenderTransports MakeNetworkTransports(const TKonfiguracja& config, QString* error = nullptr);

// The log lines with which the front end answers the sender's notifications: an empty line and
// "Rozpoczęcie wysyłania.." ("Rozpoczęcie automatycznego wysyłania.." in timer mode) when a run
// starts, an empty line and "Wysyłanie wiadomości #<position>" when a message starts. The
// connections live as long as `context`.
void LogRunProgress(TWysylacz& sender, QObject* context);

// The sender and the due-time scheduler of the open profile. They are made once the profile is
// open and stopped first at shut-down, before the queue they walk is saved and freed.
class TSending : public TProfileSubsystem {
public:
    using TTransportFactory = std::function<TSenderTransports(const TKonfiguracja&)>;
    // The sender works on the profile's data core; without a factory it talks over the
    // network.
    explicit TSending(const TDataCore& core, TTransportFactory factory = {});
    ~TSending() override;

    void Opened(TProfileContext& ctx) override;
    void Shutdown(TProfileContext& ctx) override;

    // Null while no profile is open.
    TWysylacz* Sender() const { return m_sender.get(); }
    TTerminTimer* Scheduler() const { return m_scheduler.get(); }

private:
    const TDataCore m_core;
    TTransportFactory m_factory;
    std::unique_ptr<TWysylacz> m_sender;
    std::unique_ptr<TTerminTimer> m_scheduler;
};

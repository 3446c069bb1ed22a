/*
 * Implements the send and run commands, which drive the profile's sender inside a local Qt event
 * loop while log lines are printed to standard output. WithSender sets up the shared pieces in
 * order: the profile opened for sending, an optional command host, the printed log sink, the event
 * loop and the stop signals. It then hands them to the command body. Send starts one run and waits
 * for RunEnded, while RunScheduler waits for a stop signal. SIGINT and SIGTERM become a byte on a
 * pipe, so the stop is carried out inside the event loop rather than in the signal handler.
 */
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>

#include "cli/CliApp.h"
#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/HandOver.h"
#include "engine/Sending.h"
#include "engine/Sender.h"
#include "store/Log.h"

namespace {

// Log lines go to standard output as the log pane shows them, each at once.
class TPrintedLog : public ILogSink {
public:
    explicit TPrintedLog(TCliContext& cli) : m_cli(cli) {}
    void AddLine(const QString& line) override {
        m_cli.PrintLine(line);
        // Flushed after every line, so the log appears as it is written even when standard output
        // is a pipe or a file that stdio would buffer.
        fflush(m_cli.Out());
    }
    // Clearing has nothing to act on once lines have been printed, so it does nothing.
    void Clear() override {}

private:
    TCliContext& m_cli;
};

// Ctrl+C and SIGTERM reach the event loop through a pipe, so that a run in progress is stopped
// the way the stop button stops it and the profile is closed and saved properly.
class TStopSignals {
public:
    TStopSignals() {
        // If the pipe cannot be created, both ends stay -1, no handler is installed and Notifier()
        // returns null. The callers check for that null.
        if (pipe(s_pipe) != 0) {
            s_pipe[0] = s_pipe[1] = -1;
            return;
        }
        struct sigaction action = {};
        // The = {} initialisation leaves sa_flags at zero.
        action.sa_handler = &TStopSignals::OnSignal;
        sigemptyset(&action.sa_mask);
        // The previous actions are kept so that the destructor can put them back.
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    }
    ~TStopSignals() {
        // The notifier is destroyed first, so it stops watching the read end before that
        // descriptor is closed.
        m_notifier.reset();
        if (s_pipe[0] < 0)
            return;
        // The old handlers are restored before the pipe closes, so a signal arriving in between
        // goes to the old handler instead of writing to a closed descriptor.
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        close(s_pipe[0]);
        close(s_pipe[1]);
        // Reset to -1 so that any later OnSignal writes nothing.
        s_pipe[0] = s_pipe[1] = -1;
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    QSocketNotifier* Notifier() const { return m_notifier.get(); }

private:
    // The handler only writes one byte per signal, and the byte's value is never read. It is the
    // readable read end that wakes the notifier in the event loop.
    static void OnSignal(int) {
        const char byte = 1;
        if (s_pipe[1] >= 0)
            (void)!write(s_pipe[1], &byte, 1);
    }

    // Static because the signal handler is a plain function with no object to reach; every
    // instance uses this one pair.
    static inline int s_pipe[2] = {-1, -1};
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// What both commands run on: the profile with its sender, the log on standard output, an
// event loop and the signals that stop it. With hostCommands the profile also takes the
// commands that other kurinos-cli processes hand over while this one holds it.
int WithSender(TCliContext& cli,
               const std::function<int(TWysylacz&, QEventLoop&, const TStopSignals&)>& body,
               bool hostCommands = false) {
    TCliProfile profile(cli);
    // If the profile cannot be opened for sending, the command exits before any loop or signal
    // setup.
    if (!profile.OpenForSending())
        return kExitFailed;
    std::optional<TCliCommandHost> host;
    if (hostCommands) {
        host.emplace(profile.Context(), BuiltinCommands());
        // A failed Listen is not fatal: the error is printed, the host is dropped and the run
        // continues without accepting handed-over commands.
        if (QString error; !host->Listen(&error)) {
            cli.PrintError(QStringLiteral("kurinos-cli: polecenia innych procesów nie będą "
                                          "przyjmowane: ") +
                           error);
            host.reset();
        }
    }
    TWysylacz& sender = *profile.Context().Sending()->Sender();
    TPrintedLog log(cli);
    // The guard lasts for the whole body, so every log line of the run reaches standard output.
    const TScopedLogSink logGuard(&log);
    QEventLoop loop;
    LogRunProgress(sender, &loop);
    // The stop signals are installed only after everything else is ready, so an early failure
    // leaves Ctrl+C with its usual behaviour.
    const TStopSignals stopSignals;
    const int result = body(sender, loop, stopSignals);
    // The socket goes before the lock, so that it never outlives the holding.
    host.reset();
    return profile.Finish(result);
}

int Send(TCliContext& cli, const TCliArgs& args) {
    return WithSender(cli, [&](TWysylacz& sender, QEventLoop& loop, const TStopSignals& stop) {
        // Starts true, so if the run ends without RunEnded ever reporting, the exit status is 0.
        bool allSent = true;
        QObject::connect(&sender, &TWysylacz::RunEnded, &loop, [&](const TRunSummary& summary) {
            allSent = summary.AllSent();
            loop.quit();
        });
        if (stop.Notifier()) {
            // A signal only asks the sender to stop. The loop keeps running until RunEnded quits
            // it, so an interrupted run ends through its normal path.
            QObject::connect(stop.Notifier(), &QSocketNotifier::activated, &loop,
                             [&sender] { sender.Stop(); });
        }
        if (args.Has(QStringLiteral("--timer")))
            sender.StartTimerRun();
        else
            sender.StartRun();
        // The loop is entered only while a run is in progress. A quit issued before exec would not
        // end a loop entered afterwards, so this check avoids waiting on a run that has already
        // ended.
        if (sender.IsSending())
            loop.exec();
        return allSent ? kExitOk : kExitFailed;
    });
}

int RunScheduler(TCliContext& cli, const TCliArgs&) {
    return WithSender(
        cli,
        [&](TWysylacz& sender, QEventLoop& loop, const TStopSignals& stop) {
            // Without the notifier nothing could end the loop, so the command refuses to start.
            if (!stop.Notifier())
                return cli.Fail(QStringLiteral("Nie można czekać na sygnał zakończenia."));
            // Here the signal stops the sender and quits the loop at once, without waiting for the
            // run to report its end.
            QObject::connect(stop.Notifier(), &QSocketNotifier::activated, &loop, [&] {
                sender.Stop();
                loop.quit();
            });
            cli.PrintError(QStringLiteral(
                "kurinos-cli: wiadomości z terminem są wysyłane o czasie; Ctrl+C kończy."));
            loop.exec();
            // Ending by signal counts as success, whatever the outcome of the sends.
            return kExitOk;
        },
        true);
}

}  // namespace

void RegisterSendCommands(TCliRegistry& registry) {
    // "send" takes no positional arguments; "--timer" is its only option.
    registry.Add(
        {{QStringLiteral("send")},
         {},
         -1,
         {{QStringLiteral("--timer"),
           {},
           QStringLiteral("wysyłanie w trybie automatycznym (jak po terminie)")}},
         QStringLiteral("jedno wysyłanie całej kolejki, z dziennikiem"),
         QStringLiteral("Wypisuje dziennik tak, jak okno główne: \"[czas] tekst\", puste wiersze\n"
                        "jako puste wiersze. Kod wyjścia 0, gdy każda wzięta wiadomość została\n"
                        "wysłana, 1 w przeciwnym razie. Ctrl+C przerywa wysyłanie jak przycisk\n"
                        "\"Zatrzymaj\".\n"),
         Send});
    registry.Add({{QStringLiteral("run")},
                  {},
                  -1,
                  {},
                  QStringLiteral("działa do przerwania i wysyła wiadomości z terminem o czasie"),
                  QStringLiteral("Dziennik jak przy \"send\". Ctrl+C albo SIGTERM kończy (trwające "
                                 "wysyłanie\nzostaje przerwane jak przyciskiem \"Zatrzymaj\").\n"),
                  RunScheduler});
}

// Opens the main window on a profile whose queue holds 10,000 messages and whose archive holds
// 100,000, and measures the time until the queue list has painted for the first time; beside it,
// in the same run, kurinos-cli's "queue list" on the same profile (a whole process: start, open
// the profile, print every record, end).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "messages/Archive.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "store/ScriptedPrompts.h"
#include "ui/MainForm.h"
#include "ui/QueueList.h"
#include "xml/XmlNode.h"

namespace {

constexpr int kQueued = 10000;
constexpr int kArchived = 100000;

// Queued and archived messages share the numbers from 601000000 upward for the same i; only sent
// ones get a send date, Wyslany and Status.
std::unique_ptr<TxdataNode> Message(int i, bool sent) {
    auto sms = TxdataNode::Create(QStringLiteral("SMS"));
    sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
    sms->SetAttribute(QStringLiteral("Numer"), QString::number(601000000 + i));
    sms->SetAttribute(QStringLiteral("Bramka"), QStringLiteral("Demo"));
    sms->SetAttribute(QStringLiteral("Uzytkownik"), QStringLiteral("demo"));
    sms->SetAttribute(QStringLiteral("Nadawca"), QStringLiteral("Jan"));
    sms->AddChild(QStringLiteral("Tresc"))
        ->SetNodeValue(QStringLiteral("Zażółć gęślą jaźń, wiadomość numer %1").arg(i));
    if (sent) {
        sms->SetAttribute(QStringLiteral("DataWyslania"), QStringLiteral("2026-12-01 12:00:00"));
        sms->AddChild(QStringLiteral("Wyslany"))->SetNodeValue(QStringLiteral("1"));
        sms->AddChild(QStringLiteral("Status"))->SetNodeValue(QStringLiteral("Wysłano"));
    }
    return sms;
}

// A program directory whose shipped data are links to the files beside this benchmark, and
// everything else of the program's, in a temporary folder.
struct TBenchProfile {
    QTemporaryDir Dir;

    // The shipped folders are linked, not copied, so making the profile costs no copying;
    // ProgramDir is created first so the links have a parent.
    TBenchProfile() {
        QDir().mkpath(ProgramDir());
        const QString shipped = QCoreApplication::applicationDirPath();
        for (const QString& folder : {QStringLiteral("dane"), QStringLiteral("grafika")})
            QFile::link(shipped + u'/' + folder, ProgramDir() + folder);
    }

    // Ends in '/', so folder names and profile.ini are appended directly.
    QString ProgramDir() const { return Dir.filePath(QStringLiteral("program/")); }

    // Returns the same paths on each call, so Fill, the main window and the command-line run all
    // open one profile; home/.local/share and run match the XDG_DATA_HOME and XDG_RUNTIME_DIR
    // given to the command line.
    TProfileEnvironment Environment() const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.AppDataDir = Dir.filePath(QStringLiteral("home/.local/share/"));
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = Dir.filePath(QStringLiteral("profile/"));
        env.SecretKeyPath = Dir.filePath(QStringLiteral("klucz"));
        env.LockDir = Dir.filePath(QStringLiteral("run"));
        return env;
    }

    // Opens the profile with only the data-core subsystems, appends 10,000 queued and 100,000
    // archived messages and reports Close's result as the outcome.
    bool Fill() {
        TProfileContext context(Environment());
        AddDataCoreSubsystems(context);
        if (!context.Open())
            return false;
        std::vector<std::unique_ptr<TxdataNode>> queued;
        for (int i = 0; i < kQueued; ++i)
            queued.push_back(Message(i, false));
        context.Queue()->Append(std::move(queued));
        std::vector<std::unique_ptr<TxdataNode>> archived;
        for (int i = 0; i < kArchived; ++i)
            archived.push_back(Message(i, true));
        context.Archive()->Append(std::move(archived));
        return context.Close();
    }
};

// The lambda runs once on first use; a profile that cannot be made ends the process with 1, as
// every benchmark here needs it.
TBenchProfile& Profile() {
    static TBenchProfile* profile = [] {
        auto* made = new TBenchProfile;
        if (!made->Fill()) {
            std::fprintf(stderr, "main_window_bench: the profile could not be made\n");
            std::exit(1);
        }
        return made;
    }();
    return *profile;
}

// Notes the list's first paint.
class TFirstPaint : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            Painted = true;
        // Returning false lets every paint still reach the list; the filter only notes it.
        return false;
    }
};

void BM_OpenMainWindow(benchmark::State& state) {
    TBenchProfile& profile = Profile();
    TScriptedPrompts prompts;
    const TScopedPromptBoxes guard(&prompts);
    for (auto _ : state) {
        TMainFormOptions options;
        options.Environment = profile.Environment();
        TFirstPaint paint;
        QElapsedTimer timer;
        // Timing starts before the window is constructed, so construction, opening the profile and
        // the wait for painting all count.
        timer.start();
        TMainForm form(options);
        // The filter goes on the list before Start, so the list's first paint event cannot pass
        // unseen.
        form.QueueList()->installEventFilter(&paint);
        if (!form.Start(false)) {
            state.SkipWithError("the main window did not open the profile");
            break;
        }
        // Each pass waits at most 10 ms for events, until the filter has seen a paint.
        while (!paint.Painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Set before the queue check and close, so neither is in the figure.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (form.Context()->Queue()->Count() != kQueued)
            state.SkipWithError("the queue is not whole");
        form.close();
    }
    // Any prompt the window asked through the scripted prompts fails the benchmark, with their
    // description as the message.
    if (!prompts.Calls().empty())
        state.SkipWithError(qPrintable(prompts.Describe()));
}
// Manual time with five fixed iterations, as each one opens the whole 110,000-message profile.
BENCHMARK(BM_OpenMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CliQueueList(benchmark::State& state) {
    TBenchProfile& profile = Profile();
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/kurinos-cli");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The lock, home and XDG folders point into the profile's temporary folder, matching
    // Environment's LockDir and AppDataDir, so the command line and the window use the same
    // places.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.Dir.filePath(QStringLiteral("run")));
    const QString home = profile.Dir.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        // The timed span covers the whole process: its start, the run and its end, including the
        // wait for it to finish.
        process.start(
            cli, {QStringLiteral("--program-dir"), profile.ProgramDir(),
                  QStringLiteral("--profile-root"), profile.Dir.filePath(QStringLiteral("profile")),
                  QStringLiteral("--no"), QStringLiteral("queue"), QStringLiteral("list")});
        // -1 waits without a time limit.
        process.waitForFinished(-1);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        const QByteArray out = process.readAllStandardOutput();
        // Success needs exit code 0 and exactly one output line per queued message, 10,000
        // newlines.
        if (process.exitCode() != 0 || out.count('\n') != kQueued) {
            state.SkipWithError("kurinos-cli queue list failed");
            break;
        }
    }
}
BENCHMARK(BM_CliQueueList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // offscreen is forced here whatever the environment holds.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

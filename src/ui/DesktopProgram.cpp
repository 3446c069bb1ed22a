#include "ui/DesktopProgram.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/Platform.h"
#include "platform/Version.h"
#include "services/Updater.h"
#include "store/Prompts.h"
#include "ui/InstanceDoor.h"
#include "ui/MainForm.h"
#include "ui/Pictures.h"
#include "ui/prompts/PromptBoxWindows.h"

namespace {

struct TDesktopArguments {
    bool Tray = false;
    QString ProgramDir;
    QString ProfileRoot;
    QString Profile;
    QStringList Ignored;
};

TDesktopArguments ParseArguments(const QStringList& args) {
    TDesktopArguments parsed;
    // Only the exact word, and only as the first argument; "Tray" or "TRAY" is no such word.
    parsed.Tray = !args.isEmpty() && args.front() == QLatin1String("tray");
    for (qsizetype i = parsed.Tray ? 1 : 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--program-dir") && hasValue)
            parsed.ProgramDir = args[++i];
        else if (arg == QLatin1String("--profile-root") && hasValue)
            parsed.ProfileRoot = args[++i];
        else if (arg == QLatin1String("--profile") && hasValue)
            parsed.Profile = args[++i];
        else
            parsed.Ignored << arg;
    }
    return parsed;
}

#ifdef Q_OS_UNIX
int g_endPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const char byte = 1;
    // Only the pipe is touched here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_endPipe[1], &byte, 1);
}
#endif

// SIGTERM (a log-out without a session manager, kill, systemd), SIGINT (Ctrl+C in the terminal
// that started the program) and SIGHUP (that terminal closed) end the program as the window's
// close button does: a run is stopped and everything saved before the process ends.
void EndOnSignals(TMainForm& form) {
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_endPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_endPipe[0], &byte, 1);
        notifier->setEnabled(false);
        form.close();
    });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
#else
    Q_UNUSED(form);
#endif
}

}  // namespace

int RunDesktopProgram(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", qPrintable(ProgramVersionLine()));
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Kurinos R2"));
    QApplication::setWindowIcon(ProgramIcon());
    // Ties the windows to the installed menu entry kurinos.desktop (its name and icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("kurinos"));
    // The program lives on in its tray icon while the window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    (void)QRandomGenerator::global()->generate();

    TPromptBoxWindows prompts;
    const TScopedPromptBoxes promptGuard(&prompts);

    // Other arguments are passed over, as a desktop program started from a menu or a file
    // manager must; a terminal still learns which.
    const TDesktopArguments args = ParseArguments(QApplication::arguments().mid(1));
    for (const QString& ignored : args.Ignored) {
        std::fprintf(stderr,
                     "kurinos: pomijam argument %s (program przyjmuje: tray, "
                     "--program-dir KATALOG, --profile-root KATALOG, --profile NAZWA)\n",
                     qPrintable(ignored));
    }

    int result = 0;
    {
        TSingleInstance instance;
        TInstanceDoor door;
        if (!instance.TryAcquire()) {
            // The running program shows its window; a second one is not opened.
            if (door.Knock()) {
                std::fprintf(stderr, "Program Kurinos R2 jest już uruchomiony!\n");
                return 0;
            }
            MyWarning(QStringLiteral("Program Kurinos R2 jest już uruchomiony!"));
            return 1;
        }

        TMainFormOptions options;
        // As with kurinos-cli: another directory holding dane/ and grafika/ (and profile.ini).
        options.Environment.ProgramDir =
            args.ProgramDir.isEmpty() ? ProgramDir() : QDir(args.ProgramDir).absolutePath() + u'/';
        options.Environment.AppDataDir = AppDataDir();
        options.Environment.ProfileIniPath = ProfileIniPath(options.Environment.ProgramDir);
        options.Environment.ProfileRootOverride = args.ProfileRoot;
        TMainForm form(options);
        if (QString error; !door.Listen(&error)) {
            std::fprintf(stderr, "kurinos: drugie uruchomienie nie pokaże tego okna: %s\n",
                         qPrintable(error));
        }
        QObject::connect(&door, &TInstanceDoor::ShowRequested, &form, &TMainForm::ShowFromTray);
        QObject::connect(&form, &TMainForm::Finished, &app, &QCoreApplication::quit);
        EndOnSignals(form);

        if (!form.Start(args.Tray, args.Profile)) {
            if (!form.Error().isEmpty())
                MyWarning(form.Error());
            return 1;
        }
        result = QApplication::exec();
    }
    // The updater's restart: the window's shut-down is over and the single-instance lock and
    // the profile are free, so the new program starts as any start does, with our arguments.
    if (const std::optional<TRestartRequest> restart = PendingRestart(); restart && result == 0) {
        if (!QProcess::startDetached(restart->Program, restart->Arguments)) {
            std::fprintf(stderr, "kurinos: nie można uruchomić %s\n", qPrintable(restart->Program));
            return 1;
        }
    }
    return result;
}

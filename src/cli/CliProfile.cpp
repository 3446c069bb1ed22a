/*
 * Opens the profile a command works on and closes it again when the command ends, either by
 * building its own TProfileContext or by borrowing the one held by the program the command was
 * handed to. open() chooses between the two: a hosted profile is borrowed, otherwise the name is
 * checked, a context is built with the data core subsystems (plus TSending for a run) and opened
 * while its log lines are captured. Finish() ends either kind: a borrowed context is saved piece
 * by piece and never closed, while an owned one is closed (saved) or only released. Load problems
 * are printed in steps through m_printedLoadProblems, so each one is printed exactly once.
 */
#include "cli/CliProfile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "cli/CliCommand.h"
#include "engine/Sending.h"
#include "engine/Sender.h"
#include "messages/Archive.h"
#include "messages/Queue.h"
#include "messages/DataCore.h"
#include "platform/Platform.h"
#include "store/Log.h"

TProfileEnvironment TCliProfile::EnvironmentFor(const TCliContext& cli) {
    return EnvironmentFor(cli.Options());
}

// AppDataDir and ProfileIniPath are computed here; the remaining fields are copied from the global
// options.
TProfileEnvironment TCliProfile::EnvironmentFor(const TCliGlobalOptions& options) {
    TProfileEnvironment env;
    env.ProgramDir = options.ProgramDir;
    env.AppDataDir = AppDataDir();
    env.ProfileIniPath = ProfileIniPath(options.ProgramDir);
    env.ProfileRootOverride = options.ProfileRoot;
    env.Password = options.Password;
    return env;
}

TCliProfile::TCliProfile(TCliContext& cli) : m_cli(cli) {}

TCliProfile::~TCliProfile() {
    Finish();
}

// Safe to call twice: the first call clears both m_borrowed and m_context, so the destructor's own
// call just returns exitCode.
int TCliProfile::Finish(int exitCode) {
    if (m_borrowed)
        return saveBorrowed(exitCode);
    if (!m_context)
        return exitCode;
    // Moved out first, so even a failed close leaves nothing for a later Finish to close again.
    std::unique_ptr<TProfileContext> context = std::move(m_context);
    // A file read only by the command itself (the archive) is reported once the command is done.
    printLoadProblems(*context);
    if (!m_saveOnClose) {
        context->Release();
        return exitCode;
    }
    // A failed close turns any exit code, even 0, into kExitFailed once each save problem has been
    // printed.
    if (context->Close())
        return exitCode;
    for (const QString& problem : context->SaveProblems()) {
        m_cli.PrintError(QStringLiteral("kurinos-cli: nie udało się zapisać: ") + problem);
    }
    return kExitFailed;
}

// Recomputed on every call from the profile ini file and the profile-root option.
QString TCliProfile::ProfileRoot() const {
    const TProfileEnvironment env = EnvironmentFor(m_cli);
    const TProfilKonfig konfig = ReadProfileIni(env.ProfileIniPath, env.ProgramDir, env.AppDataDir);
    return ProfileRootFor(konfig, env.ProgramDir, env.AppDataDir, env.ProfileRootOverride);
}

bool TCliProfile::Open() {
    return open(m_cli.Options().Profile, true);
}

bool TCliProfile::OpenForSending() {
    return open(m_cli.Options().Profile, true, true);
}

bool TCliProfile::OpenForAccess(const QString& name) {
    return open(name, false);
}

// False when the profile was opened without a TSending subsystem or the subsystem has no sender.
bool TCliProfile::SendRunActive() {
    const TSending* sending = Context().Sending();
    return sending && sending->Sender() && sending->Sender()->IsSending();
}

// A missing password fails the same way as a wrong one; the name in both messages is the hosted
// profile's, whatever name was asked for.
bool TCliProfile::borrow(TProfileContext& hosted, bool sending) {
    if (sending) {
        m_cli.Fail(QStringLiteral("Profil %1 jest otwarty w innym programie; wysyła ten program.")
                       .arg(hosted.Paths().ProfileName));
        return false;
    }
    // The holder opened the profile with its password; the client proves it knows it too.
    if (hosted.Index().HasPassword()) {
        const std::optional<QString>& password = m_cli.Options().Password;
        if (!password || !hosted.Index().CheckPassword(*password)) {
            m_cli.Fail(
                QStringLiteral("Błędne hasło do profilu %1.").arg(hosted.Paths().ProfileName));
            return false;
        }
    }
    m_borrowed = &hosted;
    return true;
}

// m_borrowed is cleared before saving, so the destructor's Finish saves nothing a second time.
// Queue, archive (only when loaded), configuration and index are saved in that order. A failure
// does not stop the saves after it; each error is collected.
int TCliProfile::saveBorrowed(int exitCode) {
    TProfileContext& context = *m_borrowed;
    m_borrowed = nullptr;
    if (!m_saveOnClose)
        return exitCode;
    QStringList problems;
    if (TQueue* queue = context.Queue()) {
        if (const TDataFileResult saved = queue->Save(); !saved.Ok)
            problems << saved.Error;
    }
    if (TArchive* archive = context.Archive(); archive && archive->IsLoaded()) {
        if (const TDataFileResult saved = archive->Save(); !saved.Ok)
            problems << saved.Error;
    }
    QString error;
    if (!context.Configuration().SaveConfig(context.Paths().ConfigPath, context.Index(),
                                            context.Environment().Window, &error)) {
        problems << error;
    }
    if (!context.Index().Save(context.Paths().DataFile(QStringLiteral("zaszyfrowane.xml")),
                              &error)) {
        problems << error;
    }
    if (problems.isEmpty())
        return exitCode;
    for (const QString& problem : problems)
        m_cli.PrintError(QStringLiteral("kurinos-cli: nie udało się zapisać: ") + problem);
    return kExitFailed;
}

bool TCliProfile::open(const QString& name, bool saveOnClose, bool sending) {
    // The hosted profile is borrowed whatever name was asked for, and no lock or load sequence
    // runs. m_saveOnClose is set first so saveBorrowed knows whether to write.
    if (TProfileContext* hosted = m_cli.HostedProfile()) {
        m_saveOnClose = saveOnClose;
        return borrow(*hosted, sending);
    }
    // A name the program would quietly replace by "Ogólny" is refused on the command line.
    if (!name.isEmpty() && !QFileInfo(ProfileRoot() + name).isDir()) {
        m_cli.Fail(QStringLiteral("Profil %1 nie istnieje.").arg(name));
        return false;
    }
    m_saveOnClose = saveOnClose;
    m_context = std::make_unique<TProfileContext>(EnvironmentFor(m_cli));
    // The same core is handed to TSending, so the sender works on the data subsystems this context
    // loaded.
    const TDataCore core = AddDataCoreSubsystems(*m_context);
    if (sending)
        m_context->AddSubsystem(std::make_unique<TSending>(core));
    bool opened = false;
    TCaptureLogSink opening;
    {
        // The greeting of the log pane is no output of a command; what loading found is.
        TScopedLogSink capture(&opening);
        opened = m_context->Open(name);
    }
    if (!opened) {
        m_cli.Fail(m_context->Error());
        // Reset so Context() and Finish() find no half-opened profile.
        m_context.reset();
        return false;
    }
    // Strips a leading bracketed stamp: "[12:00:01] Wczytano" is printed as "Uwaga: Wczytano".
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
    for (const QString& line : opening.Lines()) {
        if (line.contains(QLatin1String("Witaj w programie Kurinos R2")))
            continue;
        // A run shows them in its log; other commands keep their output to what they print.
        if (sending && InstalledLogSink())
            InstalledLogSink()->AddLine(line);
        else if (!line.isEmpty())
            m_cli.PrintError(QStringLiteral("Uwaga: ") + QString(line).remove(stamp));
    }
    // A new context's problem list starts from zero, so the count of printed problems must as
    // well.
    m_printedLoadProblems = 0;
    printLoadProblems(*m_context);
    return true;
}

void TCliProfile::printLoadProblems(const TProfileContext& context) {
    const QStringList& problems = context.LoadProblems();
    // Prints only the problems added since the last call: with 2 problems at open and 3 at Finish,
    // only the third is printed at Finish.
    for (; m_printedLoadProblems < problems.size(); ++m_printedLoadProblems) {
        // The problem says where the damaged file was kept and whether its backup was taken.
        m_cli.PrintError(QStringLiteral("Uwaga: uszkodzony plik danych: %1.")
                             .arg(problems[m_printedLoadProblems]));
    }
}

#include "cli/CliProfile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "cli/CliCommand.h"
#include "engine/Sending.h"
#include "messages/DataCore.h"
#include "platform/Platform.h"
#include "store/Log.h"

TProfileEnvironment TCliProfile::EnvironmentFor(const TCliContext& cli) {
    const TCliGlobalOptions& options = cli.Options();
    TProfileEnvironment env;
    env.ProgramDir = options.programDir;
    env.AppDataDir = AppDataDir();
    env.ProfileIniPath = ProfileIniPath(options.programDir);
    env.ProfileRootOverride = options.profileRoot;
    env.Password = options.password;
    return env;
}

TCliProfile::TCliProfile(TCliContext& cli) : m_cli(cli) {}

TCliProfile::~TCliProfile() {
    Finish();
}

int TCliProfile::Finish(int exitCode) {
    if (!m_context)
        return exitCode;
    std::unique_ptr<TProfileContext> context = std::move(m_context);
    if (!m_saveOnClose) {
        context->Release();
        return exitCode;
    }
    if (context->Close())
        return exitCode;
    for (const QString& problem : context->SaveProblems()) {
        m_cli.PrintError(QStringLiteral("kurinos-cli: nie udało się zapisać: ") + problem);
    }
    return kExitFailed;
}

QString TCliProfile::ProfileRoot() const {
    const TProfileEnvironment env = EnvironmentFor(m_cli);
    const TProfilKonfig konfig = ReadProfileIni(env.ProfileIniPath, env.ProgramDir, env.AppDataDir);
    return ProfileRootFor(konfig, env.ProgramDir, env.AppDataDir, env.ProfileRootOverride);
}

bool TCliProfile::Open() {
    return open(m_cli.Options().profile, true);
}

bool TCliProfile::OpenForSending() {
    return open(m_cli.Options().profile, true, true);
}

bool TCliProfile::OpenForAccess(const QString& name) {
    return open(name, false);
}

bool TCliProfile::open(const QString& name, bool saveOnClose, bool sending) {
    // A name the program would quietly replace by "Ogólny" is refused on the command line.
    if (!name.isEmpty() && !QFileInfo(ProfileRoot() + name).isDir()) {
        m_cli.Fail(QStringLiteral("Profil %1 nie istnieje.").arg(name));
        return false;
    }
    m_saveOnClose = saveOnClose;
    m_context = std::make_unique<TProfileContext>(EnvironmentFor(m_cli));
    AddDataCoreSubsystems(*m_context);
    if (sending)
        m_context->AddSubsystem(std::make_unique<TSending>());
    bool opened = false;
    CaptureLogSink opening;
    {
        // The greeting of the log pane is no output of a command; what loading found is.
        ScopedLogSink capture(&opening);
        opened = m_context->Open(name);
    }
    if (!opened) {
        m_cli.Fail(m_context->Error());
        m_context.reset();
        return false;
    }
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
    for (const QString& problem : m_context->LoadProblems()) {
        m_cli.PrintError(QStringLiteral("Uwaga: nie udało się odczytać pliku (%1); zachowano jego "
                                        "kopię z końcówką .uszkodzony.")
                             .arg(problem));
    }
    return true;
}

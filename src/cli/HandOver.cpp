/*
 * Decides whether a CLI command may run while another program holds its profile open, and for
 * commands that may, sends them to that holder and relays its answer. ProfileUseOf sorts commands
 * by their words. HandOverToHolder resolves the profile the command would open and looks for a
 * live holder through that profile's lock path. It refuses exclusive commands, and sends hand-over
 * commands as a rebuilt argument list over the command socket, then writes the holder's output and
 * exit code back here. TCliCommandHost is the holder's side: Listen starts a TProfileCommandServer
 * on the open profile's lock path, and each received argument list runs through RunHostedCli with
 * its output captured into the reply.
 */
#include "cli/HandOver.h"

#include <algorithm>

#include <QFileInfo>

#include "cli/CapturedStream.h"
#include "cli/CliApp.h"
#include "cli/CliProfile.h"
#include "cli/CommandChannel.h"
#include "store/ProfileContext.h"
#include "store/ProfilePaths.h"

namespace {

// The stream is flushed even when there is nothing to write.
void WriteBytes(FILE* file, const QByteArray& bytes) {
    if (!bytes.isEmpty())
        fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
    fflush(file);
}

void WriteError(FILE* err, const QString& message) {
    WriteBytes(err,
               (QLatin1String(kCliProgramName) + QStringLiteral(": ") + message + u'\n').toUtf8());
}

// A value that names a file: the holder runs in another directory, so it gets the whole path.
bool NamesFile(const QString& valueName) {
    // File-valued options and arguments are recognised by their help value name: any name ending
    // in FILE (for example GROUPSFILE), and the name ZIP.
    return valueName.endsWith(QStringLiteral("FILE")) || valueName == u"ZIP";
}

QString AbsolutePath(const QString& path) {
    // An empty value, such as an omitted optional path, is passed on unchanged rather than
    // resolved.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// The command line as the holder is to run it: the answers, clock and formats of this process,
// the password for the profile's own check, and every file as a whole path. Which profile it
// is, is settled already: the holder has it open.
QStringList ForwardedArgs(const TCliCommand& command, const TCliGlobalOptions& options,
                          const TCliArgs& globalArgs, const TCliArgs& commandArgs) {
    // These global options are dropped from the forwarded line. The profile is already settled by
    // the holder, and the password and formats are added again below from this process's resolved
    // options.
    static const QStringList kDecidedHere = {
        QStringLiteral("--program-dir"), QStringLiteral("--profile-root"),
        QStringLiteral("--profile"),     QStringLiteral("--password"),
        QStringLiteral("--date-format"), QStringLiteral("--time-format")};
    QStringList args;
    for (const TCliArgs::TOccurrence& occurrence : globalArgs.Occurrences()) {
        if (kDecidedHere.contains(occurrence.name))
            continue;
        // All other global options are passed on as given, each name followed by its values.
        args << occurrence.name << occurrence.values;
    }
    // The password is sent only when one was given to this process.
    if (options.Password)
        args << QStringLiteral("--password") << *options.Password;
    // The date and time formats are always sent, taken from this process's options, so the holder
    // works with the same formats.
    args << QStringLiteral("--date-format") << options.Formats.ShortDate
         << QStringLiteral("--time-format") << options.Formats.LongTime;
    args << command.Words;
    for (const TCliArgs::TOccurrence& occurrence : commandArgs.Occurrences()) {
        args << occurrence.name;
        const TCliOption* option = nullptr;
        // If several options share the name, the last match is used. An option not found in the
        // command's list has all its values passed on unchanged.
        for (const TCliOption& o : command.Options) {
            if (o.Name == occurrence.name)
                option = &o;
        }
        for (qsizetype i = 0; i < occurrence.values.size(); ++i) {
            const bool file = option && NamesFile(option->ValueNames.value(i));
            args << (file ? AbsolutePath(occurrence.values.at(i)) : occurrence.values.at(i));
        }
    }
    // The -- separates the options from the positional values that follow it.
    args << QStringLiteral("--");
    const QStringList& positional = commandArgs.Positional();
    for (qsizetype i = 0; i < positional.size(); ++i) {
        // Positional value i takes the argument name at the same index, and any extra values reuse
        // the last name. With SOURCE, FILE, GROUPSFILE, the second and third values are made
        // absolute and the first is not.
        const QString name = command.Arguments.isEmpty()
                                 ? QString()
                                 : command.Arguments.at(std::min(i, command.Arguments.size() - 1));
        args << (NamesFile(name) ? AbsolutePath(positional.at(i)) : positional.at(i));
    }
    return args;
}

}  // namespace

TProfileUse ProfileUseOf(const TCliCommand& command) {
    const QString first = command.Words.value(0);
    const QString second = command.Words.value(1);
    // The queue, the address book and the archive are what scripts change while the program
    // sends; reading the settings for them (split, gateways) comes along.
    if (first == u"queue" || first == u"contacts" || first == u"groups" || first == u"archive" ||
        first == u"stats" || first == u"split" || first == u"gateways") {
        return TProfileUse::HandOver;
    }
    // Sending, the settings, the accounts and the profile itself belong to whoever holds it.
    if (first == u"send" || first == u"run" || first == u"config" || first == u"accounts")
        return TProfileUse::Exclusive;
    // Only profile add and export are exclusive. Every other profile subcommand counts as None and
    // runs here.
    if (first == u"profile")
        return second == u"add" || second == u"export" ? TProfileUse::Exclusive : TProfileUse::None;
    return TProfileUse::None;
}

std::optional<int> HandOverToHolder(const TCliCommand& command, const TCliGlobalOptions& options,
                                    const TCliArgs& globalArgs, const TCliArgs& commandArgs,
                                    FILE* out, FILE* err) {
    const TProfileUse use = ProfileUseOf(command);
    if (use == TProfileUse::None)
        return std::nullopt;
    // The profile as opening it would choose it.
    const TProfileEnvironment env = TCliProfile::EnvironmentFor(options);
    // ReadProfileIni and ComputePaths pick the profile directory the same way opening does: the
    // --profile name, or the last used profile when none is given.
    const TProfilKonfig konfig = ReadProfileIni(env.ProfileIniPath, env.ProgramDir, env.AppDataDir);
    const TProfilePaths paths =
        ComputePaths(options.Profile.isEmpty() ? konfig.OstatniProfil : options.Profile, konfig,
                     env.ProgramDir, env.AppDataDir, env.ProfileIniPath, env.ProfileRootOverride);
    // Both the liveness check and the command socket path are derived from this lock path.
    const QString lockPath = ProfileLockPath(env.LockDir, paths.ProfileDir);
    const std::optional<TProfileHolder> holder = LiveProfileHolder(lockPath);
    if (!holder) {
        // Nobody holds the profile: a socket file left by a killed holder means nothing.
        RemoveStaleCommandSocket(lockPath);
        return std::nullopt;
    }
    // An exclusive command fails at once, naming the holder, instead of waiting for the profile.
    if (use == TProfileUse::Exclusive) {
        WriteError(err,
                   QStringLiteral("Profil %1 jest już otwarty w programie %2; to polecenie nie "
                                  "może działać równolegle.")
                       .arg(paths.ProfileName, HolderText(*holder)));
        return kExitFailed;
    }
    TCommandReply reply;
    QString error;
    // A failed exchange returns kExitFailed with the error text. A successful exchange passes the
    // holder's exit code through unchanged.
    if (!AskProfileHolder(CommandSocketPath(lockPath), *holder,
                          ForwardedArgs(command, options, globalArgs, commandArgs), reply,
                          &error)) {
        WriteError(err, QStringLiteral("Profil %1 jest już otwarty w programie %2; nie można mu "
                                       "przekazać polecenia: %3")
                            .arg(paths.ProfileName, HolderText(*holder), error));
        return kExitFailed;
    }
    // The holder's output is replayed as all of stdout and then all of stderr, so any interleaving
    // between the two is not kept.
    WriteBytes(out, reply.Out);
    WriteBytes(err, reply.Err);
    return reply.ExitCode;
}

TCliCommandHost::TCliCommandHost(TProfileContext& context, TCliRegistry registry)
    : m_context(context), m_registry(std::move(registry)) {}

TCliCommandHost::~TCliCommandHost() = default;

// An open profile is required, because the server listens on its lock path and that path is empty
// otherwise.
bool TCliCommandHost::Listen(QString* error) {
    if (m_context.LockPath().isEmpty()) {
        *error = QStringLiteral("profil nie jest otwarty");
        return false;
    }
    m_server = std::make_unique<TProfileCommandServer>(
        m_context.LockPath(), [this](const QStringList& args) {
            TCapturedStream out;
            TCapturedStream err;
            TCommandReply reply;
            // If either capture stream could not be opened, the command is not run and the reply
            // carries a fixed error text.
            if (!out.File() || !err.File()) {
                reply.ExitCode = kExitFailed;
                reply.Err = QByteArrayLiteral("kurinos-cli: brak pamięci na wynik polecenia\n");
                return reply;
            }
            reply.ExitCode = RunHostedCli(m_registry, args, m_context, out.File(), err.File());
            reply.Out = out.Bytes();
            reply.Err = err.Bytes();
            return reply;
        });
    if (m_server->Listen(error))
        return true;
    // On failure the server is dropped, so a later Listen call builds a new one.
    m_server.reset();
    return false;
}

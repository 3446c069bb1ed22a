/*
 * Parses one kurinos-cli command line and runs the command it names, in this process or in the
 * process holding the profile. Dispatch first takes global options up to the first word, matches
 * the longest registered command words, then sorts the remaining tokens into positionals and
 * options, looking each option up among the command's options first and the global ones second.
 * After the argument counts and global values are checked, the command is handed over or run by
 * RunCommand. RunCommand installs the run's prompts, log sink, formats and clock, and turns caught
 * exceptions into failure messages. The exit status is 0, 1 or 2 as in CliCommand.h.
 */
#include "cli/CliApp.h"

#include <exception>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "cli/CliCommands.h"
#include "cli/HandOver.h"
#include "cli/TerminalPrompts.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "xml/XmlErrors.h"

namespace {

const QString kProgramDirOption = QStringLiteral("--program-dir");
const QString kProfileRootOption = QStringLiteral("--profile-root");
const QString kProfileOption = QStringLiteral("--profile");
const QString kPasswordOption = QStringLiteral("--password");
const QString kYesOption = QStringLiteral("--yes");
const QString kNoOption = QStringLiteral("--no");
const QString kNowOption = QStringLiteral("--now");
const QString kDateFormatOption = QStringLiteral("--date-format");
const QString kTimeFormatOption = QStringLiteral("--time-format");
const QString kNowFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Built once, on the first call; FindOption searches it for global tokens and ProgramHelp prints
// it. A bare --help or -h is caught by IsHelp before any lookup.
const QList<TCliOption>& GlobalOptions() {
    static const QList<TCliOption> options = {
        {kProgramDirOption,
         {QStringLiteral("DIR")},
         QStringLiteral("katalog z dane/ i grafika/ (domyślnie katalog programu)")},
        {kProfileRootOption,
         {QStringLiteral("DIR")},
         QStringLiteral("katalog profili (domyślnie jak w programie okienkowym)")},
        {kProfileOption,
         {QStringLiteral("NAME")},
         QStringLiteral("profil do otwarcia (domyślnie jak przy automatycznym logowaniu)")},
        {kPasswordOption,
         {QStringLiteral("TEXT")},
         QStringLiteral("hasło profilu (bezpieczniej w zmiennej KURINOS_PASSWORD)")},
        {kYesOption, {}, QStringLiteral("odpowiada \"Tak\" na każde pytanie")},
        {kNoOption, {}, QStringLiteral("odpowiada \"Nie\" na każde pytanie")},
        {kNowOption,
         {QStringLiteral("\"YYYY-MM-DD HH:MM:SS\"")},
         QStringLiteral("zegar programu startuje od tej chwili i biegnie dalej")},
        {kDateFormatOption,
         {QStringLiteral("F")},
         QStringLiteral("krótki format daty (format Qt; domyślnie systemowy)")},
        {kTimeFormatOption,
         {QStringLiteral("F")},
         QStringLiteral("długi format czasu (format Qt; domyślnie systemowy)")},
        {QStringLiteral("--help"), {}, QStringLiteral("pomoc programu albo polecenia")},
    };
    return options;
}

// Exact name match; the pointer refers into the list, which for the global options is the static
// one.
const TCliOption* FindOption(const QList<TCliOption>& options, const QString& name) {
    for (const TCliOption& option : options) {
        if (option.Name == name) {
            return &option;
        }
    }
    return nullptr;
}

bool IsHelp(const QString& token) {
    return token == u"--help" || token == u"-h";
}

// Writes the UTF-8 bytes with no flush; callers flush where the order against the other stream
// matters.
void Write(FILE* file, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
}

QString ProgramName() {
    return QLatin1String(kCliProgramName);
}

// The short usage shown for usage errors found before a command is known.
QString ProgramUsage() {
    return QStringLiteral("Użycie: ") + ProgramName() +
           QStringLiteral(" [OPCJE OGÓLNE] POLECENIE [ARGUMENTY] [OPCJE]\nWięcej: ") +
           ProgramName() + QStringLiteral(" --help");
}

// Two lines per command: the synopsis indented by two spaces, then the summary indented by six.
QString CommandList(const std::vector<const TCliCommand*>& commands) {
    QString text;
    for (const TCliCommand* command : commands) {
        text += QStringLiteral("  ") + command->Synopsis() + QStringLiteral("\n      ") +
                command->Summary + u'\n';
    }
    return text;
}

// Lists every registered command in registration order, then the global options.
QString ProgramHelp(const TCliRegistry& registry) {
    std::vector<const TCliCommand*> all;
    for (const TCliCommand& command : registry.Commands()) {
        all.push_back(&command);
    }
    return ProgramName() +
           QStringLiteral(
               " - Kurinos R2 bez okien: te same profile i pliki co program "
               "okienkowy.\n\nUżycie: ") +
           ProgramName() +
           QStringLiteral(" [OPCJE OGÓLNE] POLECENIE [ARGUMENTY] [OPCJE]\n\nPolecenia:\n") +
           CommandList(all) +
           QStringLiteral("\nOpcje ogólne (przed poleceniem albo wśród jego opcji):\n") +
           OptionLines(GlobalOptions()) +
           QStringLiteral(
               "\n\"--\" kończy opcje: dalsze słowa są argumentami.\n"
               "Kod wyjścia: 0 wykonano, 1 operacja nie powiodła się albo została "
               "odrzucona (powód na standardowym wyjściu błędów), 2 błędne użycie.\n");
}

// Standard output of the run: log lines as the log pane shows them, one per line.
class TTerminalLogSink : public ILogSink {
public:
    explicit TTerminalLogSink(FILE* out) : m_out(out) {}
    // Flushes each line at once, so a log line is out before anything that follows it on standard
    // error.
    void AddLine(const QString& line) override {
        Write(m_out, TerminalText(line) + u'\n');
        fflush(m_out);
    }
    // Clearing has no meaning for a stream: lines already written stay.
    void Clear() override {}

private:
    FILE* m_out;
};

// Puts the formats back after an in-process run.
class TScopedLocaleFormats {
public:
    // Saves the current formats before installing the run's, so the destructor restores them on
    // any exit from the scope.
    explicit TScopedLocaleFormats(const TLocaleFormats& formats) : m_previous(LocaleFormats()) {
        SetLocaleFormats(formats);
    }
    ~TScopedLocaleFormats() { SetLocaleFormats(m_previous); }
    TScopedLocaleFormats(const TScopedLocaleFormats&) = delete;
    TScopedLocaleFormats& operator=(const TScopedLocaleFormats&) = delete;

private:
    TLocaleFormats m_previous;
};

// Relative paths resolve against the current directory; the result is cleaned and ends with '/',
// e.g. "data/../x" in /home/u gives "/home/u/x/". Empty stays empty so callers can tell that the
// option was absent.
QString AbsoluteDir(const QString& dir) {
    if (dir.isEmpty()) {
        return dir;
    }
    QString absolute = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (!absolute.endsWith(u'/')) {
        absolute += u'/';
    }
    return absolute;
}

// Parses one option at args[i] into `parsed` and advances i past its values. Returns an error
// text, empty on success.
QString TakeOption(const QStringList& args, qsizetype& i, const TCliOption& option,
                   const std::optional<QString>& inlineValue, TCliArgs& parsed) {
    // Duplicates are checked against the args the option goes into, so a global option given both
    // before and after the command words is also a duplicate.
    if (!option.Repeatable && parsed.Has(option.Name)) {
        return QStringLiteral("opcja %1 podana więcej niż raz").arg(option.Name);
    }
    TCliArgs::TOccurrence occurrence{option.Name, {}};
    // An inline value ("--opt=v") fits only an option with exactly one value; flags and
    // multi-value options reject it with different texts.
    if (inlineValue) {
        if (option.ValueNames.size() != 1) {
            return option.ValueNames.isEmpty()
                       ? QStringLiteral("opcja %1 nie przyjmuje wartości").arg(option.Name)
                       : QStringLiteral("opcja %1 wymaga wartości %2")
                             .arg(option.Name, option.ValueNames.join(u' '));
        }
        occurrence.values.append(*inlineValue);
        ++i;
    } else {
        // Needs ValueNames.size() tokens after the option: for args {"--profile", "a"} at i=0, 0+1
        // >= 2 is false, so "a" is taken; as the last token it fails.
        if (i + option.ValueNames.size() >= args.size()) {
            return QStringLiteral("opcja %1 wymaga wartości %2")
                .arg(option.Name, option.ValueNames.join(u' '));
        }
        // Values are taken as they are, even when they start with dashes.
        occurrence.values = args.mid(i + 1, option.ValueNames.size());
        // Skips the option and all its values.
        i += 1 + option.ValueNames.size();
    }
    parsed.AddOccurrence(std::move(occurrence));
    return QString();
}

// Looks the token up among the command's options, then the global ones, and takes it.
QString TakeAnyOption(const QStringList& args, qsizetype& i,
                      const QList<TCliOption>& commandOptions, TCliArgs& commandArgs,
                      TCliArgs& globalArgs) {
    // Only an '=' after the first character splits the token, and only at the first '=':
    // "--profile=a=b" gives name "--profile" and value "a=b".
    QString name = args.at(i);
    std::optional<QString> inlineValue;
    if (const qsizetype eq = name.indexOf(u'='); eq > 0) {
        inlineValue = name.mid(eq + 1);
        name.truncate(eq);
    }
    // A command option shadows a global option of the same name.
    if (const TCliOption* option = FindOption(commandOptions, name)) {
        return TakeOption(args, i, *option, inlineValue, commandArgs);
    }
    if (const TCliOption* option = FindOption(GlobalOptions(), name)) {
        return TakeOption(args, i, *option, inlineValue, globalArgs);
    }
    return QStringLiteral("nieznana opcja %1").arg(name);
}

// Turns the parsed global options into their settings; an error text on a bad value.
QString MakeGlobalOptions(const TCliArgs& parsed, TCliGlobalOptions& options) {
    // An absent --program-dir falls back to the program's own directory.
    options.ProgramDir = AbsoluteDir(parsed.Value(kProgramDirOption));
    if (options.ProgramDir.isEmpty()) {
        options.ProgramDir = ProgramDir();
    }
    options.ProfileRoot = AbsoluteDir(parsed.Value(kProfileRootOption));
    options.Profile = parsed.Value(kProfileOption);
    // --password takes precedence even when empty; a KURINOS_PASSWORD that is set but empty still
    // counts as given.
    if (parsed.Has(kPasswordOption)) {
        options.Password = parsed.Value(kPasswordOption);
    } else if (qEnvironmentVariableIsSet("KURINOS_PASSWORD")) {
        options.Password = qEnvironmentVariable("KURINOS_PASSWORD");
    }
    // Both flags together are an error whatever their order; neither one overrides the other.
    if (parsed.Has(kYesOption) && parsed.Has(kNoOption)) {
        return QStringLiteral("opcje --yes i --no wykluczają się");
    }
    options.AnswerMode = parsed.Has(kYesOption)  ? TAnswerMode::AlwaysYes
                         : parsed.Has(kNoOption) ? TAnswerMode::AlwaysNo
                                                 : TAnswerMode::Ask;
    // Surrounding spaces are trimmed; otherwise the text must match kNowFormat exactly.
    if (parsed.Has(kNowOption)) {
        const QString text = parsed.Value(kNowOption);
        const QDateTime now = QDateTime::fromString(text.trimmed(), kNowFormat);
        if (!now.isValid()) {
            return QStringLiteral("--now: \"%1\" nie jest chwilą w postaci \"RRRR-MM-DD GG:MM:SS\"")
                .arg(text);
        }
        options.Now = now;
    }
    // Starts from the system formats and overrides only the parts given.
    options.Formats = SystemLocaleFormats();
    if (parsed.Has(kDateFormatOption)) {
        options.Formats.ShortDate = parsed.Value(kDateFormatOption);
    }
    if (parsed.Has(kTimeFormatOption)) {
        options.Formats.LongTime = parsed.Value(kTimeFormatOption);
    }
    return QString();
}

// The scoped guards below install the run's prompt boxes, log sink, formats and clock, and undo
// them in reverse order on return; the clock is declared before its guard, so the guard goes
// first.
int RunCommand(const TCliCommand& command, const TCliGlobalOptions& options,
               const TCliArgs& commandArgs, FILE* out, FILE* err, FILE* in,
               TProfileContext* hosted) {
    TCliContext context(options, &command, out, err, in);
    context.SetHostedProfile(hosted);
    const TScopedPromptBoxes prompts(&context.Prompts());
    TTerminalLogSink logSink(out);
    const TScopedLogSink log(&logSink);
    const TScopedLocaleFormats formats(options.Formats);
    std::optional<TOffsetClock> clock;
    std::optional<TScopedClock> clockGuard;
    // Without --now the clock in place is left alone.
    if (options.Now) {
        clock.emplace(*options.Now);
        clockGuard.emplace(&*clock);
    }

    // Each listed exception type becomes a message on standard error and status 1; exceptions of
    // other types propagate out of RunCommand.
    int result = kExitFailed;
    try {
        result = command.Run(context, commandArgs);
    } catch (const ExmlParseException& e) {
        result = context.Fail(QStringLiteral("%1 (kod %2, pozycja %3)")
                                  .arg(e.Message())
                                  .arg(e.Code())
                                  .arg(e.Position()));
    } catch (const EFileError& e) {
        result = context.Fail(e.Message());
    } catch (const EConvertError& e) {
        result = context.Fail(e.Message());
    } catch (const std::exception& e) {
        result = context.Fail(QString::fromUtf8(e.what()));
    }

    // A failed write to standard output turns a success into status 1; an earlier failure keeps
    // its own status.
    if (fflush(out) != 0 || ferror(out)) {
        context.PrintError(ProgramName() +
                           QStringLiteral(": nie udało się pisać na standardowe wyjście"));
        if (result == kExitOk) {
            result = kExitFailed;
        }
    }
    return result;
}

// With `hosted` the command line came from another process and runs on that open profile.
int Dispatch(const TCliRegistry& registry, const QStringList& args, FILE* out, FILE* err, FILE* in,
             TProfileContext* hosted = nullptr) {
    // Every usage error ends here: program name, message, then the given usage text on standard
    // error, with status 2.
    auto usageError = [&](const QString& message, const QString& usage) {
        QString text = ProgramName() + QStringLiteral(": ") + message + u'\n' + usage;
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
        Write(err, text);
        return kExitUsage;
    };

    TCliArgs globalArgs;
    qsizetype i = 0;
    // Global options before the command: the loop stops at the first token without a leading dash,
    // and a lone "-" counts as a word.
    while (i < args.size() && args.at(i).startsWith(QStringLiteral("-")) && args.at(i) != u"-") {
        // Here "--" ends the global options, so the next token is taken as the command word even
        // if it starts with a dash.
        if (args.at(i) == u"--") {
            ++i;
            break;
        }
        if (IsHelp(args.at(i))) {
            Write(out, ProgramHelp(registry));
            return kExitOk;
        }
        // With an empty command option list every token goes to the global options, so `unused`
        // stays empty.
        TCliArgs unused;
        if (const QString error = TakeAnyOption(args, i, {}, unused, globalArgs);
            !error.isEmpty()) {
            return usageError(error, ProgramUsage());
        }
    }
    if (i >= args.size()) {
        return usageError(QStringLiteral("nie podano polecenia"), ProgramUsage());
    }

    // Find takes the longest registered word sequence at the start of `rest`: with "xml" and "xml
    // get" registered, {"xml", "get", "f"} matches two words.
    int matched = 0;
    const QStringList rest = args.mid(i);
    const TCliCommand* command = registry.Find(rest, &matched);
    if (!command) {
        // No match: a first word that starts a group gets that group's command list as help or as
        // the usage text; any other word is unknown.
        const std::vector<const TCliCommand*> group = registry.Group(rest.first());
        if (group.empty()) {
            return usageError(QStringLiteral("nieznane polecenie \"%1\"").arg(rest.first()),
                              ProgramUsage());
        }
        if (rest.size() >= 2 && IsHelp(rest.at(1))) {
            Write(out, QStringLiteral("Polecenia %1:\n").arg(rest.first()) + CommandList(group));
            return kExitOk;
        }
        // A second word that is not an option is reported as an unknown subcommand; otherwise the
        // command is reported as incomplete.
        const QString message =
            rest.size() >= 2 && !rest.at(1).startsWith(u'-')
                ? QStringLiteral("nieznane polecenie \"%1 %2\"").arg(rest.at(0), rest.at(1))
                : QStringLiteral("niepełne polecenie \"%1\"").arg(rest.first());
        return usageError(message,
                          QStringLiteral("Polecenia %1:\n").arg(rest.first()) + CommandList(group));
    }
    // Skips the matched command words.
    i += matched;

    TCliArgs commandArgs;
    bool optionsEnded = false;
    while (i < args.size()) {
        const QString& token = args.at(i);
        // After the command words, tokens without a leading "--" are positional, including "-x"
        // and "-"; only "-h" is special, and after "--" not even that.
        if (optionsEnded || !token.startsWith(QStringLiteral("--"))) {
            if (!optionsEnded && token == u"-h") {
                Write(out, CommandHelp(*command));
                return kExitOk;
            }
            commandArgs.AddPositional(token);
            ++i;
            continue;
        }
        if (token == u"--") {
            optionsEnded = true;
            ++i;
            continue;
        }
        if (IsHelp(token)) {
            Write(out, CommandHelp(*command));
            return kExitOk;
        }
        // Errors here show the command's usage rather than the program's.
        if (const QString error = TakeAnyOption(args, i, command->Options, commandArgs, globalArgs);
            !error.isEmpty()) {
            return usageError(error, CommandUsage(*command));
        }
    }
    // The argument count is the index of the first missing name: with two required and one given,
    // Arguments.at(1) is named.
    if (commandArgs.ArgCount() < command->MinArguments()) {
        return usageError(
            QStringLiteral("brak argumentu %1").arg(command->Arguments.at(commandArgs.ArgCount())),
            CommandUsage(*command));
    }
    // With RepeatLast any surplus is accepted; otherwise the first extra argument is quoted.
    if (!command->RepeatLast && commandArgs.ArgCount() > command->Arguments.size()) {
        return usageError(QStringLiteral("nadmiarowy argument \"%1\"")
                              .arg(commandArgs.Arg(static_cast<int>(command->Arguments.size()))),
                          CommandUsage(*command));
    }

    // Global values are checked only after the command is known, so their errors show the
    // command's usage.
    TCliGlobalOptions options;
    if (const QString error = MakeGlobalOptions(globalArgs, options); !error.isEmpty()) {
        return usageError(error, CommandUsage(*command));
    }
    // Inside the profile holder only commands whose ProfileUseOf is HandOver may run; any other
    // command fails with status 1, not 2.
    if (hosted) {
        // The client decides what to hand over; the holder still runs nothing else.
        if (ProfileUseOf(*command) != TProfileUse::HandOver) {
            Write(err, ProgramName() +
                           QStringLiteral(": to polecenie nie może działać w programie, który "
                                          "trzyma profil.\n"));
            return kExitFailed;
        }
    } else if (const std::optional<int> handed =
                   HandOverToHolder(*command, options, globalArgs, commandArgs, out, err)) {
        // A status from HandOverToHolder means the command ran elsewhere; without one it runs in
        // this process.
        return *handed;
    }
    return RunCommand(*command, options, commandArgs, out, err, in, hosted);
}

}  // namespace

// Registration order is the order of the help and group lists; among commands with identical words
// Find keeps the first one registered.
TCliRegistry BuiltinCommands() {
    TCliRegistry registry;
    RegisterXmlCommands(registry);
    RegisterConfigCommands(registry);
    RegisterProfileCommands(registry);
    RegisterQueueAddCommand(registry);
    RegisterQueueCommands(registry);
    RegisterArchiveCommands(registry);
    RegisterContactCommands(registry);
    RegisterStatsCommands(registry);
    RegisterSplitCommand(registry);
    RegisterSendCommands(registry);
    RegisterAccountCommands(registry);
    return registry;
}

int RunCliWith(const TCliRegistry& registry, const QStringList& args, FILE* out, FILE* err,
               FILE* in) {
    // A QCoreApplication is made only when none exists and is destroyed after the run; argc and
    // argv are static because QCoreApplication keeps references to them for its lifetime.
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "kurinos-cli";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    }
    const int result = Dispatch(registry, args, out, err, in);
    // Flushes both streams, so a caller reading them afterwards sees everything.
    fflush(out);
    fflush(err);
    return result;
}

int RunHostedCli(const TCliRegistry& registry, const QStringList& args, TProfileContext& profile,
                 FILE* out, FILE* err) {
    // No input stream is passed, and the held profile marks the run as hosted, which restricts it
    // to hand-over commands.
    const int result = Dispatch(registry, args, out, err, nullptr, &profile);
    fflush(out);
    fflush(err);
    return result;
}

int RunCliWith(const QStringList& args, FILE* out, FILE* err, FILE* in) {
    return RunCliWith(BuiltinCommands(), args, out, err, in);
}

int RunCli(int argc, char** argv) {
    UseQtEventDispatcher();
    const QCoreApplication app(argc, argv);
    // Drops the program name; the rest go to Dispatch as parsed by Qt.
    return RunCliWith(QCoreApplication::arguments().mid(1), stdout, stderr, stdin);
}

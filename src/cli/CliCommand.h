#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "cli/TerminalPrompts.h"
#include "platform/Platform.h"

// Exit statuses of kurinos-cli.
inline constexpr int kExitOk = 0;
// The operation failed or was refused; the reason went to standard error.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// An option of a command, written with its dashes ("--passphrase").
struct TCliOption {
    QString Name;
    // Names of the values that follow the option, for the usage line: none for a flag, {"P"},
    // or several ({"DATE", "TIME"}) for an option that takes more than one.
    QStringList ValueNames;
    QString Help;
    // May be given more than once; otherwise a second occurrence is a usage error.
    bool Repeatable = false;
};

class TCliContext;
class TCliArgs;
class TProfileContext;

// One command: the words that name it, its positional arguments and options, and what it does.
// The framework parses and checks the command line against this description (unknown options,
// missing or surplus arguments are usage errors) before `run` is called.
struct TCliCommand {
    QStringList Words;  // {"xml", "get"}
    // Names of the positional arguments in order, for usage and error texts.
    QStringList Arguments;
    // How many of `arguments` must be given; -1 means all of them.
    int RequiredArguments = -1;
    QList<TCliOption> Options;
    // One line for the program's command list.
    QString Summary;
    // Further lines for the command's own --help; may be empty.
    QString Description;
    std::function<int(TCliContext&, const TCliArgs&)> Run;
    // The last argument may be given any number of times.
    bool RepeatLast = false;

    int MinArguments() const;
    // "xml get FILE PATH [--passphrase P]"
    QString Synopsis() const;
};

// The parsed command line of one command.
class TCliArgs {
public:
    struct TOccurrence {
        QString name;  // with its dashes
        QStringList values;
    };

    const QStringList& Positional() const { return m_positional; }
    int ArgCount() const { return static_cast<int>(m_positional.size()); }
    // The positional argument at index, or empty when it was not given.
    QString Arg(int index) const { return m_positional.value(index); }

    bool Has(const QString& option) const;
    // The first value of the option's last occurrence, or the fallback.
    QString Value(const QString& option, const QString& fallback = QString()) const;
    // Every value of every occurrence, in command-line order.
    QStringList Values(const QString& option) const;
    // For a pair like --numeruj/--no-numeruj: true or false by whichever came last, nothing when
    // neither was given.
    std::optional<bool> Choice(const QString& yesOption, const QString& noOption) const;
    // Every option of the command as given, in order.
    const std::vector<TOccurrence>& Occurrences() const { return m_occurrences; }

    void AddPositional(const QString& value) { m_positional.append(value); }
    void AddOccurrence(TOccurrence occurrence) { m_occurrences.push_back(std::move(occurrence)); }

private:
    QStringList m_positional;
    std::vector<TOccurrence> m_occurrences;
};

// The options that hold for every command.
struct TCliGlobalOptions {
    // --program-dir, else the program's own directory; ends with "/".
    QString ProgramDir;
    // --profile-root; empty means as the desktop program computes it.
    QString ProfileRoot;
    // --profile; empty means as the desktop program chooses it.
    QString Profile;
    // --password, else the environment's KURINOS_PASSWORD; nothing when neither is there.
    std::optional<QString> Password;
    TAnswerMode AnswerMode = TAnswerMode::Ask;
    // --now: where the program's clock starts.
    std::optional<QDateTime> Now;
    TLocaleFormats Formats;
};

// What a running command gets: the global options, its output channels and the prompts.
// Text goes out as UTF-8; nothing is re-encoded on the way.
class TCliContext {
public:
    TCliContext(const TCliGlobalOptions& options, const TCliCommand* command, FILE* out, FILE* err,
                FILE* in);
    TCliContext(const TCliContext&) = delete;
    TCliContext& operator=(const TCliContext&) = delete;

    const TCliGlobalOptions& Options() const { return m_options; }
    const TCliCommand* Command() const { return m_command; }
    // The profile that the program running this command holds open, when the command was
    // handed over to it; commands then work on it instead of opening one.
    TProfileContext* HostedProfile() const { return m_hosted; }
    void SetHostedProfile(TProfileContext* profile) { m_hosted = profile; }

    // Standard output.
    void Print(const QString& text);
    void PrintLine(const QString& line);
    void WriteBytes(const QByteArray& bytes);
    // Standard error, with a line end added.
    void PrintError(const QString& line);

    // Prints the reason to standard error; returns kExitFailed.
    int Fail(const QString& message);
    // Prints the message and the command's usage to standard error; returns kExitUsage.
    int UsageError(const QString& message);

    // The prompt boxes installed for the run (questions go to standard error).
    TTerminalPrompts& Prompts() { return m_prompts; }
    FILE* In() const { return m_in; }
    FILE* Out() const { return m_out; }
    FILE* Err() const { return m_err; }

private:
    TCliGlobalOptions m_options;
    const TCliCommand* m_command;
    FILE* m_out;
    FILE* m_err;
    FILE* m_in;
    TTerminalPrompts m_prompts;
    TProfileContext* m_hosted = nullptr;
};

// Every command of the program. Each command file adds its own through a Register...Commands
// function (see CliCommands.h).
class TCliRegistry {
public:
    void Add(TCliCommand command);
    const std::vector<TCliCommand>& Commands() const { return m_commands; }
    // The command named by the longest run of leading words, and how many words it took.
    const TCliCommand* Find(const QStringList& words, int* matchedWords = nullptr) const;
    // The commands whose first word is `word`.
    std::vector<const TCliCommand*> Group(const QString& word) const;

private:
    std::vector<TCliCommand> m_commands;
};

// The program's name in usage texts.
inline constexpr char kCliProgramName[] = "kurinos-cli";

// "Użycie: kurinos-cli ..." and a pointer to --help, for usage errors.
QString CommandUsage(const TCliCommand& command);
// The whole --help text of one command.
QString CommandHelp(const TCliCommand& command);
// One aligned line per option: name, values, help.
QString OptionLines(const QList<TCliOption>& options);

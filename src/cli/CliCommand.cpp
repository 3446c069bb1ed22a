/*
 * Builds usage and help texts from command descriptions, answers queries on parsed arguments,
 * writes a command's output and errors, and finds commands by their leading words. Option queries
 * walk the occurrence list: Has and Values from the start, Value and Choice from the end, so the
 * last occurrence wins. Error text goes through PrintError, which flushes standard output first so
 * both streams keep their order on a shared terminal. Fail and UsageError pair that output with
 * the exit statuses 1 and 2.
 */
#include "cli/CliCommand.h"

#include <algorithm>

namespace {

// Beyond this many options the usage line says "[OPCJE]" and --help lists them.
constexpr qsizetype kOptionsInSynopsis = 4;

// A null stream silently drops the text.
void WriteUtf8(FILE* file, const QString& text) {
    if (!file) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
}

// The option name followed by its value names, e.g. "--now" with {"X"} gives "--now X".
QString OptionSynopsis(const TCliOption& option) {
    QString text = option.Name;
    for (const QString& value : option.ValueNames) {
        text += u' ' + value;
    }
    return text;
}

}  // namespace

// Any negative value, or a count above the list, means all: with three names, 1 gives 1, and 5 or
// -1 gives 3.
int TCliCommand::MinArguments() const {
    const int all = static_cast<int>(Arguments.size());
    return RequiredArguments < 0 ? all : std::min(RequiredArguments, all);
}

// Required arguments appear bare and optional ones bracketed: Words {"xml", "get"}, Arguments
// {"FILE", "PATH"}, RequiredArguments 1 and a flag --x give "xml get FILE [PATH] [--x]".
// Repeatable options get "...", and more than four options collapse to "[OPCJE]".
QString TCliCommand::Synopsis() const {
    QStringList parts = Words;
    const int required = MinArguments();
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        parts.append(i < required ? Arguments.at(i) : u'[' + Arguments.at(i) + u']');
    }
    if (Options.size() > kOptionsInSynopsis) {
        parts.append(QStringLiteral("[OPCJE]"));
    } else {
        for (const TCliOption& option : Options) {
            QString text = u'[' + OptionSynopsis(option) + u']';
            if (option.Repeatable) {
                text += QStringLiteral("...");
            }
            parts.append(text);
        }
    }
    return parts.join(u' ');
}

bool TCliArgs::Has(const QString& option) const {
    return std::any_of(m_occurrences.begin(), m_occurrences.end(),
                       [&](const TOccurrence& o) { return o.name == option; });
}

// A flag has no values, so values.value(0) returns an empty string; use Has, not Value, to test a
// flag.
QString TCliArgs::Value(const QString& option, const QString& fallback) const {
    for (auto it = m_occurrences.rbegin(); it != m_occurrences.rend(); ++it) {
        if (it->name == option) {
            return it->values.value(0);
        }
    }
    return fallback;
}

// Concatenates the values of all occurrences in command-line order.
QStringList TCliArgs::Values(const QString& option) const {
    QStringList values;
    for (const TOccurrence& occurrence : m_occurrences) {
        if (occurrence.name == option) {
            values += occurrence.values;
        }
    }
    return values;
}

// Scans from the end, so the later of the two options decides.
std::optional<bool> TCliArgs::Choice(const QString& yesOption, const QString& noOption) const {
    for (auto it = m_occurrences.rbegin(); it != m_occurrences.rend(); ++it) {
        if (it->name == yesOption) {
            return true;
        }
        if (it->name == noOption) {
            return false;
        }
    }
    return std::nullopt;
}

// The prompts get the answer mode, the input and the error stream, so questions are written to
// standard error.
TCliContext::TCliContext(const TCliGlobalOptions& options, const TCliCommand* command, FILE* out,
                         FILE* err, FILE* in)
    : m_options(options),
      m_command(command),
      m_out(out),
      m_err(err),
      m_in(in),
      m_prompts(options.AnswerMode, in, err) {}

void TCliContext::Print(const QString& text) {
    WriteUtf8(m_out, text);
}

void TCliContext::PrintLine(const QString& line) {
    WriteUtf8(m_out, line + u'\n');
}

void TCliContext::WriteBytes(const QByteArray& bytes) {
    if (m_out) {
        fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    }
}

void TCliContext::PrintError(const QString& line) {
    // Whatever went to standard output so far comes first when both go to one terminal.
    if (m_out) {
        fflush(m_out);
    }
    WriteUtf8(m_err, line + u'\n');
    if (m_err) {
        fflush(m_err);
    }
}

// Prefixes the program name, as every error line does.
int TCliContext::Fail(const QString& message) {
    PrintError(QLatin1String(kCliProgramName) + QStringLiteral(": ") + message);
    return kExitFailed;
}

// Without a command only the message is printed.
int TCliContext::UsageError(const QString& message) {
    QString text = QLatin1String(kCliProgramName) + QStringLiteral(": ") + message;
    if (m_command) {
        text += u'\n' + CommandUsage(*m_command);
    }
    PrintError(text);
    return kExitUsage;
}

void TCliRegistry::Add(TCliCommand command) {
    m_commands.push_back(std::move(command));
}

// Keeps the longest command whose words are a prefix of `words`; on equal length the first
// registered wins. A command with empty Words never matches, and no match gives null with 0
// matched words.
const TCliCommand* TCliRegistry::Find(const QStringList& words, int* matchedWords) const {
    const TCliCommand* best = nullptr;
    qsizetype bestLength = 0;
    for (const TCliCommand& command : m_commands) {
        const qsizetype length = command.Words.size();
        if (length <= bestLength || length > words.size()) {
            continue;
        }
        if (std::equal(command.Words.begin(), command.Words.end(), words.begin())) {
            best = &command;
            bestLength = length;
        }
    }
    if (matchedWords) {
        *matchedWords = static_cast<int>(bestLength);
    }
    return best;
}

// Registration order is kept; commands with empty Words belong to no group.
std::vector<const TCliCommand*> TCliRegistry::Group(const QString& word) const {
    std::vector<const TCliCommand*> group;
    for (const TCliCommand& command : m_commands) {
        if (!command.Words.isEmpty() && command.Words.first() == word) {
            group.push_back(&command);
        }
    }
    return group;
}

QString CommandUsage(const TCliCommand& command) {
    const QString program = QLatin1String(kCliProgramName);
    return QStringLiteral("Użycie: ") + program + u' ' + command.Synopsis() +
           QStringLiteral("\nWięcej: ") + program + u' ' + command.Words.join(u' ') +
           QStringLiteral(" --help");
}

// A Description without a final line end gets one, so the option section always starts on a line
// of its own.
QString CommandHelp(const TCliCommand& command) {
    QString text = QStringLiteral("Użycie: ") + QLatin1String(kCliProgramName) + u' ' +
                   command.Synopsis() + QStringLiteral("\n\n") + command.Summary + u'\n';
    if (!command.Description.isEmpty()) {
        text += u'\n' + command.Description;
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
    }
    if (!command.Options.isEmpty()) {
        text += QStringLiteral("\nOpcje:\n") + OptionLines(command.Options);
    }
    text += QStringLiteral("\nOpcje ogólne programu opisuje \"") + QLatin1String(kCliProgramName) +
            QStringLiteral(" --help\".\n");
    return text;
}

// Pads each synopsis to the widest one so the help texts line up: "--yes" and "--now X" are both
// padded to 7 characters.
QString OptionLines(const QList<TCliOption>& options) {
    qsizetype width = 0;
    for (const TCliOption& option : options) {
        width = std::max(width, OptionSynopsis(option).size());
    }
    QString text;
    for (const TCliOption& option : options) {
        QString line = QStringLiteral("  ") + OptionSynopsis(option).leftJustified(width);
        if (!option.Help.isEmpty()) {
            line += QStringLiteral("  ") + option.Help;
        }
        if (option.Repeatable) {
            line += QStringLiteral(" (można powtarzać)");
        }
        text += line + u'\n';
    }
    return text;
}

/*
 * Runs the built kurinos-cli against a private sandbox and reads back what it wrote. The
 * constructor builds a home under the temporary folder, copies the build's data folders into the
 * program folder, and makes the profile root and working folder. Any failure is kept in m_error,
 * and Start reports it through Ready before launching anything. Run and the helpers built on it
 * start the program with QProcess and the sandbox environment, while RunOnTerminal drives it
 * through a pseudo-terminal and answers its text prompts. The record readers load the XML files of
 * the single profile, and SendLog splits send output per message.
 */
#include "support/cli/CliSandbox.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "TestPaths.h"
#include "support/SandboxHome.h"
#include "xml/XmlNode.h"

namespace {

// Guards, not measurements: a send run against loopback peers ends well within them.
constexpr int kRunGuardMs = 180000;
// What the terminal prompt of a text entry ends with.
const QByteArray kTextPrompt = QByteArrayLiteral("(Ctrl+D: anuluj): ");

// Only files are walked, so empty subfolders are not recreated. QFile::copy does not overwrite, so
// copying into a target that already holds the same file fails.
bool CopyTree(const QString& from, const QString& to) {
    if (!QDir(from).exists() || !QDir().mkpath(to))
        return false;
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // For example, with from "/b/dane" and source "/b/dane/x/y.xml", the target becomes to +
        // "/x/y.xml".
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// "queue list" writes a backslash, a line break and a tab as \\, \n and \t.
QString Unescaped(const QString& shown) {
    QString out;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i) != u'\\' || i + 1 == shown.size()) {
            out += shown.at(i);
            continue;
        }
        const QChar next = shown.at(++i);
        out += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
    }
    return out;
}

// Queue and archive records yield the same eight fields, keyed by their names, so tests compare
// both the same way.
QMap<QString, QString> Fields(const TxdataNode* record) {
    QMap<QString, QString> fields;
    for (const char* name :
         {"Status", "Wyslany", "Tresc", "Kraj", "Numer", "Nadawca", "Bramka", "Uzytkownik"}) {
        fields.insert(QString::fromLatin1(name), record->GetValue(QString::fromLatin1(name)));
    }
    return fields;
}

}  // namespace

// The two-argument arg fills Out and Err in one pass, so a %1 inside the program's output is not
// replaced again. The --- markers start on their own line only when the preceding text ends in a
// line break.
std::string TCliResult::Describe() const {
    return QStringLiteral("exit %1\n--- out:\n%2--- err:\n%3")
        .arg(ExitCode)
        .arg(Out, Err)
        .toStdString();
}

QString TCliSandbox::Program() {
    return QStringLiteral(KURINOS_BIN_DIR "/kurinos-cli");
}

// The environment starts as the test process's own, and each early return leaves the remaining
// setup undone with the reason in m_error.
TCliSandbox::TCliSandbox() : m_environment(QProcessEnvironment::systemEnvironment()) {
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return;
    }
    const QList<QPair<QString, QString>> variables = MakeSandboxHome(Root());
    if (variables.isEmpty()) {
        m_error = QStringLiteral("cannot make the home directories in ") + Root();
        return;
    }
    for (const auto& [name, path] : variables) {
        m_environment.insert(name, path);
        m_userVariables << name;
    }
    // This variable is dropped so that a value set for the test process never reaches the program;
    // a test can still set it with SetVariable.
    m_environment.remove(QStringLiteral("KURINOS_PASSWORD"));
    // The program folder must hold dane and grafika, copied from the build, before any run.
    for (const QString& folder : {QStringLiteral("dane"), QStringLiteral("grafika")}) {
        if (!CopyTree(QStringLiteral(KURINOS_BIN_DIR "/") + folder,
                      QDir(ProgramDir()).filePath(folder))) {
            m_error =
                QStringLiteral("cannot copy %1 from the build (build kurinos_data)").arg(folder);
            return;
        }
    }
    if (!QDir().mkpath(ProfileRoot()) || !QDir().mkpath(WorkDir()))
        m_error = QStringLiteral("cannot make the profile root or the working directory");
}

// *error is always written, even with an empty string, so it must not be null.
bool TCliSandbox::Ready(QString* error) const {
    *error = m_error;
    return m_error.isEmpty();
}

void TCliSandbox::SetVariable(const QString& name, const QString& value) {
    m_environment.insert(name, value);
}

void TCliSandbox::RemoveVariable(const QString& name) {
    m_environment.remove(name);
}

QString TCliSandbox::ProfileDir(const QString& profile) const {
    return QDir(ProfileRoot()).filePath(profile);
}

QStringList TCliSandbox::CommonArguments() const {
    return {QStringLiteral("--program-dir"),  ProgramDir(),
            QStringLiteral("--profile-root"), ProfileRoot(),
            QStringLiteral("--date-format"),  QStringLiteral("yyyy-MM-dd"),
            QStringLiteral("--time-format"),  QStringLiteral("HH:mm:ss")};
}

QStringList TCliSandbox::commandLine(const QStringList& arguments,
                                     const TCliRunOptions& options) const {
    // The common arguments come first, then --no when asked for, then the caller's words, for
    // example --program-dir … --time-format HH:mm:ss --no queue list.
    QStringList line = CommonArguments();
    if (options.AnswerNo)
        line << QStringLiteral("--no");
    return line + arguments;
}

bool TCliSandbox::Start(QProcess& process, const QStringList& arguments, QString* error,
                        const TCliRunOptions& options) const {
    if (!Ready(error))
        return false;
    if (!QFileInfo(Program()).isExecutable()) {
        *error = Program() + QStringLiteral(" is not built (build the kurinos-cli target)");
        return false;
    }
    // Per-run variables override the sandbox's own for this process only.
    QProcessEnvironment environment = m_environment;
    for (auto it = options.Environment.cbegin(); it != options.Environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(WorkDir());
    // Without input, stdin is the null device, so a program that reads it sees end of file at once
    // instead of waiting.
    if (options.Input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    const QStringList line = commandLine(arguments, options);
    // A wrapper runs the program as its argument: {"valgrind", "-q"} starts valgrind -q <Program>
    // <line>.
    if (options.Wrapper.isEmpty())
        process.start(Program(), line);
    else
        process.start(options.Wrapper.first(),
                      options.Wrapper.mid(1) + QStringList{Program()} + line);
    if (!process.waitForStarted()) {
        *error = process.program() + QStringLiteral(": ") + process.errorString();
        return false;
    }
    // The input is written after the start and the channel closed, so the program meets end of
    // input after the given bytes.
    if (!options.Input.isEmpty()) {
        process.write(options.Input);
        process.closeWriteChannel();
    }
    return true;
}

// When the start fails, crashes or overruns the guard, ExitCode keeps the value TCliResult gives
// it and Err tells why.
TCliResult TCliSandbox::Run(const QStringList& arguments, const TCliRunOptions& options) const {
    TCliResult result;
    QProcess process;
    if (!Start(process, arguments, &result.Err, options))
        return result;
    // The event loop goes on while the program runs, so that servers of this process answer it.
    const QDeadlineTimer deadline(kRunGuardMs);
    // Events are handled for up to 20 ms and the process is polled for 5 ms in each round, so
    // neither side stalls the other.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(5);
    }
    const bool ended = process.state() == QProcess::NotRunning;
    if (!ended) {
        process.kill();
        process.waitForFinished();
        result.Err = QStringLiteral("kurinos-cli did not end: %1\n").arg(arguments.join(u' '));
    }
    // Output is read only after the end, so everything the program wrote stays buffered in the
    // QProcess until then.
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err += QString::fromUtf8(process.readAllStandardError());
    if (ended && process.exitStatus() == QProcess::NormalExit)
        result.ExitCode = process.exitCode();
    return result;
}

TCliResult TCliSandbox::RunThrough(const QStringList& wrapper, const QStringList& arguments) const {
    TCliRunOptions options;
    options.Wrapper = wrapper;
    return Run(arguments, options);
}

// Unlike Start, this path checks neither Ready nor the executable and adds no --no. Because the
// terminal carries both stdout and stderr, all output lands in Out.
TCliResult TCliSandbox::RunOnTerminal(const QStringList& arguments,
                                      const std::function<QString()>& answer) const {
    TCliResult result;
    // Everything the child needs is made before the fork.
    const QByteArray program = QFile::encodeName(Program());
    const QByteArray workDir = QFile::encodeName(WorkDir());
    // argv and envp point into these byte arrays, so the vectors must outlive the execve call.
    std::vector<QByteArray> words{program};
    for (const QString& argument : CommonArguments() + arguments)
        words.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString& variable : m_environment.toStringList())
        variables.push_back(variable.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        result.Err = QStringLiteral("forkpty failed");
        return result;
    }
    // The child runs only chdir, execve and _exit, with everything prepared before the fork; exit
    // code 127 marks a failed chdir or exec.
    if (pid == 0) {
        if (chdir(workDir.constData()) != 0)
            _exit(127);
        execve(program.constData(), argv.data(), envp.data());
        _exit(127);
    }

    QByteArray transcript;
    int answered = 0;
    const QDeadlineTimer deadline(kRunGuardMs);
    while (!deadline.hasExpired()) {
        pollfd fd{master, POLLIN, 0};
        const int ready = poll(&fd, 1, 200);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;  // EIO: the program has closed the terminal
        transcript.append(buffer, got);
        // Counting prompts in the whole transcript catches a prompt split across two reads, and
        // answer is called once per new prompt.
        if (transcript.count(kTextPrompt) > answered) {
            ++answered;
            const QByteArray line = answer().toUtf8() + '\n';
            if (write(master, line.constData(), size_t(line.size())) != line.size())
                break;
        }
    }
    int status = 0;
    // Only an overrun is killed; otherwise waitpid reaps a program that has already closed its
    // terminal.
    if (deadline.hasExpired())
        kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(master);
    if (WIFEXITED(status) && !deadline.hasExpired())
        result.ExitCode = WEXITSTATUS(status);
    // The terminal turns each line break into \r\n, so the \r is stripped to match plain output.
    result.Out = QString::fromUtf8(transcript).remove(u'\r');
    return result;
}

bool TCliSandbox::ConfigSet(const QString& key, const QString& value, QString* error) const {
    const TCliResult run = Run({QStringLiteral("config"), QStringLiteral("set"), key, value});
    if (run.ExitCode != 0)
        *error = QString::fromStdString(run.Describe());
    return run.ExitCode == 0;
}

bool TCliSandbox::AddAccount(const QString& gateway, const QStringList& fields, QString* error,
                             QString* key) const {
    const TCliResult run =
        Run(QStringList{QStringLiteral("accounts"), QStringLiteral("add"), gateway} + fields);
    if (run.ExitCode != 0)
        *error = QString::fromStdString(run.Describe());
    // The key is the trimmed standard output and is written even when the command fails.
    if (key)
        *key = run.Out.trimmed();
    return run.ExitCode == 0;
}

int TCliSandbox::QueueAdd(const QString& gateway, const QStringList& options,
                          QString* error) const {
    const TCliResult run = Run(QStringList{QStringLiteral("queue"), QStringLiteral("add"),
                                           QStringLiteral("--bramka"), gateway} +
                               options);
    // Success needs exactly one non-empty output line holding a number: "3\n" gives 3, while two
    // lines or a failing exit give 0 with the description in *error.
    const QStringList positions = run.Out.split(u'\n', Qt::SkipEmptyParts);
    bool ok = false;
    const int position = positions.size() == 1 ? positions.first().trimmed().toInt(&ok) : 0;
    if (run.ExitCode != 0 || !ok) {
        *error = QString::fromStdString(run.Describe());
        return 0;
    }
    return position;
}

QMap<QString, QString> TCliSandbox::QueueRecord(int n) const {
    return record(QStringLiteral("smsy.xml"), n);
}

QMap<QString, QString> TCliSandbox::ArchivedRecord(int n) const {
    return record(QStringLiteral("wyslane.xml"), n);
}

// n counts from 1. Zero or several profile folders, an unreadable file, or an n out of range all
// give an empty map.
QMap<QString, QString> TCliSandbox::record(const QString& file, int n) const {
    // The one profile the program made for itself.
    const QDir root(ProfileRoot());
    const QStringList profiles = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (profiles.size() != 1)
        return {};
    const auto tree = TxdataNode::Create();
    if (!tree->LoadFromFile(root.filePath(profiles.first() + QStringLiteral("/dane/") + file)) ||
        n < 1 || n > tree->ChildCount()) {
        return {};
    }
    return Fields(tree->Child(n));
}

QMap<QString, QString> TCliSandbox::Queued(const QString& fullNumber) const {
    const TCliResult run = Run({QStringLiteral("queue"), QStringLiteral("list")});
    for (const QString& line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
        // Position, number, Bramka, Uzytkownik, Wyslany, NieWysylaj, Status, Tresc.
        const QStringList fields = line.split(u'\t');
        // The number column is compared as shown, without unescaping.
        if (fields.size() == 8 && fields[1] == fullNumber) {
            return {{QStringLiteral("Wyslany"), Unescaped(fields[4])},
                    {QStringLiteral("Status"), Unescaped(fields[6])}};
        }
    }
    return {};
}

QMap<QString, QString> TCliSandbox::Archived(const QString& number) const {
    // Only the first wyslane.xml found below the profile root is read. The first entry whose Numer
    // matches is returned.
    QDirIterator it(ProfileRoot(), {QStringLiteral("wyslane.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    auto archive = TxdataNode::Create();
    archive->LoadFromFile(it.next());
    for (const auto& entry : archive->Children()) {
        if (entry->GetValue(QStringLiteral("Numer")) == number)
            return Fields(entry.get());
    }
    return {};
}

// For example, "[12:00:01] Wysyłanie wiadomości #2" followed by "[12:00:02] OK" gives {2: ["OK"]}.
// Lines before the first header and empty lines are dropped.
QMap<int, QStringList> TCliSandbox::SendLog(const QString& out) {
    static const QRegularExpression time(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )"));
    static const QRegularExpression start(QStringLiteral(R"(^Wysyłanie wiadomości #(\d+)$)"));
    QMap<int, QStringList> log;
    int position = 0;
    for (QString line : out.split(u'\n')) {
        line.remove(time);
        const QRegularExpressionMatch match = start.match(line);
        if (match.hasMatch())
            position = match.captured(1).toInt();
        else if (position != 0 && !line.isEmpty())
            log[position] << line;
    }
    return log;
}

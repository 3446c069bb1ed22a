/*
 * Gives each test a private temporary tree in which kurinos-cli runs. The constructor points the
 * XDG configuration, data and runtime variables into that tree, copies the built dane and grafika
 * folders into a program directory, and makes a profile root; the first failure is kept for Ready
 * to report. Run and RunThrough start the program with QProcess, with standard input closed and
 * the sandbox's arguments plus "--no", and collect the exit code and both output streams.
 * RunOnTerminal instead forks the program onto a pseudo-terminal, reads its output, and writes an
 * answer line when a new text prompt shows up. All three use the same commonArguments and the
 * environment built once in the constructor.
 */
#include "demo/support/CliSandbox.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "TestPaths.h"

namespace DemoTest {

namespace {

// Guards, not measurements: a send run against a loopback gateway ends well within them.
constexpr int kRunGuardMs = 120000;
// What the terminal prompt of a text entry ends with.
const QByteArray kTextPrompt = QByteArrayLiteral("(Ctrl+D: anuluj): ");

// Copies every regular file under from into to, keeping relative paths and making parent
// directories as it goes. It returns false at the first mkpath or copy failure. QFile::copy
// refuses to overwrite, so copying onto files that already exist fails. Only files are iterated,
// so empty subdirectories are not recreated.
bool CopyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // For from "/b/dane" and source "/b/dane/x/y.png", the relative path is "x/y.png", so the
        // target is "<to>/x/y.png".
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

}  // namespace

// KURINOS_BIN_DIR is a string macro from TestPaths.h, pasted onto the literal at compile time.
QString TCliSandbox::Program() {
    return QStringLiteral(KURINOS_BIN_DIR "/kurinos-cli");
}

// Starts from the test's own environment, so variables such as PATH reach the program. Each
// failing step returns at once, so m_error holds the first failure and later directories are not
// made.
TCliSandbox::TCliSandbox() : m_environment(QProcessEnvironment::systemEnvironment()) {
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return;
    }
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                         m_dir.filePath(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    // The profile lock lives there; a session's own must not be shared with the tests.
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG base directory rules want the runtime directory to be owner-only (0700).
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    for (const QString& folder : {QStringLiteral("dane"), QStringLiteral("grafika")}) {
        if (!CopyTree(QStringLiteral(KURINOS_BIN_DIR "/") + folder,
                      QDir(ProgramDir()).filePath(folder))) {
            m_error = QStringLiteral("cannot copy %1 from the build").arg(folder);
            return;
        }
    }
    // The profile root starts empty; only its directory is made.
    if (!QDir().mkpath(ProfileRoot()))
        m_error = QStringLiteral("cannot make the profile root");
}

// error must point to a string; it is overwritten even on success, with an empty string.
bool TCliSandbox::Ready(QString* error) const {
    *error = m_error;
    return m_error.isEmpty();
}

// Used by all three run methods. RunOnTerminal adds no "--no", so prompts really are put on the
// terminal there.
QStringList TCliSandbox::commonArguments() const {
    return {QStringLiteral("--program-dir"),  ProgramDir(),
            QStringLiteral("--profile-root"), ProfileRoot(),
            QStringLiteral("--date-format"),  QStringLiteral("yyyy-MM-dd"),
            QStringLiteral("--time-format"),  QStringLiteral("HH:mm:ss")};
}

TCliResult TCliSandbox::Run(const QStringList& arguments) const {
    return RunThrough({}, arguments);
}

TCliResult TCliSandbox::RunThrough(const QStringList& wrapper, const QStringList& arguments) const {
    TCliResult result;
    QProcess process;
    process.setProcessEnvironment(m_environment);
    // "--no" sits between the fixed arguments and the caller's.
    const QStringList cli = commonArguments() + QStringList{QStringLiteral("--no")} + arguments;
    // With wrapper {"strace", "-f"}, the started program is strace, given "-f", then the
    // kurinos-cli path, then the full command line.
    if (wrapper.isEmpty())
        process.start(Program(), cli);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{Program()} + cli);
    // Closing standard input gives the child end-of-file, so a read from it ends instead of
    // waiting out the guard.
    process.closeWriteChannel();
    // On timeout the child is killed and ExitCode stays -1. A crash also leaves -1, since only a
    // normal exit records the code.
    if (!process.waitForFinished(kRunGuardMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.ExitCode = process.exitCode();
    }
    // Output is read even after a kill, so a hung run still shows what it printed.
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

TCliResult TCliSandbox::RunOnTerminal(const QStringList& arguments,
                                      const std::function<QString()>& answer) const {
    TCliResult result;
    // Everything the child needs is made before the fork.
    const QByteArray program = QFile::encodeName(Program());
    // words owns the bytes; argv and envp only point into them, so both lists must be complete
    // before the fork. After a fork only async-signal-safe calls belong in the child.
    std::vector<QByteArray> words{program};
    for (const QString& argument : commonArguments() + arguments)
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
    // forkpty gives the child a new pseudo-terminal as its controlling terminal and standard
    // streams. The parent keeps the master side in master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        result.Err = QStringLiteral("forkpty failed");
        return result;
    }
    if (pid == 0) {
        // execve does not search PATH, so the program must be a full path, as Program() returns.
        execve(program.constData(), argv.data(), envp.data());
        // _exit runs no destructors or atexit handlers in the child's copy of the test process;
        // 127 reports that exec failed.
        _exit(127);
    }

    QByteArray transcript;
    int answered = 0;
    const QDeadlineTimer deadline(kRunGuardMs);
    while (!deadline.hasExpired()) {
        pollfd fd{master, POLLIN, 0};
        // The 200 ms poll lets the loop check the deadline while the program is silent.
        // Interrupted or empty polls just retry.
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
        // The whole transcript is searched, so a prompt split across two reads is still found.
        // answered keeps each prompt from being answered twice: after one prompt the count is 1
        // and answered becomes 1, so later reads with no new prompt write nothing.
        if (transcript.count(kTextPrompt) > answered) {
            ++answered;
            // answer() is called only when the prompt appears. The newline acts as Enter.
            const QByteArray line = answer().toUtf8() + '\n';
            if (write(master, line.constData(), size_t(line.size())) != line.size())
                break;
        }
    }
    int status = 0;
    // The child is killed only on timeout. Otherwise waitpid blocks until the child ends by
    // itself.
    if (deadline.hasExpired())
        kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(master);
    // An exit after the deadline, or death by a signal, leaves ExitCode at -1.
    if (WIFEXITED(status) && !deadline.hasExpired())
        result.ExitCode = WEXITSTATUS(status);
    // The terminal turns each "\n" into "\r\n", so the carriage returns are stripped.
    result.Out = QString::fromUtf8(transcript).remove(u'\r');
    return result;
}

}  // namespace DemoTest

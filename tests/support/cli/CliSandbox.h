#pragma once

#include <functional>
#include <string>

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// What one run of kurinos-cli printed and how it ended.
struct TCliResult {
    // -1 when the program did not end by itself.
    int ExitCode = -1;
    QString Out;
    QString Err;
    // Exit status, output and error together, for failure messages.
    std::string Describe() const;
};

// How one run differs from the sandbox's usual one.
struct TCliRunOptions {
    // A program (strace, say) that is started instead, given its own arguments here and then the
    // whole command line of kurinos-cli.
    QStringList Wrapper;
    // Variables set for this run only, over the sandbox's environment.
    QMap<QString, QString> Environment;
    // What standard input holds; it is at its end at once when empty.
    QByteArray Input;
    // "--no" before the command: every question is answered "Nie" and text prompts are cancelled.
    bool AnswerNo = true;
};

// The built kurinos-cli run as its own process, the way a user runs it, on a throw-away program
// directory (copies of the shipped dane/ and grafika/, so a test may change its catalogue) and
// profile root. Home, the user's configuration, data, cache and state directories (where the key
// that seals passwords lives), the runtime directory (profile locks and command sockets) and the
// working directory are the sandbox's too. While the program runs, the event loop of the test
// keeps going, so that loopback servers of the test answer it.
//
// The layout below the sandbox's root:
//   program/ (dane/, grafika/)  profile/  home/ (.config, .local/share, .cache, .local/state)
//   runtime/ (0700)  work/
class TCliSandbox {
public:
    static QString Program();

    TCliSandbox();
    // False with the reason when the directories could not be made. (A missing kurinos-cli is
    // told by the first run, so that tests running the commands in-process need not build it.)
    bool Ready(QString* error) const;

    // The sandbox's root, and a path below it.
    QString Root() const { return m_dir.path(); }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString ProgramDir() const { return Path(QStringLiteral("program")); }
    QString ProfileRoot() const { return Path(QStringLiteral("profile")); }
    // The folder of one profile ("Ogólny", the one the program makes for itself, unless told).
    QString ProfileDir(const QString& profile = QStringLiteral("Ogólny")) const;
    QString HomeDir() const { return Path(QStringLiteral("home")); }
    // XDG_RUNTIME_DIR of the programs started here, where the profile locks live.
    QString RuntimeDir() const { return Path(QStringLiteral("runtime")); }
    // The working directory of the programs started here.
    QString WorkDir() const { return Path(QStringLiteral("work")); }

    // The environment every program started here gets: the test's own with the sandbox's home
    // and user directories, and no profile password.
    const QProcessEnvironment& Environment() const { return m_environment; }
    // Home and the XDG_* variables the sandbox points at its own directories.
    QStringList UserVariables() const { return m_userVariables; }
    void SetVariable(const QString& name, const QString& value);
    void RemoveVariable(const QString& name);

    // kurinos-cli with the sandbox's directories, fixed date ("yyyy-MM-dd") and time
    // ("HH:mm:ss") formats and, unless the options say otherwise, "--no".
    TCliResult Run(const QStringList& arguments, const TCliRunOptions& options = {}) const;
    // The same started through another program (see TCliRunOptions::Wrapper).
    TCliResult RunThrough(const QStringList& wrapper, const QStringList& arguments) const;
    // The same on a terminal: standard input and error are a pseudo-terminal, so prompts are
    // put to the user; each text prompt is answered with what answer() gives when the prompt
    // appears. Everything the program wrote lands in Out.
    TCliResult RunOnTerminal(const QStringList& arguments,
                             const std::function<QString()>& answer) const;
    // Starts the program as Run does and leaves it running (for "run"); the caller watches it.
    // False with the reason when it did not start.
    bool Start(QProcess& process, const QStringList& arguments, QString* error,
               const TCliRunOptions& options = {}) const;
    // The arguments every run puts before the command's own (without "--no").
    QStringList CommonArguments() const;

    // The commands tests use to set up a profile; false (or 0) with the program's words.
    bool ConfigSet(const QString& key, const QString& value, QString* error) const;
    // Adds an account to the gateway from "Name=value" fields; the key it printed in *key.
    bool AddAccount(const QString& gateway, const QStringList& fields, QString* error,
                    QString* key = nullptr) const;
    // "queue add --bramka gateway" with the options, for one message: the position it printed.
    int QueueAdd(const QString& gateway, const QStringList& options, QString* error) const;

    // The fields that tell how a message went ("Status", "Wyslany", "Tresc", "Kraj", "Numer",
    // "Nadawca", "Bramka", "Uzytkownik") of the n-th record (from 1) of the queue or of the
    // sent archive, read from the profile's files; empty when there is no such record.
    QMap<QString, QString> QueueRecord(int n) const;
    QMap<QString, QString> ArchivedRecord(int n) const;
    // A record still in the queue, found by country code and number as "queue list" shows them:
    // its fields Status and Wyslany; empty when the queue holds no such record. (Queue positions
    // move when a run takes sent records out.)
    QMap<QString, QString> Queued(const QString& fullNumber) const;
    // A sent record of the archive found by its number; empty when there is none.
    QMap<QString, QString> Archived(const QString& number) const;

    // The lines a send run logged for each message, by its queue position, without the time.
    static QMap<int, QStringList> SendLog(const QString& out);

private:
    QStringList commandLine(const QStringList& arguments, const TCliRunOptions& options) const;
    QMap<QString, QString> record(const QString& file, int n) const;

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QStringList m_userVariables;
    QString m_error;
};

// Peers that scripts/install-deps.sh installs: a missing one skips the test on a developer
// machine and fails it under CI (the environment variable CI set), where it must run.
#define KURINOS_REQUIRE_PEER(available, why)     \
    do {                                         \
        if (!(available)) {                      \
            if (qEnvironmentVariableIsSet("CI")) \
                FAIL() << qPrintable(why);       \
            GTEST_SKIP() << qPrintable(why);     \
        }                                        \
    } while (false)

#pragma once

#include <functional>
#include <string>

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

// The built kurinos-cli run as its own process, the way a user runs it, on a throw-away program
// directory (copies of the shipped dane/ and grafika/, so a test may change its catalogue) and
// profile root. The user's configuration and data directories (where the key that seals
// passwords lives) are the sandbox's too. While the program runs, the event loop of the test
// keeps going, so that loopback servers of the test answer it.
class TCliSandbox {
public:
    static QString Program();

    TCliSandbox();
    // False with the reason when the program or the directories are not there.
    bool Ready(QString* error) const;

    QString ProgramDir() const { return m_dir.filePath(QStringLiteral("program")); }
    QString ProfileRoot() const { return m_dir.filePath(QStringLiteral("profile")); }
    // The folder of the one profile the program made for itself ("Ogólny" unless told).
    QString ProfileDir(const QString& profile = QStringLiteral("Ogólny")) const;
    const QProcessEnvironment& Environment() const { return m_environment; }

    // kurinos-cli with the sandbox's directories, fixed date ("yyyy-MM-dd") and time
    // ("HH:mm:ss") formats and "--no": every question is answered "Nie" and text prompts are
    // cancelled.
    TCliResult Run(const QStringList& arguments) const;
    // The same on a terminal: standard input and error are a pseudo-terminal, so prompts are
    // put to the user; each text prompt is answered with what answer() gives when the prompt
    // appears. Everything the program wrote lands in Out.
    TCliResult RunOnTerminal(const QStringList& arguments,
                             const std::function<QString()>& answer) const;
    // Starts the program with the same arguments as Run and leaves it running (for "run").
    void Start(QProcess& process, const QStringList& arguments) const;
    // The arguments Run puts before the command's own.
    QStringList CommonArguments() const;

    // The commands tests use to set up a profile; false (or 0) with the program's words.
    bool ConfigSet(const QString& key, const QString& value, QString* error) const;
    // Adds an account to the gateway from "Name=value" fields.
    bool AddAccount(const QString& gateway, const QStringList& fields, QString* error) const;
    // "queue add --bramka gateway" with the options; the first position it printed.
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
    QMap<QString, QString> record(const QString& file, int n) const;

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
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

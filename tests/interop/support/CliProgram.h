#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Peers that scripts/install-deps.sh installs: a missing one skips the test on a developer
// machine and fails it under CI (the environment variable CI set), where it must run.
#define INTEROP_REQUIRE_PEER(available, why)     \
    do {                                         \
        if (!(available)) {                      \
            if (qEnvironmentVariableIsSet("CI")) \
                FAIL() << qPrintable(why);       \
            GTEST_SKIP() << qPrintable(why);     \
        }                                        \
    } while (false)

// The built kurinos-cli run as its own process, the way a user runs it, on a throw-away
// program directory (a copy of the shipped dane/ and grafika/) and profile root.
class CliProgram {
public:
    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
        // The output lines, for messages in test failures.
        QString Transcript() const;
    };

    // False with the reason when the program or the shipped data are not there.
    bool Prepare(QString* error);

    Result Run(const QStringList& args) const;

    // The commands the tests use, each failing the test when the program refuses.
    // Fields are "Zrodlo=value" pairs; returns the account key printed.
    QString AddAccount(const QString& gateway, const QStringList& fields) const;
    void SetConfig(const QString& key, const QString& value) const;
    // queue add with --bramka and --numer; returns the single position it printed.
    int AddMessage(const QString& gateway, const QString& number, const QStringList& options) const;
    // A record still in the queue, found by country code and number as "queue list" shows
    // them: its fields Status and Wyslany; empty when the queue holds no such record. (Queue
    // positions move when a run takes sent records out.)
    QMap<QString, QString> Queued(const QString& fullNumber) const;
    // A sent record leaves the queue for the archive: its fields Status, Wyslany, Tresc and
    // Nadawca, found by its number; empty when the archive holds no such record.
    QMap<QString, QString> Archived(const QString& number) const;

    // The lines a send run logged for each message, by its queue position, without the time.
    static QMap<int, QStringList> SendLog(const QString& out);

    QString ProgramDir() const { return m_dir.filePath(QStringLiteral("program")); }
    QString ProfileRoot() const { return m_dir.filePath(QStringLiteral("profile")); }

private:
    QTemporaryDir m_dir;
};

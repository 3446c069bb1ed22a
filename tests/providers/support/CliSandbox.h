#pragma once

#include <memory>

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Providers {

// What one run of kurinos-cli printed and how it ended.
struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
    // Output and error together, for failure messages.
    std::string Describe() const;
};

// The real kurinos-cli with a program directory (the shipped dane/ and grafika/) and a profile
// root of its own, driven the way a user drives it. While the program runs, the event loop of
// this process keeps going, so that loopback servers of the test answer it.
class CliSandbox {
public:
    // False with the reason when the shipped data cannot be laid out.
    bool Create(QString* error);

    QString ProgramDir() const;
    CliResult Run(const QStringList& args) const;

    bool ConfigSet(const QString& key, const QString& value, QString* error) const;
    // Adds an account to the gateway from NAME=VALUE pairs; false with the program's words.
    bool AddAccount(const QString& gateway, const QList<QPair<QString, QString>>& fields,
                    QString* error) const;
    // Stores one message through "queue add"; its file position, or 0 (and the reason).
    int QueueAdd(const QString& gateway, const QStringList& options, QString* error) const;

    // The fields that tell how a message went ("Status", "Wyslany", "Tresc", ...) of the n-th
    // record (from 1) of the queue or of the sent archive, read from the profile's files; empty
    // when there is no such record. A sent message leaves the queue for the archive.
    QMap<QString, QString> QueueRecord(int n) const;
    QMap<QString, QString> ArchivedRecord(int n) const;

private:
    QMap<QString, QString> Record(const QString& file, int n) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace Providers

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TCliRegistry;

// What one in-process run of kurinos-cli gave.
struct TCliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QString OutText() const { return QString::fromUtf8(out); }
    QString ErrText() const { return QString::fromUtf8(err); }
};

// Runs kurinos-cli with its own commands, capturing standard output and error byte for byte.
// `input` is what standard input holds (it is never a terminal).
TCliRun RunCliCaptured(const QStringList& args, const QByteArray& input = QByteArray());
// The same with other commands.
TCliRun RunCliCaptured(const TCliRegistry& registry, const QStringList& args,
                       const QByteArray& input = QByteArray());

// Puts the shipped data files (as the build lays them out beside the programs) into
// `programDir`/dane, as beside the real program. False when a file could not be copied.
bool InstallShippedData(const QString& programDir);

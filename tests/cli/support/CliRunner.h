#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// A test with its own program directory holding the shipped data, and room for a profile root,
// in a temporary folder; no profile password comes from the environment.
class CliSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(InstallShippedData(ProgramDir()));
        qunsetenv("KURINOS_PASSWORD");
    }

    QString ProgramDir() const { return m_dir.path() + QStringLiteral("/program/"); }

    QTemporaryDir m_dir;
};

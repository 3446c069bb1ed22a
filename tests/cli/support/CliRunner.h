#pragma once

#include <optional>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>

#include "support/cli/CliSandbox.h"

class TCliRegistry;

// What one in-process run of kurinos-cli gave.
struct TCliRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;

    QString OutText() const { return QString::fromUtf8(Out); }
    QString ErrText() const { return QString::fromUtf8(Err); }
};

// Runs kurinos-cli with its own commands, capturing standard output and error byte for byte.
// `input` is what standard input holds (it is never a terminal).
TCliRun RunCliCaptured(const QStringList& args, const QByteArray& input = QByteArray());
// The same with other commands.
TCliRun RunCliCaptured(const TCliRegistry& registry, const QStringList& args,
                       const QByteArray& input = QByteArray());

// A test on a TCliSandbox: its own program directory holding the shipped data and a profile
// root. In-process runs see the sandbox's home and user directories as the programs it starts
// do (the variables are put back after the test), and no profile password comes from the
// environment.
class CliSandboxTest : public ::testing::Test {
protected:
    ~CliSandboxTest() override;
    void SetUp() override;

    // Directories as the program takes them, with a final slash.
    QString ProgramDir() const { return m_sandbox.ProgramDir() + u'/'; }
    QString ProfileRoot() const { return m_sandbox.ProfileRoot() + u'/'; }
    // A path below the sandbox's root ("profile/Ogólny/dane/smsy.xml").
    QString Path(const QString& name) const { return m_sandbox.Path(name); }

    TCliSandbox m_sandbox;

private:
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_savedVariables;
};

#pragma once

#include <functional>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace DemoTest {

struct TCliResult {
    // -1 when the program did not end by itself.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The built kurinos-cli on a program directory and profile root of its own: dane/ and
// grafika/ are copies of the shipped ones, so a test may change its catalogue. The user's
// configuration and data directories (where the key that seals passwords lives) are the
// sandbox's too.
class TCliSandbox {
public:
    static QString Program();

    TCliSandbox();
    // False with the reason when the directories could not be made.
    bool Ready(QString* error) const;

    QString ProgramDir() const { return m_dir.filePath(QStringLiteral("program")); }
    QString ProfileRoot() const { return m_dir.filePath(QStringLiteral("profile")); }
    // The runtime directory of the programs started here (where the profile lock lives).
    QString RuntimeDir() const { return m_dir.filePath(QStringLiteral("runtime")); }

    // kurinos-cli with the sandbox's directories, fixed date and time formats and "--no":
    // every question is answered "Nie" and text prompts are cancelled.
    TCliResult Run(const QStringList& arguments) const;
    // The same started through another program (strace, say) that is given the command line
    // of kurinos-cli after its own arguments.
    TCliResult RunThrough(const QStringList& wrapper, const QStringList& arguments) const;
    // The same on a terminal: standard input and error are a pseudo-terminal, so prompts are
    // put to the user; each text prompt is answered with what answer() gives when the prompt
    // appears. Everything the program wrote lands in Out.
    TCliResult RunOnTerminal(const QStringList& arguments,
                             const std::function<QString()>& answer) const;

private:
    QStringList commonArguments() const;

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QString m_error;
};

}  // namespace DemoTest

/*
 * Runs the command-line program in-process with its standard output and error captured and a given
 * byte string as its standard input, and prepares the environment for tests on a sandbox. Both
 * RunCliCaptured overloads go through Capture and differ only in whether RunCliWith gets a command
 * registry. CliSandboxTest::SetUp saves each sandbox user variable before overriding it, and the
 * destructor puts every saved one back, so a test's environment does not leak into the next.
 */
#include "cli/support/CliRunner.h"

#include <cstdio>
#include <cstdlib>

#include <QFile>

#include "cli/CapturedStream.h"
#include "cli/CliApp.h"

namespace {

template <typename Run>
TCliRun Capture(const QByteArray& input, Run run) {
    TCapturedStream out;
    TCapturedStream err;
    // fmemopen needs a writable buffer and `input` is const, so a local copy is used; it lives
    // until the function returns, longer than the stream reading it.
    QByteArray inputCopy = input;
    // fmemopen refuses an empty buffer; a missing input reads as at its end.
    FILE* in = inputCopy.isEmpty()
                   ? nullptr
                   : fmemopen(inputCopy.data(), static_cast<size_t>(inputCopy.size()), "r");
    TCliRun result;
    // The streams are handed over during the run and their bytes are taken only after it returns
    // and the input stream is closed.
    result.ExitCode = run(out.File(), err.File(), in);
    if (in) {
        fclose(in);
    }
    result.Out = out.Bytes();
    result.Err = err.Bytes();
    return result;
}

}  // namespace

TCliRun RunCliCaptured(const QStringList& args, const QByteArray& input) {
    return Capture(input,
                   [&](FILE* out, FILE* err, FILE* in) { return RunCliWith(args, out, err, in); });
}

TCliRun RunCliCaptured(const TCliRegistry& registry, const QStringList& args,
                       const QByteArray& input) {
    return Capture(input, [&](FILE* out, FILE* err, FILE* in) {
        return RunCliWith(registry, args, out, err, in);
    });
}

CliSandboxTest::~CliSandboxTest() {
    // A variable that was unset before SetUp is removed again rather than left set to the sandbox
    // value or to an empty string.
    for (const auto& [name, value] : m_savedVariables) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void CliSandboxTest::SetUp() {
    QString error;
    ASSERT_TRUE(m_sandbox.Ready(&error)) << error.toStdString();
    for (const QString& name : m_sandbox.UserVariables()) {
        const QByteArray variable = name.toLatin1();
        // The previous value is saved before qputenv, so the destructor can restore it.
        m_savedVariables.append(
            {variable, qEnvironmentVariableIsSet(variable.constData())
                           ? std::optional<QByteArray>(qgetenv(variable.constData()))
                           : std::nullopt});
        qputenv(variable.constData(), QFile::encodeName(m_sandbox.Environment().value(name)));
    }
    qunsetenv("KURINOS_PASSWORD");
}

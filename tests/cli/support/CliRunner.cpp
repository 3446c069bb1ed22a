#include "cli/support/CliRunner.h"

#include <cstdio>
#include <cstdlib>

#include <QFile>

#include "cli/CliApp.h"

namespace {

// A FILE* that collects what is written to it.
class TMemoryFile {
public:
    TMemoryFile() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~TMemoryFile() {
        fclose(m_file);
        free(m_buffer);
    }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    FILE* File() const { return m_file; }
    QByteArray Bytes() {
        fflush(m_file);
        return QByteArray(m_buffer, static_cast<qsizetype>(m_size));
    }

private:
    char* m_buffer = nullptr;
    size_t m_size = 0;
    FILE* m_file;
};

template <typename Run>
TCliRun Capture(const QByteArray& input, Run run) {
    TMemoryFile out;
    TMemoryFile err;
    QByteArray inputCopy = input;
    // fmemopen refuses an empty buffer; a missing input reads as at its end.
    FILE* in = inputCopy.isEmpty()
                   ? nullptr
                   : fmemopen(inputCopy.data(), static_cast<size_t>(inputCopy.size()), "r");
    TCliRun result;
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
        m_savedVariables.append(
            {variable, qEnvironmentVariableIsSet(variable.constData())
                           ? std::optional<QByteArray>(qgetenv(variable.constData()))
                           : std::nullopt});
        qputenv(variable.constData(), QFile::encodeName(m_sandbox.Environment().value(name)));
    }
    qunsetenv("KURINOS_PASSWORD");
}

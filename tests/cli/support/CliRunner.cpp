#include "cli/support/CliRunner.h"

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>

#include "cli/CliApp.h"
#include "TestPaths.h"

namespace {

// A FILE* that collects what is written to it.
class MemoryFile {
public:
    MemoryFile() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~MemoryFile() {
        fclose(m_file);
        free(m_buffer);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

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
    MemoryFile out;
    MemoryFile err;
    QByteArray inputCopy = input;
    // fmemopen refuses an empty buffer; a missing input reads as at its end.
    FILE* in = inputCopy.isEmpty()
                   ? nullptr
                   : fmemopen(inputCopy.data(), static_cast<size_t>(inputCopy.size()), "r");
    TCliRun result;
    result.exitCode = run(out.File(), err.File(), in);
    if (in) {
        fclose(in);
    }
    result.out = out.Bytes();
    result.err = err.Bytes();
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

bool InstallShippedData(const QString& programDir) {
    const QString target = QDir(programDir).filePath(QStringLiteral("dane"));
    QDir().mkpath(target);
    const QDir shipped(QStringLiteral(KURINOS_BIN_DIR "/dane"));
    const QStringList files = shipped.entryList(QDir::Files);
    if (files.isEmpty())
        return false;
    for (const QString& file : files) {
        const QString copy = QDir(target).filePath(file);
        QFile::remove(copy);
        if (!QFile::copy(shipped.filePath(file), copy))
            return false;
    }
    return true;
}

#include "xml/AtomicFile.h"

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>

#include <cstdio>
#endif

namespace {

// Puts the file that is about to be replaced in place of keepOldAs. False when neither a link nor
// a rename could be made; the file and the old keepOldAs are then untouched.
bool KeepOldFile(const QString& path, const QString& keepOldAs) {
    if (!QFileInfo::exists(path))
        return true;
#ifdef Q_OS_UNIX
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(keepOldAs);
    const QByteArray link = to + ".nowa";
    ::unlink(link.constData());
    if (::link(from.constData(), link.constData()) == 0) {
        if (::rename(link.constData(), to.constData()) == 0)
            return true;
        ::unlink(link.constData());
    }
    return ::rename(from.constData(), to.constData()) == 0;
#else
    QFile::remove(keepOldAs);
    return QFile::rename(path, keepOldAs);
#endif
}

}  // namespace

bool FileHoldsBytes(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != bytes.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes &&
           file.error() == QFileDevice::NoError;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error,
                         const QString& keepOldAs) {
    if (FileHoldsBytes(path, bytes))
        return true;
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        file.cancelWriting();
        return false;
    };
    // Unbuffered: a buffered write only meets a full disk when the buffer is flushed inside
    // commit(), which does not look at that error and would put a cut file in place of the old.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
#ifdef Q_OS_UNIX
    // Some file systems report a full disk only when the data goes out; commit() would ignore it.
    if (::fdatasync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
#endif
    // A backup that cannot be made keeps its older content; the new file is written all the same.
    if (!keepOldAs.isEmpty())
        KeepOldFile(path, keepOldAs);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

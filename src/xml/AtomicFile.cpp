#include "xml/AtomicFile.h"

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

bool FileHoldsBytes(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != bytes.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes &&
           file.error() == QFileDevice::NoError;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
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
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

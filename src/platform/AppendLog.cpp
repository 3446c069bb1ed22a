/*
 * Appends records to one open descriptor with pwrite at its own offset m_end, rather than at the
 * file's end. Open takes the current size as both m_end and the reserved end. When a record would
 * pass that end, Write grows the file ahead with zero blocks through reserve. Flush calls
 * fdatasync, so Append is one write and one flush.
 */
#include "platform/AppendLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

// The first reservation is small, so that a file that takes a record or two stays small; a file
// that keeps taking records reserves more at a time, up to this.
constexpr qint64 kFirstStep = 4 * 1024;
constexpr qint64 kMaxStep = 256 * 1024;

QString ErrnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

TAppendLog::~TAppendLog() {
    Close();
}

bool TAppendLog::Open(const QString& path, QString* error) {
    Close();
    const QByteArray name = QFile::encodeName(path);
    // No O_TRUNC keeps earlier records; 0600 leaves the file to its owner; O_CLOEXEC keeps the
    // descriptor out of started programs.
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        if (error)
            *error = ErrnoText(errno);
        Close();
        return false;
    }
    m_end = info.st_size;
    m_reserved = info.st_size;
    m_step = kFirstStep;
    return true;
}

bool TAppendLog::Append(const QByteArray& bytes, QString* error) {
    return Write(bytes, error) && Flush(error);
}

bool TAppendLog::Write(const QByteArray& bytes, QString* error) {
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("Plik nie jest otwarty.");
        return false;
    }
    if (m_end + bytes.size() > m_reserved)
        reserve(m_end + bytes.size());
    if (!writeAt(m_end, bytes.constData(), bytes.size(), error))
        return false;
    m_end += bytes.size();
    // The maximum covers a failed reservation, after which the record itself made the file longer.
    m_reserved = std::max(m_reserved, m_end);
    return true;
}

bool TAppendLog::writeAt(qint64 offset, const char* data, qint64 size, QString* error) {
    while (size > 0) {
        const ssize_t written = ::pwrite(m_fd, data, size_t(size), off_t(offset));
        // An interrupted call is retried, and a short write continues with the rest.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            if (error)
                *error = ErrnoText(errno);
            return false;
        }
        data += written;
        offset += written;
        size -= written;
    }
    return true;
}

void TAppendLog::reserve(qint64 end) {
    // Adds whole steps until end is covered: reserved 8192, step 8192 and end 30000 give 32768,
    // after which the step is 16384.
    qint64 target = m_reserved + m_step;
    while (target < end)
        target += m_step;
    m_step = std::min(m_step * 2, kMaxStep);
    static const QByteArray zeros(int(kMaxStep), '\0');
    qint64 at = m_reserved;
    while (at < target) {
        const qint64 size = std::min(target - at, qint64(zeros.size()));
        // No error is passed on: the record's own write reports the failure, if any.
        if (!writeAt(at, zeros.constData(), size, nullptr)) {
            // A full disk: the zeros that did go in stay in place for the records, and the
            // file is as long as they made it.
            struct stat info {};
            if (::fstat(m_fd, &info) == 0)
                m_reserved = std::max(m_reserved, qint64(info.st_size));
            return;
        }
        at += size;
        m_reserved = at;
    }
}

bool TAppendLog::Flush(QString* error) {
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("Plik nie jest otwarty.");
        return false;
    }
    while (::fdatasync(m_fd) != 0) {
        if (errno == EINTR)
            continue;
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    return true;
}

void TAppendLog::Close() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    // Reset so that Close can run again, as the destructor and Open do.
    m_fd = -1;
}

#include "platform/AppendLog.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace {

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
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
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
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            if (error)
                *error = ErrnoText(errno);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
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
    m_fd = -1;
}

#include "platform/AppendLog.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#ifdef KURINOS_HAVE_LIBURING
#include <liburing.h>
#endif

#include <QFile>

namespace {

// Flushes that may be under way at once; one more waits for the oldest.
constexpr unsigned kRingDepth = 8;

QString ErrnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

struct TAppendLog::TPrivate {
    int Fd = -1;
    bool FlushFailed = false;
    QString FlushError;
#ifdef KURINOS_HAVE_LIBURING
    io_uring Ring{};
    bool HaveRing = false;
    unsigned InFlight = 0;

    // Collects finished flushes; with wait, blocks until at least one has finished.
    void Reap(bool wait) {
        while (InFlight > 0) {
            io_uring_cqe* cqe = nullptr;
            const int rc = wait ? io_uring_wait_cqe(&Ring, &cqe) : io_uring_peek_cqe(&Ring, &cqe);
            if (rc == -EINTR)
                continue;
            if (rc < 0 || !cqe)
                return;
            if (cqe->res < 0) {
                FlushFailed = true;
                FlushError = ErrnoText(-cqe->res);
            }
            io_uring_cqe_seen(&Ring, cqe);
            --InFlight;
            wait = false;
        }
    }

    bool StartFlush() {
        Reap(false);
        if (InFlight >= kRingDepth)
            Reap(true);
        io_uring_sqe* sqe = io_uring_get_sqe(&Ring);
        if (!sqe)
            return false;
        io_uring_prep_fsync(sqe, Fd, IORING_FSYNC_DATASYNC);
        if (io_uring_submit(&Ring) != 1)
            return false;
        ++InFlight;
        return true;
    }
#endif

    bool FlushNow() {
        while (::fdatasync(Fd) != 0) {
            if (errno == EINTR)
                continue;
            FlushFailed = true;
            FlushError = ErrnoText(errno);
            return false;
        }
        return true;
    }
};

TAppendLog::TAppendLog() : d(std::make_unique<TPrivate>()) {}

TAppendLog::~TAppendLog() {
    Close();
}

bool TAppendLog::Open(const QString& path, QString* error) {
    Close();
    const QByteArray name = QFile::encodeName(path);
    d->Fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (d->Fd < 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    d->FlushFailed = false;
    d->FlushError.clear();
#ifdef KURINOS_HAVE_LIBURING
    // A system that refuses io_uring (old kernels, sandboxes) flushes in the foreground.
    d->HaveRing = io_uring_queue_init(kRingDepth, &d->Ring, 0) == 0;
    d->InFlight = 0;
#endif
    return true;
}

bool TAppendLog::IsOpen() const {
    return d->Fd >= 0;
}

bool TAppendLog::FlushesInBackground() const {
#ifdef KURINOS_HAVE_LIBURING
    return d->HaveRing;
#else
    return false;
#endif
}

bool TAppendLog::Append(const QByteArray& bytes, QString* error) {
    if (d->Fd < 0) {
        if (error)
            *error = QStringLiteral("Plik nie jest otwarty.");
        return false;
    }
#ifdef KURINOS_HAVE_LIBURING
    if (d->HaveRing)
        d->Reap(false);
#endif
    if (d->FlushFailed) {
        if (error)
            *error = d->FlushError;
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(d->Fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = ErrnoText(errno);
            return false;
        }
        data += written;
        left -= written;
    }
#ifdef KURINOS_HAVE_LIBURING
    if (d->HaveRing && d->StartFlush())
        return true;
#endif
    if (!d->FlushNow()) {
        if (error)
            *error = d->FlushError;
        return false;
    }
    return true;
}

bool TAppendLog::Close() {
    if (d->Fd < 0)
        return !d->FlushFailed;
#ifdef KURINOS_HAVE_LIBURING
    if (d->HaveRing) {
        while (d->InFlight > 0) {
            const unsigned before = d->InFlight;
            d->Reap(true);
            if (d->InFlight == before) {
                // The ring no longer answers: make sure of the data the plain way.
                d->FlushNow();
                break;
            }
        }
        io_uring_queue_exit(&d->Ring);
        d->HaveRing = false;
    }
#endif
    ::close(d->Fd);
    d->Fd = -1;
    return !d->FlushFailed;
}

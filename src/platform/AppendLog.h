#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

// A file that only grows, for records that must survive a crash or a power loss without making
// the caller wait for the disk. Every Append() goes to the file at once (a killed program loses
// nothing of it) and starts a flush of the file's data to the disk that runs while the caller
// goes on (io_uring). Where the system offers no such flush, Append() flushes before returning.
class TAppendLog {
public:
    TAppendLog();
    ~TAppendLog();
    TAppendLog(const TAppendLog&) = delete;
    TAppendLog& operator=(const TAppendLog&) = delete;

    // Opens or creates the file for appending; false with a reason when it cannot.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const;
    // Writes the bytes in one piece and starts their flush. False with a reason when the bytes
    // could not be written or an earlier flush failed: the caller must then keep the data some
    // other way.
    bool Append(const QByteArray& bytes, QString* error);
    // Waits for every flush started and closes the file. False when one of them failed.
    bool Close();
    // Whether the flushes run in the background on this system.
    bool FlushesInBackground() const;

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};

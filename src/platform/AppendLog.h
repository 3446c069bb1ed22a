#pragma once

#include <QByteArray>
#include <QString>

// A file that only grows, for records that must survive a crash or a power loss: every Append()
// is on the disk when it returns. One append costs one small write and one flush of the file's
// data, far less than rewriting a whole file.
class TAppendLog {
public:
    TAppendLog() = default;
    ~TAppendLog();
    TAppendLog(const TAppendLog&) = delete;
    TAppendLog& operator=(const TAppendLog&) = delete;

    // Opens or creates the file for appending; false with a reason when it cannot.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const { return m_fd >= 0; }
    // Writes the bytes in one piece and flushes them to the disk. False with a reason when
    // either failed: the caller must then keep the data some other way.
    bool Append(const QByteArray& bytes, QString* error);
    // Writes the bytes without waiting for the disk: they outlive a crash of the program (the
    // system holds them) and reach the disk with the next Append() or Flush().
    bool Write(const QByteArray& bytes, QString* error);
    // Puts everything written so far on the disk.
    bool Flush(QString* error);
    void Close();

private:
    int m_fd = -1;
};

#pragma once

#include <QByteArray>
#include <QString>

// A file that only grows, for records that must survive a crash or a power loss: every Append()
// is on the disk when it returns. One append costs one small write and one flush of the file's
// data, far less than rewriting a whole file.
//
// The file is kept ahead of its records with zeros already on the disk: a record then lands in
// place, and its flush puts that data alone on the disk instead of also recording that the file
// grew. Readers take the records up to the last line break; the zeros after it are no record.
class TAppendLog {
public:
    TAppendLog() = default;
    ~TAppendLog();
    TAppendLog(const TAppendLog&) = delete;
    TAppendLog& operator=(const TAppendLog&) = delete;

    // Opens or creates the file; what it holds stays, and records go after it. False with a
    // reason when it cannot.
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
    // Zeros up to at least the given end; nothing when the disk has no room for them (the
    // records then make the file grow themselves).
    void reserve(qint64 end);
    bool writeAt(qint64 offset, const char* data, qint64 size, QString* error);

    int m_fd = -1;
    // Where the next record goes.
    qint64 m_end = 0;
    // The size of the file: the zeros from m_end up to it are already written.
    qint64 m_reserved = 0;
    // How much the next reservation adds; it doubles up to its cap.
    qint64 m_step = 0;
};

#pragma once

#include <cstdio>

#include <QByteArray>

// A FILE* that collects in memory what is written to it: the standard output and error of a
// command run for another process, or by a test.
class TCapturedStream {
public:
    TCapturedStream();
    ~TCapturedStream();
    TCapturedStream(const TCapturedStream&) = delete;
    TCapturedStream& operator=(const TCapturedStream&) = delete;

    // Null when no memory could be had.
    FILE* File() const { return m_file; }
    // Everything written so far.
    QByteArray Bytes();

private:
    FILE* m_file = nullptr;
    char* m_buffer = nullptr;
    size_t m_size = 0;
};

/*
 * Backs the stream with open_memstream on Unix and with a temporary file elsewhere; Bytes flushes
 * first, so the memstream's buffer and size, or the file's contents, are current.
 */
#include "cli/CapturedStream.h"

#include <cstdlib>

#include <QtGlobal>

TCapturedStream::TCapturedStream() {
#ifdef Q_OS_UNIX
    m_file = open_memstream(&m_buffer, &m_size);
#else
    m_file = tmpfile();
#endif
}

TCapturedStream::~TCapturedStream() {
    if (m_file)
        fclose(m_file);
    free(m_buffer);
}

QByteArray TCapturedStream::Bytes() {
    if (!m_file)
        return {};
    fflush(m_file);
#ifdef Q_OS_UNIX
    return QByteArray(m_buffer, qsizetype(m_size));
#else
    const long size = ftell(m_file);
    QByteArray bytes(size > 0 ? size : 0, Qt::Uninitialized);
    rewind(m_file);
    bytes.resize(qsizetype(fread(bytes.data(), 1, size_t(bytes.size()), m_file)));
    // Back to the end, so later writes append after what was just read.
    fseek(m_file, 0, SEEK_END);
    return bytes;
#endif
}

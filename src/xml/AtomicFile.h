#pragma once

#include <QByteArray>
#include <QString>

// True when the file exists and holds exactly these bytes.
bool FileHoldsBytes(const QString& path, const QByteArray& bytes);

// Replaces the file with these bytes through a temporary beside it: the old file stays whole
// until the new one is completely on the disk, and a write that fails (a full disk, say) leaves
// it untouched. A file that already holds these bytes is not written at all, so that reading a
// profile never rewrites it. False with a reason when the file could not be written.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

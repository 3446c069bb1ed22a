#pragma once

#include <QByteArray>
#include <QString>

// True when the file exists and holds exactly these bytes.
bool FileHoldsBytes(const QString& path, const QByteArray& bytes);

// Replaces the file with these bytes through a temporary beside it: the old file stays whole
// until the new one is completely on the disk, and a write that fails (a full disk, say) leaves
// it untouched. A file that already holds these bytes is not written at all, so that reading a
// profile never rewrites it. False with a reason when the file could not be written.
//
// With keepOldAs, the file as it was becomes that file (the "~" backup) when it is replaced: it
// is linked there just before the new file takes its place, so that both names always hold a
// whole file. Where links cannot be made it is renamed there instead; for that moment the file's
// name is free and a reader finds the old content under keepOldAs.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                         const QString& keepOldAs = QString());

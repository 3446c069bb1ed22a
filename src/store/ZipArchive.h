#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

// ZIP archives for the profile export/import and the update package: deflate or stored entries,
// optional traditional PKWARE encryption with windows-1250 passwords. Every operation opens the
// archive, does its work and closes it again, also after an error.

// Why an operation failed, for the messages of the callers.
enum class TZipFailure {
    None,
    NotArchive,   // the file cannot be opened as a ZIP archive
    Password,     // an encrypted entry and no right password
    OutsideBase,  // an entry would land outside the base directory
    TooLarge,     // the archive would unpack beyond the limits
    Damaged,      // an entry does not unpack (inflate or CRC error)
    Writing,      // an unpacked file could not be written
};

// How much an extraction may write; 0 is no limit. Entries are checked by the sizes the archive
// declares before anything is written, and the bytes really unpacked are counted as well, since
// a hostile archive may declare less than it holds.
struct TZipLimits {
    qint64 maxTotalBytes = 0;
    qint64 maxEntryBytes = 0;
};

struct TZipResult {
    bool Ok = false;
    TZipFailure Failure = TZipFailure::None;
    // The entry the failure concerns, when it concerns one.
    QString Entry;
    // For the log and the command line; callers show their own messages.
    QString Error;
    // ZipExtractAllExcept only: entries reported through the item-failure callback. When the
    // archive could be opened the walk always finishes, so Ok == false with FailedEntries == 0
    // means the operation failed as a whole (for example not a ZIP archive).
    int FailedEntries = 0;
};

enum class TZipItemFailure {
    Unpacking,  // inflate or CRC error, wrong or missing password, unsafe entry name
    Moving,     // the unpacked file could not be written to its place below the base directory
};

// Asked for a password when an encrypted entry cannot be opened with the current one. Returns
// false when the user gave no answer; an empty answer is treated the same way.
using TZipPasswordCallback = std::function<bool(QString& password)>;
using TZipItemFailureCallback = std::function<void(const QString& entry, TZipItemFailure kind)>;

// Adds every regular file below baseDir (recursively, hidden ones too) under its path relative to
// baseDir. An existing archive is updated: entries of the same path are replaced, others stay.
// A non-empty password encrypts every added entry. The old archive stays untouched on failure.
TZipResult ZipAddTree(const QString& archivePath, const QString& baseDir, const QString& password);

// Extracts every entry below baseDir, re-creating sub-directories and overwriting files. Stops
// at the first failing entry. An archive holding an entry that would land outside baseDir is
// refused before anything is extracted.
TZipResult ZipExtractAll(const QString& archivePath, const QString& baseDir,
                         const QString& password, const TZipPasswordCallback& needPassword,
                         const TZipLimits& limits = {});

// Extracts every entry except excludedEntry (compared without regard to letter case). A failing
// entry is reported through itemFailure and the walk goes on with the next one.
TZipResult ZipExtractAllExcept(const QString& archivePath, const QString& baseDir,
                               const QString& excludedEntry,
                               const TZipItemFailureCallback& itemFailure,
                               const QString& password = {},
                               const TZipPasswordCallback& needPassword = {});

// Index of the entry with that name (without regard to letter case), or -1 when there is none
// or the archive cannot be read.
int ZipFindEntry(const QString& archivePath, const QString& entryName);

// Unpacks one entry (found as by ZipFindEntry) into out.
TZipResult ZipExtractToMemory(const QString& archivePath, const QString& entryName, QByteArray& out,
                              const QString& password = {},
                              const TZipPasswordCallback& needPassword = {});

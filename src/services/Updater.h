#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The updater's work without a window: the vendor's signed file list, the MD5 comparison that
// decides what is current, and the install of a downloaded package, which checks every file
// against its signed SHA-256 before anything in the program directory changes.

// One file the vendor's list offers.
struct TPlik {
    // As listed, relative to the program directory: ".\kurinos", ".\dane\bramki.xml".
    QString Nazwa;
    // The local file in the program directory.
    QString Sciezka;
    // The path below the program directory with "/" between folders, as in the package.
    QString Relative;
    qint32 Rozmiar = 0;
    // MD5 as listed (lower-case hexadecimal).
    QString Suma;
    // SHA-256 as listed, raw 32 bytes.
    QByteArray Sha256;
};

enum class TUpdateListStatus {
    Ok,
    NotList,       // no "LIST-OK" first line, or nothing after it
    NoKey,         // no vendor key is set
    BadKey,        // the vendor key setting is not a key
    Unsigned,      // no signature line at the end
    BadSignature,  // the signature does not match the list and the key
    OutsideProgramDir,
};

struct TUpdateList {
    TUpdateListStatus Status = TUpdateListStatus::NotList;
    // Every usable listed file in list order (lines that do not parse are skipped).
    QList<TPlik> Files;
    // The refused entry when Status is OutsideProgramDir.
    QString Entry;
};

// Reads a list reply: "LIST-OK", one "path|size|sha256|md5" line per file and a last line
// "SIG|" + base64 of the Ed25519 signature over every byte before that line.
TUpdateList ParseUpdateList(const QByteArray& reply, const QString& vendorKeyBase64,
                            const QString& programDir);
// What the window says about a refused list (empty for Ok).
QString UpdateListRefusal(const TUpdateList& list);

// The listed file name as a path below the program directory ("dane/bramki.xml"), or empty
// when it is not one: it must start with ".\", and no part may be empty, "." or "..".
QString ListedPathBelowProgramDir(const QString& nazwa);

// MD5 of the whole file in lower-case hexadecimal; empty when it cannot be read.
QString FileMd5(const QString& path);
// The files whose local copy is missing, unreadable or has another MD5, in list order.
QList<TPlik> FilesToFetch(const QList<TPlik>& listed);
// Bytes as whole kilobytes, halves to even (1536 → 2, 2560 → 2).
qint64 KilobytesRounded(qint64 bytes);

// The vendor's addresses; server is "host" or "host:port".
QString UpdateListUrl(const QString& server);
QString UpdatePackageUrl(const QString& server, const QList<TPlik>& files);
QString ChangelogUrl(const QString& server);

// The program's own file in its directory: the running executable's name unless given.
QString ProgramFilePath(const QString& programDir, const QString& programFileName);
// Whether the updater may change the program directory: the directory and the program file
// must be writable. A program installed into system directories is updated by the package
// manager instead.
bool CanUpdateProgramDir(const QString& programDir, const QString& programFileName);

enum class TInstallFailure {
    None,
    NotArchive,  // the package is no ZIP archive, or an entry lies outside the program directory
    Missing,     // a listed file is not in the package
    Mismatch,    // a file's size or SHA-256 differs from the signed list
    Unpacking,   // an entry does not unpack
    Moving,      // a file could not be put in place (the old files are back)
};

struct TInstallResult {
    bool Ok = false;
    TInstallFailure Failure = TInstallFailure::None;
    QString Entry;
    QString Error;
    // The program file was one of the installed files.
    bool ProgramReplaced = false;
};

// Unpacks the package into a folder beside the program's files, checks every listed file
// against its signed size and SHA-256, and only then renames each over the old one (the program
// file last; a new file keeps the old one's permissions). When a rename fails, the files already
// renamed get their old contents back. Entries of the package that are not listed are ignored.
TInstallResult InstallUpdatePackage(const QString& packagePath, const QList<TPlik>& files,
                                    const QString& programDir, const QString& programFileName);

// Building a list (the release tool, tests): the line of one file of the program directory,
// and the signed reply of a whole list.
QByteArray UpdateListLine(const QString& relativePath, const QByteArray& content);
QByteArray SignedUpdateList(const QList<QByteArray>& lines, const QByteArray& privatePem);

// A restart the desktop program performs once its shut-down is over and it has let go of the
// single-instance lock and the profile.
struct TRestartRequest {
    QString Program;
    QStringList Arguments;
};
void RequestRestartAfterExit(const TRestartRequest& request);
std::optional<TRestartRequest> PendingRestart();
void ClearRestartRequest();

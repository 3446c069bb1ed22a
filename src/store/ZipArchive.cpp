/*
 * Packs a directory tree into a ZIP archive and unpacks archives to disk or to memory through
 * libzip. Extraction first lists every entry, checks its name with SafeEntryPath and, when limits
 * are set, its recorded size, and only then writes. Each file entry's bytes flow from UnpackEntry
 * into a TSink chain, TLimitedSink over TFileSink or a TMemorySink alone, which keeps size limits
 * and replacing files apart from decoding. One TPasswordState per operation carries the password
 * and its retries across all entries, and every public function reports through TZipResult, whose
 * TZipFailure names the stage that failed.
 */
#include "store/ZipArchive.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "xml/AtomicFile.h"
#include "xml/Cp1250.h"

namespace {

// Used both for the entries written and for the test compression in DeflateShrinks, so the probe
// judges the level actually stored.
constexpr int kDeflateLevel = 6;  // zlib's "normal" compression
// Counts only answers from the callback; the password passed in by the caller does not use up one
// of the three.
constexpr int kMaxPasswordAnswers = 3;
// The buffer UnpackEntry reads each entry through, so memory for a file entry does not grow with
// its size.
constexpr qint64 kReadChunk = 64 * 1024;
// Files up to this size are test-deflated whole; of larger ones only this much is sampled.
constexpr qint64 kCompressProbe = 16 * 1024 * 1024;

// zip_discard frees the archive without writing pending changes, so every early return in
// ZipAddTree leaves the file on disk as it was; only zip_close commits.
struct TZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, TZipDiscard>;

// Closes an entry's stream on every path out of UnpackEntry's read loop, including a retry with
// another password.
struct TZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, TZipFileClose>;

// libzip takes UTF-8 names on Windows and the file system encoding elsewhere.
QByteArray NativePath(const QString& path) {
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// Turns a code from zip_open, which has no archive to ask, into text; the text is copied out
// before zip_error_fini releases the error.
QString ErrorText(int zipErrorCode) {
    zip_error_t error;
    zip_error_init_with_code(&error, zipErrorCode);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Failure stays None for errors that fit no category, as in ZipAddTree.
TZipResult Fail(const QString& error, TZipFailure failure = TZipFailure::None,
                const QString& entry = QString()) {
    TZipResult result;
    result.Error = error;
    result.Failure = failure;
    result.Entry = entry;
    return result;
}

TZipResult Success() {
    TZipResult result;
    result.Ok = true;
    return result;
}

bool OpenForReading(const QString& archivePath, ZipPtr& archive, QString& error) {
    // Some libzip versions take an empty file for an empty archive; for us it is a broken download.
    const QFileInfo info(archivePath);
    if (info.exists() && info.isFile() && info.size() == 0) {
        error = QStringLiteral("%1 is not a ZIP archive (empty file)").arg(archivePath);
        return false;
    }
    int code = 0;
    // Read-only, so nothing an extraction or lookup does can change the archive.
    archive.reset(zip_open(NativePath(archivePath).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        error = QStringLiteral("Cannot open archive %1: %2").arg(archivePath, ErrorText(code));
        return false;
    }
    return true;
}

QString EntryName(zip_t* archive, zip_uint64_t index) {
    // ZIP_FL_ENC_GUESS lets libzip guess the encoding of names not flagged as UTF-8 and hand them
    // over as UTF-8; a missing name becomes an empty string.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

// Exact name first, so that an archive holding both "a" and "A" still gives the one asked for.
zip_int64_t FindEntry(zip_t* archive, const QString& entryName) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    zip_int64_t caseless = -1;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = EntryName(archive, static_cast<zip_uint64_t>(i));
        if (name == entryName)
            return i;
        if (caseless < 0 && name.compare(entryName, Qt::CaseInsensitive) == 0)
            caseless = i;
    }
    // -1 when no name matches even ignoring case; among several caseless matches the first in
    // archive order wins, e.g. asking for "b" in ["B1", "B", "b"] gives 2, asking for "c" gives
    // -1.
    return caseless;
}

struct TEntryPath {
    QString relative;  // "/"-separated, no "." or ".." parts; empty for the base directory itself
    bool isDirectory = false;
};

// Where below the base directory an entry goes, or nothing when its name would leave it:
// absolute names, drive letters (any ":", which also names alternate streams on Windows), ".."
// climbing above the base. Backslashes count as separators because Windows tools write them and
// Windows would honour them.
std::optional<TEntryPath> SafeEntryPath(const QString& entryName) {
    QString name = entryName;
    name.replace(u'\\', u'/');
    // A NUL inside a name would end the path early at the system call, so the written file would
    // differ from the name checked.
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u':') || name.contains(QChar()))
        return std::nullopt;
    TEntryPath path;
    path.isDirectory = name.endsWith(u'/');
    QStringList parts;
    // Empty parts are dropped, so "a//b" and "a/b/" reduce to the parts a and b.
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (parts.isEmpty())
                return std::nullopt;
            // Example: "a/../b" ends as "b", while "../b" and "a/../../b" are refused because they
            // would leave the base.
            parts.removeLast();
            continue;
        }
        // Windows drops trailing dots and spaces, so ".. " or "..." would climb there too.
        if (std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c == u'.' || c == u' '; }))
            return std::nullopt;
        parts.append(part);
    }
    // "." alone names no file and is refused, but "./" is a directory entry for the base itself
    // and comes back with an empty relative path.
    if (parts.isEmpty() && !path.isDirectory)
        return std::nullopt;
    path.relative = parts.join(u'/');
    return path;
}

bool IsInside(const QString& canonicalPath, const QString& canonicalBase) {
    // The separator is added so that a base "/home/u" does not contain "/home/user"; a base
    // already ending in "/" (the root) is used as it is.
    return canonicalPath == canonicalBase ||
           canonicalPath.startsWith(canonicalBase.endsWith(u'/') ? canonicalBase
                                                                 : canonicalBase + u'/');
}

// The name check is lexical; this catches a symbolic link already lying below the base
// directory that points out of it.
bool ExistingPartIsInside(const QString& directory, const QString& canonicalBase) {
    QFileInfo info(directory);
    // Walks up to the nearest part that exists; a symbolic link also stops the walk even when it
    // dangles, because exists() follows the link.
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return false;
        info.setFile(parent);
    }
    const QString canonical = info.canonicalFilePath();
    // A dangling link has no canonical path and is refused, since what it would create cannot be
    // placed.
    return !canonical.isEmpty() && IsInside(canonical, canonicalBase);
}

// Receives the bytes of one entry; a failure here is a "moving into place" failure.
class TSink {
public:
    virtual ~TSink() = default;
    virtual bool Begin(QString& error) = 0;
    virtual bool Write(const char* data, qint64 size, QString& error) = 0;
    virtual bool Finish(QString& error) = 0;
    virtual void Abort() = 0;
    // A failed Write was a limit on the size, not the disk.
    virtual bool Exceeded() const { return false; }
};

// Counts what really comes out of an entry against its declared size and the limits of the
// whole extraction; passes everything else on.
class TLimitedSink : public TSink {
public:
    // total is shared by every entry of one extraction, so the limit on the whole archive counts
    // real output across entries.
    TLimitedSink(TSink& inner, const TZipLimits& limits, zip_uint64_t declaredSize, qint64& total)
        : m_inner(inner), m_limits(limits), m_declared(declaredSize), m_total(total) {}

    bool Begin(QString& error) override {
        m_written = 0;
        m_exceeded = false;
        return m_inner.Begin(error);
    }
    bool Write(const char* data, qint64 size, QString& error) override {
        // Counted before the checks, so the chunk that crosses a limit is refused and never
        // reaches the file. The recorded size is checked first, so an entry lying about its size
        // reports that rather than a limit.
        m_written += size;
        m_total += size;
        if (static_cast<zip_uint64_t>(m_written) > m_declared) {
            error = QStringLiteral("Entry is larger than its recorded size");
            m_exceeded = true;
        } else if (m_limits.maxEntryBytes > 0 && m_written > m_limits.maxEntryBytes) {
            error = QStringLiteral("Entry is larger than %1 bytes").arg(m_limits.maxEntryBytes);
            m_exceeded = true;
        } else if (m_limits.maxTotalBytes > 0 && m_total > m_limits.maxTotalBytes) {
            error =
                QStringLiteral("Archive unpacks to more than %1 bytes").arg(m_limits.maxTotalBytes);
            m_exceeded = true;
        }
        return !m_exceeded && m_inner.Write(data, size, error);
    }
    bool Finish(QString& error) override { return m_inner.Finish(error); }
    void Abort() override {
        // A retry with another password starts the entry again.
        m_total -= m_written;
        m_written = 0;
        m_inner.Abort();
    }
    bool Exceeded() const override { return m_exceeded; }

private:
    TSink& m_inner;
    const TZipLimits& m_limits;
    zip_uint64_t m_declared;
    qint64& m_total;
    qint64 m_written = 0;
    bool m_exceeded = false;
};

// Writes through QSaveFile, so a failed or interrupted entry never leaves a truncated file.
class TFileSink : public TSink {
public:
    explicit TFileSink(const QString& target) : m_target(target) {}

    // Creates the parent directories of the target, which a file entry may name before or without
    // their own directory entries.
    bool Begin(QString& error) override {
        const QString parent = QFileInfo(m_target).absolutePath();
        if (!QDir().mkpath(parent)) {
            error = QStringLiteral("Cannot create directory %1").arg(parent);
            return false;
        }
        // QSaveFile writes through a symbolic link to its target; replace the link instead.
        const QFileInfo existing(m_target);
        if (existing.isSymLink() && !QFile::remove(m_target)) {
            error = QStringLiteral("Cannot replace symbolic link %1").arg(m_target);
            return false;
        }
        // A new QSaveFile on each Begin, so a retry with another password starts from a fresh
        // temporary file.
        m_file = std::make_unique<QSaveFile>(m_target);
        if (!m_file->open(QIODevice::WriteOnly)) {
            error = QStringLiteral("Cannot write %1: %2").arg(m_target, m_file->errorString());
            m_file.reset();
            return false;
        }
        return true;
    }

    bool Write(const char* data, qint64 size, QString& error) override {
        // A short write counts as failure, not just an error return.
        if (m_file->write(data, size) == size)
            return true;
        error = QStringLiteral("Cannot write %1: %2").arg(m_target, m_file->errorString());
        return false;
    }

    bool Finish(QString& error) override {
        // commit() does not look at a write error that only the final flush of its buffer meets
        // (a full disk); it would put the cut file in place.
        if (!m_file->flush() || m_file->error() != QFileDevice::NoError) {
            error = QStringLiteral("Cannot write %1: %2").arg(m_target, m_file->errorString());
            Abort();
            return false;
        }
        // commit moves the temporary file over the target only now, so a failed entry leaves any
        // older file of that name untouched.
        const bool committed = m_file->commit();
        if (!committed)
            error = QStringLiteral("Cannot write %1: %2").arg(m_target, m_file->errorString());
        m_file.reset();
        return committed;
    }

    void Abort() override {
        if (m_file)
            m_file->cancelWriting();
        m_file.reset();  // discards the temporary file
    }

private:
    QString m_target;
    std::unique_ptr<QSaveFile> m_file;
};

class TMemorySink : public TSink {
public:
    // Without a declared size there is no bound on what the entry may grow to.
    TMemorySink(QByteArray& out, std::optional<zip_uint64_t> declaredSize)
        : m_out(out), m_declaredSize(declaredSize) {}

    bool Begin(QString&) override {
        m_out.clear();
        if (m_declaredSize)
            m_out.reserve(static_cast<qsizetype>(std::min<zip_uint64_t>(*m_declaredSize, 1 << 26)));
        return true;
    }

    bool Write(const char* data, qint64 size, QString& error) override {
        // Guards memory against an entry that inflates beyond what its header claims.
        if (m_declaredSize && static_cast<zip_uint64_t>(m_out.size() + size) > *m_declaredSize) {
            error = QStringLiteral("Entry is larger than its recorded size");
            m_exceeded = true;
            return false;
        }
        m_out.append(data, static_cast<qsizetype>(size));
        return true;
    }

    bool Finish(QString&) override { return true; }
    // Clearing leaves the caller's buffer empty after a failure and empty at the start of a retry.
    void Abort() override { m_out.clear(); }
    bool Exceeded() const override { return m_exceeded; }

private:
    QByteArray& m_out;
    std::optional<zip_uint64_t> m_declaredSize;
    bool m_exceeded = false;
};

// The password of one operation: the one given first, then at most three answers in all from
// the callback, shared by every entry.
class TPasswordState {
public:
    TPasswordState(const QString& password, const TZipPasswordCallback& ask)
        : m_bytes(Cp1250::Encode(password)), m_ask(ask) {}

    bool HasPassword() const { return !m_bytes.isEmpty(); }
    const char* Bytes() const { return m_bytes.constData(); }

    // Example with a wrong password and a callback: three answers are tried, and the fourth call
    // fails with "Wrong password". Once the callback declines or gives an empty text, every later
    // call in the same operation fails at once, so the user is not asked again for each entry.
    bool AskAgain(QString& error) {
        const bool hadPassword = HasPassword();
        if (!m_ask || m_given_up || m_answers >= kMaxPasswordAnswers) {
            error = hadPassword
                        ? QStringLiteral("Wrong password")
                        : QStringLiteral("The entry is encrypted and no password was given");
            return false;
        }
        ++m_answers;
        QString answer;
        if (!m_ask(answer) || answer.isEmpty()) {
            m_given_up = true;
            error = QStringLiteral("No password was given");
            return false;
        }
        // The answer replaces the previous password for all later entries too.
        m_bytes = Cp1250::Encode(answer);
        return true;
    }

private:
    QByteArray m_bytes;
    const TZipPasswordCallback& m_ask;
    int m_answers = 0;
    bool m_given_up = false;
};

// FailureOf maps each status to the TZipFailure reported to callers.
enum class TUnpackStatus { Ok, Unpacking, Moving, Password, TooLarge };

struct TUnpackOutcome {
    TUnpackStatus status = TUnpackStatus::Ok;
    QString error;
};

// Data errors of an encrypted entry are what a wrong password looks like when it slipped past
// the one-byte check in the encryption header.
bool IsDataError(int zipErrorCode) {
    return zipErrorCode == ZIP_ER_CRC || zipErrorCode == ZIP_ER_ZLIB ||
           zipErrorCode == ZIP_ER_COMPRESSED_DATA;
}

// Unpacks one entry into sink, reopening it from the start whenever the password is found wrong,
// and reports which stage failed.
TUnpackOutcome UnpackEntry(zip_t* archive, zip_uint64_t index, TPasswordState& password,
                           TSink& sink) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        return {TUnpackStatus::Unpacking, QString::fromUtf8(zip_strerror(archive))};
    const bool encrypted =
        (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    QString error;
    // With no password yet, the user is asked before the first attempt rather than after a
    // failure.
    if (encrypted && !password.HasPassword() && !password.AskAgain(error))
        return {TUnpackStatus::Password, error};

    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    for (;;) {
        // Clears the archive's error, so the code read after a failed open belongs to this open.
        zip_error_clear(archive);
        ZipFilePtr file(
            zip_fopen_index_encrypted(archive, index, 0, encrypted ? password.Bytes() : nullptr));
        if (!file) {
            const int code = zip_error_code_zip(zip_get_error(archive));
            // A password refused on opening is replaced and the entry opened again; nothing has
            // reached the sink yet.
            if (encrypted && (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)) {
                if (!password.AskAgain(error))
                    return {TUnpackStatus::Password, error};
                continue;
            }
            return {TUnpackStatus::Unpacking, QString::fromUtf8(zip_strerror(archive))};
        }
        // Begin is called on every attempt, so each retry starts an empty target.
        if (!sink.Begin(error))
            return {TUnpackStatus::Moving, error};
        bool retry = false;
        for (;;) {
            const zip_int64_t read =
                zip_fread(file.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
            if (read == 0)
                break;
            if (read < 0) {
                const int code = zip_error_code_zip(zip_file_get_error(file.get()));
                const QString text = QString::fromUtf8(zip_file_strerror(file.get()));
                // The sink is aborted before both retrying and failing, so a half-written entry
                // never stays and a TLimitedSink forgets its count.
                sink.Abort();
                // Example: a wrong password can pass the one-byte header check and then produce a
                // CRC error here; the user is asked again and the entry is read from the start.
                if (encrypted && IsDataError(code)) {
                    if (!password.AskAgain(error))
                        return {TUnpackStatus::Password,
                                error + QStringLiteral(" (") + text + QStringLiteral(")")};
                    retry = true;
                    break;
                }
                return {TUnpackStatus::Unpacking, text};
            }
            if (!sink.Write(buffer.constData(), read, error)) {
                // Asked before Abort, which a sink may use to reset its state.
                const bool exceeded = sink.Exceeded();
                sink.Abort();
                return {exceeded ? TUnpackStatus::TooLarge : TUnpackStatus::Moving, error};
            }
        }
        if (retry)
            continue;
        // Finish runs only after the whole entry has been read without error.
        if (!sink.Finish(error))
            return {TUnpackStatus::Moving, error};
        return {};
    }
}

// StopAtFirstFailure refuses or stops on the first bad entry; ReportAndGoOn collects failures and
// carries on with the next entry.
enum class TExtractMode { StopAtFirstFailure, ReportAndGoOn };

TZipFailure FailureOf(TUnpackStatus status) {
    switch (status) {
        case TUnpackStatus::Ok:
            return TZipFailure::None;
        case TUnpackStatus::Unpacking:
            return TZipFailure::Damaged;
        case TUnpackStatus::Moving:
            return TZipFailure::Writing;
        case TUnpackStatus::Password:
            return TZipFailure::Password;
        case TUnpackStatus::TooLarge:
            return TZipFailure::TooLarge;
    }
    // Reached only for a value outside the enumerators.
    return TZipFailure::Damaged;
}

// Extracts every entry except excluded below baseDir in two passes: the first lists entries,
// checks names and recorded sizes without writing anything, the second creates directories and
// files.
TZipResult Extract(const QString& archivePath, const QString& baseDir, const QString& excluded,
                   TExtractMode mode, const TZipItemFailureCallback& itemFailure,
                   const QString& password, const TZipPasswordCallback& needPassword,
                   const TZipLimits& limits = {}) {
    ZipPtr archive;
    QString error;
    if (!OpenForReading(archivePath, archive, error))
        return Fail(error, TZipFailure::NotArchive);
    // Without any limit the recorded sizes are not read and the file sink is used directly.
    const bool limited = limits.maxTotalBytes > 0 || limits.maxEntryBytes > 0;

    struct TEntry {
        zip_uint64_t index;
        QString name;
        std::optional<TEntryPath> path;
        zip_uint64_t declaredSize = 0;
    };
    QList<TEntry> entries;
    zip_uint64_t declaredTotal = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        TEntry entry{index, EntryName(archive.get(), index), std::nullopt, 0};
        // The excluded entry, matched ignoring case, is skipped entirely: its name is not checked
        // and its size does not count toward the limits.
        if (!excluded.isEmpty() && entry.name.compare(excluded, Qt::CaseInsensitive) == 0)
            continue;
        entry.path = SafeEntryPath(entry.name);
        // A hostile archive is refused as a whole before any of it is written.
        if (!entry.path && mode == TExtractMode::StopAtFirstFailure)
            return Fail(QStringLiteral("Entry \"%1\" would be extracted outside %2")
                            .arg(entry.name, baseDir),
                        TZipFailure::OutsideBase, entry.name);
        if (limited) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(archive.get(), index, 0, &stat) != 0 ||
                !(stat.valid & ZIP_STAT_SIZE)) {
                return Fail(QStringLiteral("%1: %2").arg(
                                entry.name, QString::fromUtf8(zip_strerror(archive.get()))),
                            TZipFailure::Damaged, entry.name);
            }
            // Recorded sizes are added up before anything is written, so an archive declaring too
            // much is refused without writing a byte; TLimitedSink later checks what really comes
            // out.
            entry.declaredSize = stat.size;
            declaredTotal += stat.size;
            if (limits.maxEntryBytes > 0 &&
                stat.size > static_cast<zip_uint64_t>(limits.maxEntryBytes)) {
                return Fail(QStringLiteral("%1: entry unpacks to %2 bytes, more than %3")
                                .arg(entry.name)
                                .arg(stat.size)
                                .arg(limits.maxEntryBytes),
                            TZipFailure::TooLarge, entry.name);
            }
            // Checked on every step, so that the sum cannot wrap around.
            if (limits.maxTotalBytes > 0 &&
                declaredTotal > static_cast<zip_uint64_t>(limits.maxTotalBytes)) {
                return Fail(QStringLiteral("Archive unpacks to more than %1 bytes")
                                .arg(limits.maxTotalBytes),
                            TZipFailure::TooLarge);
            }
        }
        entries.append(entry);
    }

    // Created only after the first pass, so a refused archive leaves no base directory behind.
    if (!QDir().mkpath(baseDir))
        return Fail(QStringLiteral("Cannot create directory %1").arg(baseDir),
                    TZipFailure::Writing);
    // Canonical because ExistingPartIsInside compares canonical paths; it comes after mkpath
    // because a path that does not exist has no canonical form.
    const QString canonicalBase = QFileInfo(baseDir).canonicalFilePath();
    const QDir base(canonicalBase);

    TPasswordState passwordState(password, needPassword);
    TZipResult result = Success();
    qint64 unpackedTotal = 0;
    // In StopAtFirstFailure the failure replaces the result and the loop returns after this entry;
    // otherwise it is counted, appended to the error text and passed to the callback.
    auto entryFailed = [&](const TEntry& entry, TZipItemFailure kind, const QString& text,
                           TZipFailure failure) {
        const QString line = QStringLiteral("%1: %2").arg(entry.name, text);
        if (mode == TExtractMode::StopAtFirstFailure) {
            result = Fail(line, failure, entry.name);
            return;
        }
        ++result.FailedEntries;
        result.Ok = false;
        // Example: two failed entries give "a.txt: Wrong password\nb/c: Cannot write …" as the
        // error text.
        result.Error = result.Error.isEmpty() ? line : result.Error + u'\n' + line;
        // The callback hears only Moving or Unpacking: password, size and outside-base failures
        // are all reported as Unpacking.
        if (itemFailure)
            itemFailure(entry.name, kind);
    };

    for (const TEntry& entry : std::as_const(entries)) {
        if (!entry.path) {
            entryFailed(entry, TZipItemFailure::Unpacking,
                        QStringLiteral("would be extracted outside %1").arg(baseDir),
                        TZipFailure::OutsideBase);
            continue;
        }
        const QString target = base.filePath(entry.path->relative);
        // A directory entry checks itself; a file entry checks the directory it goes into.
        const QString directory =
            entry.path->isDirectory ? target : QFileInfo(target).absolutePath();
        if (!ExistingPartIsInside(directory, canonicalBase)) {
            entryFailed(entry, TZipItemFailure::Unpacking,
                        QStringLiteral("would be extracted outside %1 through a symbolic link")
                            .arg(baseDir),
                        TZipFailure::OutsideBase);
        } else if (entry.path->isDirectory) {
            if (!QDir().mkpath(target))
                entryFailed(entry, TZipItemFailure::Moving,
                            QStringLiteral("Cannot create directory %1").arg(target),
                            TZipFailure::Writing);
        } else {
            // Built per entry, so the limited sink's count for this entry starts at zero while the
            // shared total carries on.
            TFileSink fileSink(target);
            TLimitedSink limitedSink(fileSink, limits, entry.declaredSize, unpackedTotal);
            TSink& sink = limited ? static_cast<TSink&>(limitedSink) : fileSink;
            const TUnpackOutcome outcome =
                UnpackEntry(archive.get(), entry.index, passwordState, sink);
            if (outcome.status != TUnpackStatus::Ok)
                entryFailed(entry,
                            outcome.status == TUnpackStatus::Moving ? TZipItemFailure::Moving
                                                                    : TZipItemFailure::Unpacking,
                            outcome.error, FailureOf(outcome.status));
        }
        // In ReportAndGoOn result.Ok also turns false, but the loop continues.
        if (mode == TExtractMode::StopAtFirstFailure && !result.Ok)
            return result;
    }
    return result;
}

// Deflate is kept only when it actually shrinks the file; otherwise the entry is stored.
bool DeflateShrinks(const QString& filePath, QString& error) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString());
        return false;
    }
    // At most 16 MiB is read, so a large file costs one bounded compression and not a full pass.
    const QByteArray probe = file.read(kCompressProbe);
    // An empty file is stored; error stays empty, so the caller does not treat this as a read
    // failure.
    if (probe.isEmpty())
        return false;
    // qCompress adds a 4-byte length and the 6 bytes of zlib framing around the deflate data.
    const qsizetype deflated = qCompress(probe, kDeflateLevel).size() - 10;
    // Example: a 1000-byte probe whose qCompress result is 610 bytes has 600 bytes of deflate
    // data, fewer than 1000, so the file is deflated.
    return deflated < probe.size();
}

// An archive without entries; libzip would rather write no file at all.
bool WriteEmptyArchive(const QString& archivePath, QString& error) {
    QByteArray endRecord(22, '\0');
    // Only the signature is set; every other byte of the record stays zero.
    endRecord.replace(0, 4, QByteArrayLiteral("PK\x05\x06"));
    QString reason;
    // reason carries the cause of a failed write into the error text.
    if (!WriteFileAtomically(archivePath, endRecord, &reason)) {
        error = QStringLiteral("Cannot write %1: %2").arg(archivePath, reason);
        return false;
    }
    return true;
}

}  // namespace

// Adds every regular file below baseDir to the archive at archivePath, each stored or deflated as
// DeflateShrinks decides, and encrypted with traditional PKWARE encryption when a password is
// given.
TZipResult ZipAddTree(const QString& archivePath, const QString& baseDir, const QString& password) {
    const QFileInfo baseInfo(baseDir);
    if (!baseInfo.isDir())
        return Fail(QStringLiteral("%1 is not a directory").arg(baseDir));
    // Encoded in CP1250 as TPasswordState does, so an archive made here opens with the same text
    // on extraction.
    const QByteArray passwordBytes = Cp1250::Encode(password);
    // libzip takes the password as a C string.
    if (passwordBytes.contains('\0'))
        return Fail(QStringLiteral("The password holds a NUL character"));

    // The archive may lie inside the tree it is made of; it must not swallow itself.
    const QString archiveCanonical = QFileInfo(archivePath).canonicalFilePath();
    const QDir base(baseInfo.absoluteFilePath());
    QStringList files;
    // Hidden and system files are included; directories themselves are not listed, so an empty
    // directory does not appear in the archive.
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isFile())  // sockets, pipes, devices and broken links
            continue;
        if (!archiveCanonical.isEmpty() && info.canonicalFilePath() == archiveCanonical)
            continue;
        // QDir gives "/"-separated relative paths, which become the entry names.
        files.append(base.relativeFilePath(info.absoluteFilePath()));
    }
    // Sorted, so the entry order does not depend on the order in which the file system lists
    // files.
    files.sort();

    int code = 0;
    // ZIP_CREATE opens an existing archive or starts a new one; with ZIP_FL_OVERWRITE below, an
    // entry of the same name is replaced.
    ZipPtr archive(zip_open(NativePath(archivePath).constData(), ZIP_CREATE, &code));
    if (!archive)
        return Fail(QStringLiteral("Cannot open archive %1: %2").arg(archivePath, ErrorText(code)));

    for (const QString& relative : std::as_const(files)) {
        const QString filePath = base.filePath(relative);
        QString error;
        const bool deflate = DeflateShrinks(filePath, error);
        // Only an unreadable file sets the error; a file that does not shrink just returns false.
        if (!error.isEmpty())
            return Fail(error);
        zip_error_t sourceError;
        zip_error_init(&sourceError);
        zip_source_t* source =
            zip_source_file_create(NativePath(filePath).constData(), 0, -1, &sourceError);
        if (!source) {
            error = QStringLiteral("Cannot read %1: %2")
                        .arg(filePath, QString::fromUtf8(zip_error_strerror(&sourceError)));
            zip_error_fini(&sourceError);
            return Fail(error);
        }
        zip_error_fini(&sourceError);
        const zip_int64_t index = zip_file_add(archive.get(), relative.toUtf8().constData(), source,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add did not take stays the caller's to free.
            zip_source_free(source);
            return Fail(QStringLiteral("Cannot add %1: %2")
                            .arg(relative, QString::fromUtf8(zip_strerror(archive.get()))));
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), entry, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     deflate ? kDeflateLevel : 0) != 0 ||
            (!passwordBytes.isEmpty() &&
             zip_file_set_encryption(archive.get(), entry, ZIP_EM_TRAD_PKWARE,
                                     passwordBytes.constData()) != 0)) {
            return Fail(QStringLiteral("Cannot add %1: %2")
                            .arg(relative, QString::fromUtf8(zip_strerror(archive.get()))));
        }
    }

    // Counts the entries the archive will hold, including any it already had.
    if (zip_get_num_entries(archive.get(), 0) == 0) {
        // The archive is discarded first, so libzip does nothing at archivePath before the empty
        // archive is written there.
        archive.reset();
        QString error;
        if (!WriteEmptyArchive(archivePath, error))
            return Fail(error);
        return Success();
    }
    // libzip writes a temporary file beside the archive and renames it only on success.
    if (zip_close(archive.get()) != 0)
        return Fail(QStringLiteral("Cannot write archive %1: %2")
                        .arg(archivePath, QString::fromUtf8(zip_strerror(archive.get()))));
    // zip_close has already freed the archive on success; release keeps ZipPtr from discarding it
    // again. On failure the archive is still open and ZipPtr discards it.
    archive.release();
    return Success();
}

TZipResult ZipExtractAll(const QString& archivePath, const QString& baseDir,
                         const QString& password, const TZipPasswordCallback& needPassword,
                         const TZipLimits& limits) {
    // No per-entry callback: the first failure ends extraction and is the whole result.
    return Extract(archivePath, baseDir, QString(), TExtractMode::StopAtFirstFailure, {}, password,
                   needPassword, limits);
}

TZipResult ZipExtractAllExcept(const QString& archivePath, const QString& baseDir,
                               const QString& excludedEntry,
                               const TZipItemFailureCallback& itemFailure, const QString& password,
                               const TZipPasswordCallback& needPassword) {
    // No limits are passed, so this extraction uses the default TZipLimits.
    return Extract(archivePath, baseDir, excludedEntry, TExtractMode::ReportAndGoOn, itemFailure,
                   password, needPassword);
}

// -1 both when the archive cannot be opened and when no entry matches.
int ZipFindEntry(const QString& archivePath, const QString& entryName) {
    ZipPtr archive;
    QString error;
    if (!OpenForReading(archivePath, archive, error))
        return -1;
    const zip_int64_t index = FindEntry(archive.get(), entryName);
    // An index too large for an int is reported as -1 rather than cut short; a not-found -1 passes
    // through unchanged.
    return index <= std::numeric_limits<int>::max() ? static_cast<int>(index) : -1;
}

TZipResult ZipExtractToMemory(const QString& archivePath, const QString& entryName, QByteArray& out,
                              const QString& password, const TZipPasswordCallback& needPassword) {
    // Cleared first, so every failure return leaves out empty.
    out.clear();
    ZipPtr archive;
    QString error;
    if (!OpenForReading(archivePath, archive, error))
        return Fail(error, TZipFailure::NotArchive);
    const zip_int64_t index = FindEntry(archive.get(), entryName);
    if (index < 0)
        return Fail(QStringLiteral("%1 holds no entry %2").arg(archivePath, entryName));
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::optional<zip_uint64_t> declaredSize;
    // When the size cannot be read, the memory sink runs without a bound.
    if (zip_stat_index(archive.get(), entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        declaredSize = stat.size;
    TPasswordState passwordState(password, needPassword);
    TMemorySink sink(out, declaredSize);
    const TUnpackOutcome outcome = UnpackEntry(archive.get(), entry, passwordState, sink);
    if (outcome.status != TUnpackStatus::Ok)
        return Fail(QStringLiteral("%1: %2").arg(entryName, outcome.error),
                    FailureOf(outcome.status), entryName);
    return Success();
}

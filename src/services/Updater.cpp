/*
 * Handles program updates. ParseUpdateList accepts a file list only when its last line is a vendor
 * signature over everything before it and every listed path stays below the program directory;
 * FilesToFetch keeps the files whose MD5 differs from the copy on disk, and UpdatePackageUrl asks
 * for those. InstallUpdatePackage unpacks the fetched zip into a staging directory, checks each
 * file's size and SHA-256, and only then moves them in with backups and rollback. UpdateListLine
 * and SignedUpdateList write lists in the format the parser reads, and a process-wide slot holds a
 * restart request for after exit.
 */
#include "services/Updater.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/Version.h"
#include "services/VendorSignature.h"
#include "store/ZipArchive.h"
#include "xml/Cp1250.h"

namespace {

QList<QByteArray> SplitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    // CR, LF and CR LF each end a line; empty lines inside are kept and a final break adds none:
    // "a\r\n\r\nb" gives "a", "", "b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QList<QByteArray> SplitNonEmpty(const QByteArray& line, char separator) {
    QList<QByteArray> pieces = line.split(separator);
    // Empty pieces go, so "a||b" yields two pieces and a field left empty shifts the later ones
    // left.
    pieces.removeIf([](const QByteArray& piece) { return piece.isEmpty(); });
    return pieces;
}

bool IsHex(const QByteArray& text, qsizetype length) {
    // The exact length is required as well as hex digits, in either letter case.
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Splits off the last line, which must be the signature line: the signed bytes are everything
// before it. False when the reply does not end in one.
bool SplitSignature(const QByteArray& reply, QByteArray* signedPart, QByteArray* signatureLine) {
    // Trailing line breaks are skipped first, so the signature line may or may not end in one.
    qsizetype end = reply.size();
    while (end > 0 && (reply[end - 1] == '\r' || reply[end - 1] == '\n'))
        --end;
    qsizetype start = end;
    while (start > 0 && reply[start - 1] != '\r' && reply[start - 1] != '\n')
        --start;
    const QByteArray line = reply.mid(start, end - start);
    // start 0 means the signature line is the whole reply and nothing was signed. The signed part
    // keeps the break before the signature line, matching SignedUpdateList, which signs a body
    // ending in CR LF.
    if (start == 0 || !line.startsWith("SIG|"))
        return false;
    *signedPart = reply.left(start);
    *signatureLine = line;
    return true;
}

QString Sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool FileSha256(const QString& path, QByteArray* digest, qint64* size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file through the open device; a read error fails the call.
    if (!hash.addData(&file))
        return false;
    *digest = hash.result();
    *size = file.size();
    return true;
}

std::filesystem::path FsPath(const QString& path) {
    // Goes through QFile::encodeName so std::filesystem sees the same local file-name bytes Qt
    // uses.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::optional<TRestartRequest>& RestartSlot() {
    // Function-local static: one restart slot per process, created on first use.
    static std::optional<TRestartRequest> request;
    return request;
}

}  // namespace

QString ListedPathBelowProgramDir(const QString& nazwa) {
    const QString prefix = QStringLiteral(".\\");
    // Only names starting ".\" are accepted, and the rest is split at backslashes: ".\lang\pl.txt"
    // gives "lang/pl.txt", while ".\..\x", ".\a\\b" (an empty piece) or a piece holding ':' or '/'
    // give empty, meaning refused.
    if (!nazwa.startsWith(prefix))
        return {};
    const QStringList parts = nazwa.mid(prefix.size()).split(u'\\');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u'/') ||
            part.contains(u':') ||
            std::any_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x20; })) {
            return {};
        }
    }
    return parts.join(u'/');
}

TUpdateList ParseUpdateList(const QByteArray& reply, const QString& vendorKeyBase64,
                            const QString& programDir) {
    TUpdateList result;
    const QList<QByteArray> all = SplitLines(reply);
    // A reply that is not a list returns before any key check, without setting Status.
    if (all.size() < 2 || all.front() != "LIST-OK")
        return result;
    if (vendorKeyBase64.trimmed().isEmpty()) {
        result.Status = TUpdateListStatus::NoKey;
        return result;
    }
    const QByteArray key = DecodeVendorKey(vendorKeyBase64);
    if (key.isEmpty()) {
        result.Status = TUpdateListStatus::BadKey;
        return result;
    }
    QByteArray signedPart;
    QByteArray signatureLine;
    if (!SplitSignature(reply, &signedPart, &signatureLine)) {
        result.Status = TUpdateListStatus::Unsigned;
        return result;
    }
    // Skips the four characters "SIG|"; any base64 error fails decoding and counts as a bad
    // signature.
    const auto signature = QByteArray::fromBase64Encoding(signatureLine.mid(4),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || !VerifyVendorSignature(key, signedPart, signature.decoded)) {
        result.Status = TUpdateListStatus::BadSignature;
        return result;
    }

    const QList<QByteArray> lines = SplitLines(signedPart);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> pieces = SplitNonEmpty(lines[i], '|');
        // Malformed lines (fewer than four fields, a size that is not a non-negative number, a
        // SHA-256 that is not 64 hex digits) are skipped silently, whereas one unsafe path refuses
        // the whole list.
        if (pieces.size() < 4)
            continue;
        bool sizeOk = false;
        const qint32 size = pieces[1].toInt(&sizeOk);
        if (!sizeOk || size < 0 || !IsHex(pieces[2], 64))
            continue;
        TPlik plik;
        plik.Nazwa = Cp1250::Decode(pieces[0]);
        plik.Relative = ListedPathBelowProgramDir(plik.Nazwa);
        if (plik.Relative.isEmpty()) {
            result.Status = TUpdateListStatus::OutsideProgramDir;
            result.Entry = plik.Nazwa;
            // Files already collected are dropped, so a refused list hands the caller no files.
            result.Files.clear();
            return result;
        }
        plik.Sciezka = QDir(programDir).filePath(plik.Relative);
        plik.Rozmiar = size;
        plik.Sha256 = QByteArray::fromHex(pieces[2]);
        // Kept as written; FilesToFetch compares it exactly with FileMd5's lowercase hex.
        plik.Suma = QString::fromLatin1(pieces[3]);
        result.Files << plik;
    }
    result.Status = TUpdateListStatus::Ok;
    return result;
}

QString UpdateListRefusal(const TUpdateList& list) {
    switch (list.Status) {
        case TUpdateListStatus::Ok:
            return {};
        case TUpdateListStatus::NotList:
            return QStringLiteral("Serwer nie przysłał listy plików.");
        case TUpdateListStatus::NoKey:
            return QStringLiteral(
                "Nie ustawiono klucza producenta (KluczProducenta): żadnej aktualizacji nie można "
                "zainstalować.");
        case TUpdateListStatus::BadKey:
            return QStringLiteral(
                "Ustawienie KluczProducenta nie jest kluczem (oczekiwany base64 32 bajtów): żadnej "
                "aktualizacji nie można zainstalować.");
        case TUpdateListStatus::Unsigned:
            return QStringLiteral(
                "Lista plików nie jest podpisana przez producenta - aktualizacja odrzucona.");
        case TUpdateListStatus::BadSignature:
            return QStringLiteral(
                "Podpis listy plików jest nieważny (lista zmieniona albo podpisana innym kluczem) "
                "- "
                "aktualizacja odrzucona.");
        case TUpdateListStatus::OutsideProgramDir:
            return QStringLiteral(
                       "Lista wskazuje plik poza katalogiem programu (%1) - aktualizacja "
                       "odrzucona.")
                .arg(list.Entry);
    }
    return {};
}

QString FileMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    // Empty when the file cannot be read, which FilesToFetch treats as a mismatch.
    return QString::fromLatin1(hash.result().toHex()).toLower();
}

QList<TPlik> FilesToFetch(const QList<TPlik>& listed) {
    QList<TPlik> wanted;
    for (const TPlik& plik : listed) {
        const QFileInfo info(plik.Sciezka);
        // A file is skipped only when it exists as a regular file and its MD5 matches; missing,
        // unreadable or different files are fetched.
        if (info.exists() && info.isFile()) {
            const QString md5 = FileMd5(plik.Sciezka);
            if (!md5.isEmpty() && md5 == plik.Suma)
                continue;
        }
        wanted << plik;
    }
    return wanted;
}

qint64 KilobytesRounded(qint64 bytes) {
    const qint64 whole = bytes / 1024;
    const qint64 rest = bytes % 1024;
    // Rounds half to even: 1536 bytes is 1 whole and 512 over with 1 odd, so 2; 2560 bytes is 2
    // and 512 over with 2 even, so 2; 1537 gives 2.
    if (rest > 512 || (rest == 512 && whole % 2 == 1))
        return whole + 1;
    return whole;
}

QString UpdateListUrl(const QString& server) {
    return QStringLiteral("http://%1/kurinos/update.php?wersja=%2&op=list&uid=")
        .arg(server, ProgramVersionNumber());
}

QString UpdatePackageUrl(const QString& server, const QList<TPlik>& files) {
    QStringList names;
    for (const TPlik& plik : files)
        names << plik.Nazwa;
    return QStringLiteral("http://%1/kurinos/update.php?wersja=%2&op=get&uid=&pliki=%3")
        .arg(server, ProgramVersionNumber(), UrlEncodeAll(names.join(u'|')));
}

QString ChangelogUrl(const QString& server) {
    return QStringLiteral("http://%1/kurinos/?id=changelog").arg(server);
}

QString ProgramFilePath(const QString& programDir, const QString& programFileName) {
    // An empty name falls back to the running executable's file name.
    const QString name = programFileName.isEmpty()
                             ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                             : programFileName;
    return QDir(programDir).filePath(name);
}

bool CanUpdateProgramDir(const QString& programDir, const QString& programFileName) {
    const QFileInfo dir(programDir);
    const QFileInfo program(ProgramFilePath(programDir, programFileName));
    // A missing program file is allowed; an existing one must be writable too.
    return dir.isDir() && dir.isWritable() && (!program.exists() || program.isWritable());
}

TInstallResult InstallUpdatePackage(const QString& packagePath, const QList<TPlik>& files,
                                    const QString& programDir, const QString& programFileName) {
    TInstallResult result;
    const QString programName = QFileInfo(ProgramFilePath(programDir, programFileName)).fileName();
    // Staging inside the program directory keeps each rename on one file system; QTemporaryDir
    // removes the folder, backups included, when the function returns.
    QTemporaryDir staging(QDir(programDir).filePath(QStringLiteral(".kurinos-update-XXXXXX")));
    if (!staging.isValid()) {
        result.Failure = TInstallFailure::Moving;
        result.Error = staging.errorString();
        return result;
    }

    // Unpacking can never write more than the listed files and a little slack for entries that
    // are not listed (and are ignored).
    qint64 listedBytes = 0;
    for (const TPlik& plik : files)
        listedBytes += plik.Rozmiar;
    TZipLimits limits;
    // Example: listed files of 3,000,000 bytes allow 3,000,000 + 1,048,576 = 4,048,576 unpacked
    // bytes; going over is reported as a mismatch.
    limits.maxTotalBytes = listedBytes + 1024 * 1024;
    const QString unpackDir = staging.filePath(QStringLiteral("new"));
    QDir().mkpath(unpackDir);
    const TZipResult unpacked = ZipExtractAll(packagePath, unpackDir, QString(), {}, limits);
    if (!unpacked.Ok) {
        result.Entry = unpacked.Entry;
        result.Error = unpacked.Error;
        // An archive that is not one or has entries escaping the base becomes NotArchive, an
        // over-size package Mismatch, anything else Unpacking.
        switch (unpacked.Failure) {
            case TZipFailure::NotArchive:
            case TZipFailure::OutsideBase:
                result.Failure = TInstallFailure::NotArchive;
                break;
            case TZipFailure::TooLarge:
                result.Failure = TInstallFailure::Mismatch;
                break;
            default:
                result.Failure = TInstallFailure::Unpacking;
                break;
        }
        return result;
    }

    // Every file is checked before any of them is put in place.
    for (const TPlik& plik : files) {
        const QString staged = QDir(unpackDir).filePath(plik.Relative);
        const QFileInfo info(staged);
        // Symbolic links and directories in the package count as missing, so only regular unpacked
        // files are moved in.
        if (!info.exists() || info.isSymLink() || !info.isFile()) {
            result.Failure = TInstallFailure::Missing;
            result.Entry = plik.Nazwa;
            return result;
        }
        QByteArray digest;
        qint64 size = -1;
        // Size and SHA-256 must both equal the signed list's values; a file FileSha256 cannot read
        // counts as a mismatch too.
        if (!FileSha256(staged, &digest, &size) || size != plik.Rozmiar || digest != plik.Sha256) {
            result.Failure = TInstallFailure::Mismatch;
            result.Entry = plik.Nazwa;
            return result;
        }
    }

    // The program file goes last, so that a failure before it leaves the old program whole.
    QList<TPlik> order = files;
    // stable_partition keeps the listed order of the other files and moves the program file,
    // matched only as a top-level name, to the end.
    std::stable_partition(order.begin(), order.end(),
                          [&](const TPlik& plik) { return plik.Relative != programName; });
    struct TDone {
        QString Target;
        QString Backup;  // empty: there was no old file
    };
    QList<TDone> done;
    const QString backupDir = staging.filePath(QStringLiteral("old"));
    QDir().mkpath(backupDir);
    // Undoes finished moves newest first: a file that had no old version is deleted, otherwise its
    // backup is renamed back; errors are ignored so every step is tried.
    const auto rollBack = [&] {
        for (auto it = done.crbegin(); it != done.crend(); ++it) {
            std::error_code ignored;
            if (it->Backup.isEmpty())
                std::filesystem::remove(FsPath(it->Target), ignored);
            else
                std::filesystem::rename(FsPath(it->Backup), FsPath(it->Target), ignored);
        }
    };
    for (qsizetype i = 0; i < order.size(); ++i) {
        const TPlik& plik = order[i];
        const QString staged = QDir(unpackDir).filePath(plik.Relative);
        const QString target = QDir(programDir).filePath(plik.Relative);
        const QFileInfo old(target);
        TDone step{target, QString()};
        std::error_code error;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (old.exists() && old.isFile()) {
            QFile::setPermissions(staged, QFile::permissions(target));
            // The old file stays in place until the new one replaces it in one rename.
            step.Backup = QDir(backupDir).filePath(QString::number(i));
            // A hard link is tried first and a copy serves when it fails; only when both fail is
            // the install rolled back.
            std::filesystem::create_hard_link(FsPath(target), FsPath(step.Backup), error);
            if (error && !QFile::copy(target, step.Backup)) {
                rollBack();
                result.Failure = TInstallFailure::Moving;
                result.Entry = plik.Nazwa;
                result.Error = QString::fromStdString(error.message());
                return result;
            }
            error.clear();
        } else if (plik.Relative == programName) {
            QFile::setPermissions(staged, QFile::permissions(staged) | QFile::ExeOwner |
                                              QFile::ExeGroup | QFile::ExeOther);
        }
        std::filesystem::rename(FsPath(staged), FsPath(target), error);
        if (error) {
            rollBack();
            result.Failure = TInstallFailure::Moving;
            result.Entry = plik.Nazwa;
            result.Error = QString::fromStdString(error.message());
            return result;
        }
        // Recorded only after the move succeeded, so rollBack touches only files actually
        // replaced.
        done << step;
        if (plik.Relative == programName)
            result.ProgramReplaced = true;
    }
    result.Ok = true;
    return result;
}

QByteArray UpdateListLine(const QString& relativePath, const QByteArray& content) {
    // Writes the line ParseUpdateList reads: the path after ".\" with backslashes, byte size,
    // SHA-256 hex, MD5 hex and CR LF, so "lang/pl.txt" becomes ".\lang\pl.txt|…".
    QString nazwa = QStringLiteral(".\\") + relativePath;
    nazwa.replace(u'/', u'\\');
    const QString line =
        QStringLiteral("%1|%2|%3|%4\r\n")
            .arg(nazwa, QString::number(content.size()), Sha256Hex(content),
                 QString::fromLatin1(
                     QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    return Cp1250::Encode(line);
}

QByteArray SignedUpdateList(const QList<QByteArray>& lines, const QByteArray& privatePem) {
    // The signature covers the header and every line exactly as sent, each CR LF included, and the
    // SIG line goes last, where SplitSignature looks for it.
    QByteArray body = "LIST-OK\r\n";
    for (const QByteArray& line : lines)
        body += line;
    const QByteArray signature = SignWithVendorKey(privatePem, body);
    // Empty when signing fails, so no unsigned list is produced.
    if (signature.isEmpty())
        return {};
    return body + "SIG|" + signature.toBase64() + "\r\n";
}

void RequestRestartAfterExit(const TRestartRequest& request) {
    // Overwrites any earlier request; PendingRestart returns a copy and ClearRestartRequest
    // empties the slot.
    RestartSlot() = request;
}

std::optional<TRestartRequest> PendingRestart() {
    return RestartSlot();
}

void ClearRestartRequest() {
    RestartSlot().reset();
}

/*
 * Reads and writes the program-wide start-up record as a windows-1250 INI text, and turns a typed
 * profile-root value into a directory. ReadProfileIni starts from TProfilKonfig's defaults and
 * takes keys from the "Profile" and "Szyfrowanie" sections, matching names without regard to case.
 * It then falls back to the default profile name and resolves Katalog through ResolveKatalog.
 * WriteProfileIni writes the same keys back with CRLF line ends through WriteFileAtomically, and
 * adds the encryption section only for passphrases that differ from the built-in ones.
 */
#include "store/ProfileIni.h"

#include <QDir>
#include <QFile>

#include "xml/AtomicFile.h"
#include "xml/Cp1250.h"

namespace {

const QLatin1String kSection("Profile");
const QLatin1String kEncryptionSection("Szyfrowanie");

}  // namespace

QString WithTrailingSeparator(const QString& directory) {
    // Empty stays empty, so an unset directory never becomes "/". Example: "C:\dane" gives
    // "C:\dane/", while "C:\dane\" is returned unchanged.
    if (directory.isEmpty() || directory.endsWith(u'/') || directory.endsWith(u'\\')) {
        return directory;
    }
    return directory + u'/';
}

QString ResolveKatalog(const QString& value, const QString& programDir, const QString& appDataDir) {
    auto withoutSeparator = [](QString dir) {
        if (dir.endsWith(u'/') || dir.endsWith(u'\\'))
            dir.chop(1);
        return dir;
    };
    // ".." must be tested before ".", because it also starts with ".". Example: "..\Profile" with
    // appDataDir "C:/AppData/" gives "C:/AppData" + "\Profile". The base loses its trailing
    // separator so that the one kept by mid() is not doubled.
    if (value.startsWith(QLatin1String("..")))
        return withoutSeparator(appDataDir) + value.mid(2);
    if (value.startsWith(u'.'))
        return withoutSeparator(programDir) + value.mid(1);
    return value;
}

TProfilKonfig ReadProfileIni(const QString& path, const QString& programDir,
                             const QString& appDataDir) {
    TProfilKonfig konfig;
    QFile file(path);
    // An unreadable or missing file yields the defaults untouched.
    if (!file.open(QIODevice::ReadOnly))
        return konfig;
    const QString text = Cp1250::Decode(file.readAll());

    QString section;
    bool seenLast = false;
    // Splitting on '\n' and trimming also removes the '\r' of CRLF line ends. When a key repeats,
    // the later one wins.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // Keys before any header, or under another section, end up in neither branch below and are
        // ignored.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The value is everything after the first '=', so a value may itself contain '='.
        const QString value = line.mid(eq + 1).trimmed();
        auto is = [&](const char* name) {
            return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (section.compare(kSection, Qt::CaseInsensitive) == 0) {
            if (is("OstatniProfil")) {
                konfig.OstatniProfil = value;
                seenLast = true;
            } else if (is("AutoLogin")) {
                // An empty value counts as a missing one and keeps the default.
                if (!value.isEmpty())
                    konfig.AutoLogin = value == QLatin1String("1");
            } else if (is("Katalog")) {
                konfig.Katalog = value;
            }
        } else if (section.compare(kEncryptionSection, Qt::CaseInsensitive) == 0) {
            // An empty entry keeps the built-in passphrase instead of setting an empty one.
            if (is("HasloIndeksu") && !value.isEmpty())
                konfig.IndexPassphrase = value;
            if (is("HasloPlikow") && !value.isEmpty())
                konfig.DataPassphrase = value;
        }
    }
    // A missing key and an empty one both give the default profile name.
    if (!seenLast || konfig.OstatniProfil.isEmpty()) {
        konfig.OstatniProfil = TProfilKonfig::DefaultProfileName();
    }
    // KatalogResolved stays empty whenever Katalog is, which ProfileRootFor reads as "use the
    // default root".
    konfig.KatalogResolved = konfig.Katalog.isEmpty()
                                 ? QString()
                                 : ResolveKatalog(konfig.Katalog, programDir, appDataDir);
    return konfig;
}

bool WriteProfileIni(const QString& path, const TProfilKonfig& konfig, QString* error) {
    // Katalog is written as stored, unresolved, so it is resolved again on the next read.
    QString text =
        QStringLiteral("[Profile]\r\nOstatniProfil=%1\r\nAutoLogin=%2\r\nKatalog=%3\r\n")
            .arg(konfig.OstatniProfil, konfig.AutoLogin ? QStringLiteral("1") : QStringLiteral("0"),
                 konfig.Katalog);
    // Only passphrases the user chose are written; the built-in ones need no entry.
    const bool ownIndex = konfig.IndexPassphrase != TProfilKonfig::DefaultIndexPassphrase();
    const bool ownData = konfig.DataPassphrase != TProfilKonfig::DefaultDataPassphrase();
    // When both passphrases are the built-in ones, no [Szyfrowanie] section is written at all.
    if (ownIndex || ownData) {
        text += QStringLiteral("\r\n[Szyfrowanie]\r\n");
        if (ownIndex)
            text += QStringLiteral("HasloIndeksu=%1\r\n").arg(konfig.IndexPassphrase);
        if (ownData)
            text += QStringLiteral("HasloPlikow=%1\r\n").arg(konfig.DataPassphrase);
    }
    // Creates the parent directory first, so the record can be written into a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!WriteFileAtomically(path, Cp1250::Encode(text), error))
        return false;
    // Access is limited to the owner only after a successful write, and only when the file holds a
    // passphrase the user chose.
    if (ownIndex || ownData) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

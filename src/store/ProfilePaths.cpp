/*
 * Derives every directory of the program and the open profile from the start-up record and the
 * program's location. ProfileRootFor picks the profile root by priority. ComputePaths builds the
 * remaining directories from that root, falls back to the default profile name when the requested
 * one is unusable, and creates every directory it names. IsValidProfileName is the name rule
 * shared with the profile management operations.
 */
#include "store/ProfilePaths.h"

#include <QDir>
#include <QFileInfo>

#include "store/ProfileIni.h"

QString ProfileRootFor(const TProfilKonfig& konfig, const QString& programDir,
                       const QString& appDataDir, const QString& rootOverride) {
    // The override is used as the root itself, with nothing appended. Example: "D:/p" gives
    // "D:/p/", whereas Katalog gets "profile/" added.
    if (!rootOverride.isEmpty())
        return WithTrailingSeparator(rootOverride);
    if (!konfig.KatalogResolved.isEmpty()) {
        return WithTrailingSeparator(konfig.KatalogResolved) + QStringLiteral("profile/");
    }
    if (!appDataDir.isEmpty()) {
        return WithTrailingSeparator(appDataDir) + QStringLiteral("Kurinos R2/profile/");
    }
    // programDir is appended without a separator, so it is expected to end with "/".
    return programDir + QStringLiteral("profile/");
}

TProfilePaths ComputePaths(const QString& profileName, const TProfilKonfig& konfig,
                           const QString& programDir, const QString& appDataDir,
                           const QString& profileIniPath, const QString& rootOverride) {
    TProfilePaths p;
    p.ProgramDir = programDir;
    p.AppDataDir = appDataDir;
    p.SharedDataDir = programDir + QStringLiteral("dane/");
    p.PictureDir = programDir + QStringLiteral("grafika/");
    p.ProfileRoot = ProfileRootFor(konfig, programDir, appDataDir, rootOverride);
    p.ProfileIniPath = profileIniPath;

    p.ProfileName = profileName;
    // Example: "Praca" without a folder under the root becomes the default name. The loop below
    // then creates that default profile's directories.
    if (p.ProfileName.isEmpty() || !IsValidProfileName(p.ProfileName) ||
        !QFileInfo(p.ProfileRoot + p.ProfileName).isDir()) {
        p.ProfileName = TProfilKonfig::DefaultProfileName();
    }
    p.ProfileDir = p.ProfileRoot + p.ProfileName + u'/';
    p.ProfileDataDir = p.ProfileDir + QStringLiteral("dane/");
    p.ProfileLogDir = p.ProfileDir + QStringLiteral("logi/");
    p.ConfigPath = p.ProfileDir + QStringLiteral("kurinosr2.xml");

    // The results of mkpath are not checked, so the returned paths may name directories that could
    // not be made.
    QDir dir;
    for (const QString& d : {p.SharedDataDir, p.ProfileRoot, p.ProfileDir, p.ProfileDataDir,
                             p.ProfileLogDir, p.PictureDir}) {
        dir.mkpath(d);
    }
    return p;
}

bool IsValidProfileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Rejects names with blanks at either end, for example " Praca".
    if (name.trimmed() != name)
        return false;
    for (QChar c : name) {
        if (c.unicode() < 32)
            return false;
        // These are the characters Windows file names refuse; "/" and "\" also keep a name to a
        // single directory level.
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

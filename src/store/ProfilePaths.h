#pragma once

#include <QString>

struct TProfilKonfig;

// Every directory of the running program and its open profile. Directories end with "/".
struct TProfilePaths {
    QString ProgramDir;
    QString AppDataDir;
    QString SharedDataDir;  // shipped files: bramki.xml, operatorzy.xml, ...
    QString PictureDir;
    QString ProfileRoot;
    QString ProfileName;
    QString ProfileDir;
    QString ProfileDataDir;
    QString ProfileLogDir;
    QString ConfigPath;  // kurinosr2.xml
    QString ProfileIniPath;

    QString DataFile(const QString& name) const { return ProfileDataDir + name; }
    QString SharedFile(const QString& name) const { return SharedDataDir + name; }
};

// Where the profile directories live for this start-up record. A non-empty override (the
// command line's --profile-root) wins.
QString ProfileRootFor(const TProfilKonfig& konfig, const QString& programDir,
                       const QString& appDataDir, const QString& rootOverride = QString());

// Recomputes every directory for the profile name and creates the missing ones. An empty name,
// or one without a directory under the profile root, becomes "Ogólny": a name alone never makes
// a new profile. The name actually used is in the result's ProfileName.
TProfilePaths ComputePaths(const QString& profileName, const TProfilKonfig& konfig,
                           const QString& programDir, const QString& appDataDir,
                           const QString& profileIniPath, const QString& rootOverride = QString());

// True when the text can name a profile directory: not empty, not "." or "..", and without
// path separators or characters that file systems refuse.
bool IsValidProfileName(const QString& name);

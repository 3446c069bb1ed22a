#pragma once

#include <QString>
#include <QStringList>

class TEncryptedIndex;
struct TZipResult;
struct TProfilKonfig;
struct TProfilePaths;

// Profile management as the configuration window offers it. Each operation tells the user what
// went wrong through the prompt boxes and returns whether it succeeded.

// Entries of the profile root (profiles are its sub-directories), sorted.
QStringList ListProfiles(const QString& profileRoot);

// A new profile as a copy of the current one's "dane" and "logi" files (not its configuration).
bool AddProfile(const TProfilePaths& current, const QString& name);

// Every file under the profile directory into the ZIP archive (an existing archive keeps its
// other entries); a non-empty password encrypts every entry.
bool ExportProfile(const QString& profileDir, const QString& archivePath, const QString& password);
// The window's password question before an export: the password, or empty for none.
QString AskExportPassword();

// What a profile archive may unpack to at most, in all and in one file. A profile is a few
// megabytes; the limits only stop an archive made to fill the disk.
inline constexpr qint64 kProfileImportMaxBytes = qint64(512) * 1024 * 1024;
inline constexpr qint64 kProfileImportMaxEntryBytes = qint64(256) * 1024 * 1024;

// Unpacks the archive into the profile of that name (created when missing; files of the same
// path are overwritten). The password is tried first; without one, or when it is wrong, the user
// is asked. An archive that would unpack beyond the limits above is refused. Every refusal tells
// the user why. The imported profile is not opened.
bool ImportProfile(const QString& profileRoot, const QString& archivePath, const QString& name,
                   const QString& password = QString());
// The sentence that says why an import failed.
QString ProfileImportFailureText(const TZipResult& result, const QString& archivePath);

// "Zmień (ustaw) hasło": asks twice and sets, changes or removes the profile password.
void ChangeProfilePassword(TEncryptedIndex& index, const QString& profileName);

// "Zapisz" of the profile-root group. With useDefault the user root is cleared; otherwise the
// typed path is expanded, created and stored (typed, and resolved with a trailing separator).
bool StoreProfileRoot(TProfilKonfig& konfig, bool useDefault, const QString& typedPath,
                      const QString& programDir, const QString& appDataDir);

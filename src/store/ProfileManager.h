#pragma once

#include <QString>
#include <QStringList>

class TEncryptedIndex;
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

// Unpacks the archive into the profile of that name (created when missing; files of the same
// path are overwritten). The password is tried first; without one, or when it is wrong, the user
// is asked. The imported profile is not opened.
bool ImportProfile(const QString& profileRoot, const QString& archivePath, const QString& name,
                   const QString& password = QString());

// "Zmień (ustaw) hasło": asks twice and sets, changes or removes the profile password.
void ChangeProfilePassword(TEncryptedIndex& index, const QString& profileName);

// "Zapisz" of the profile-root group. With useDefault the user root is cleared; otherwise the
// typed path is expanded, created and stored (typed, and resolved with a trailing separator).
bool StoreProfileRoot(TProfilKonfig& konfig, bool useDefault, const QString& typedPath,
                      const QString& programDir, const QString& appDataDir);

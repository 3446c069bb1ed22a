#pragma once

#include <QString>

// The program-wide start-up record kept in "profile.ini", section "Profile".
struct TProfilKonfig {
    QString OstatniProfil = DefaultProfileName();
    bool AutoLogin = true;
    // The profile root as the user typed it (always with a trailing separator), empty = default.
    QString Katalog;
    // The same resolved to an absolute directory; empty when Katalog is empty.
    QString KatalogResolved;

    // Passphrases of the encrypted files. They default to the values every installation of the
    // program has used, so existing profiles stay readable; a user may set their own.
    QString IndexPassphrase = DefaultIndexPassphrase();
    QString DataPassphrase = DefaultDataPassphrase();

    static QString DefaultProfileName() { return QStringLiteral("Ogólny"); }
    static QString DefaultIndexPassphrase() { return QStringLiteral("Tm8Qz3Lw6Rx1Vb9Kp4Hd"); }
    static QString DefaultDataPassphrase() { return QStringLiteral("Gy5Nc2Ws7J"); }
};

// A leading ".." stands for the application-data folder, a single leading "." for the program
// directory; any other value is used as it is. Both directories end with "/".
QString ResolveKatalog(const QString& value, const QString& programDir, const QString& appDataDir);

// Reads the record; a missing file or key gives its default. Katalog is resolved.
TProfilKonfig ReadProfileIni(const QString& path, const QString& programDir,
                             const QString& appDataDir);
// Writes the record as a windows-1250 INI file; false with a reason when it cannot be written.
bool WriteProfileIni(const QString& path, const TProfilKonfig& konfig, QString* error = nullptr);

// Appends "/" unless the text is empty or already ends with a separator.
QString WithTrailingSeparator(const QString& directory);

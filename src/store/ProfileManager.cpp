/*
 * Carries out the profile management offered by the configuration window: listing, creating,
 * exporting and importing profiles, changing the profile password and storing the profile root.
 * Each operation checks its input with IsValidProfileName or the path rules and does its file work
 * through QDir, QFile or the ZIP helpers. A refusal is reported through MyWarning or MyMessage
 * before false is returned. None of them opens a profile. StoreProfileRoot only changes the record
 * passed in, and its message tells the user the change applies after a restart.
 */
#include "store/ProfileManager.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "store/DataFiles.h"
#include "store/ProfileIni.h"
#include "store/ProfilePaths.h"
#include "store/Prompts.h"
#include "store/ZipArchive.h"

// Plain files in the root are listed too, not only profile directories.
QStringList ListProfiles(const QString& profileRoot) {
    // Sorted as a list box sorts: without regard to letter case.
    return QDir(profileRoot)
        .entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// The target is the root plus the bare name, for example ".../profile/" + "Praca". An empty name
// fails the first test and so gets the "already exists" message.
bool AddProfile(const TProfilePaths& current, const QString& name) {
    const QString target = current.ProfileRoot + name;
    if (name.isEmpty() || QFileInfo::exists(target)) {
        MyWarning(QStringLiteral("Profil o takiej nazwie już istnieje!"));
        return false;
    }
    // A name is a single directory under the profile root, never a path leading elsewhere.
    if (!IsValidProfileName(name) || !QDir().mkdir(target)) {
        MyWarning(QStringLiteral("Nieprawidłowa nazwa profilu!"));
        return false;
    }
    // Only the top-level files of "dane" and "logi" are copied. Their sub-directories are not, and
    // neither is the configuration file, which lies directly in the profile directory.
    for (const char* sub : {"dane", "logi"}) {
        const QString from = current.ProfileDir + QLatin1String(sub) + u'/';
        const QString to = target + u'/' + QLatin1String(sub) + u'/';
        QDir().mkpath(to);
        for (const QString& file : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
            // Copy failures of single files are passed over, as the user would expect of a copy.
            QFile::remove(to + file);
            QFile::copy(from + file, to + file);
        }
    }
    return true;
}

QString AskExportPassword() {
    // The last argument masks the typing. Cancelling returns an empty result, which like pressing
    // Enter means no password.
    const TMyInputResult answer = MyInputBox(
        QStringLiteral("Eksport profilu"),
        QStringLiteral(
            "Jeżeli chcesz zabezpieczyć wyeksportowany profil hasłem, wpisz je poniżej, w "
            "przeciwnym wypadku wciśnij Enter."),
        QString(), {}, {}, false, true);
    return answer.IsOk() ? answer.Text : QString();
}

bool ExportProfile(const QString& profileDir, const QString& archivePath, const QString& password) {
    // Every kind of ZIP failure gets the same general message here, unlike the detailed import
    // messages.
    const TZipResult result = ZipAddTree(archivePath, profileDir, password);
    if (!result.Ok) {
        MyMessage(QStringLiteral("Nie udało się wyeksportować profilu."), QStringLiteral("Błąd"));
        return false;
    }
    return true;
}

bool ImportProfile(const QString& profileRoot, const QString& archivePath, const QString& name,
                   const QString& password) {
    const QString target = profileRoot + name;
    // Recorded before mkpath, which also succeeds for an existing folder. This lets importing into
    // an existing profile merge files, while a failed import removes only a folder this call made.
    const bool existed = QFileInfo::exists(target);
    if (name.isEmpty() || !IsValidProfileName(name) || !QDir().mkpath(target)) {
        MyMessage(QStringLiteral("Podano nieprawidłową nazwę. Użyj innej."),
                  QStringLiteral("Błąd"));
        return false;
    }
    // Declines when the user cancels or leaves the answer empty.
    const TZipPasswordCallback ask = [](QString& answer) {
        const TMyInputResult result =
            MyInputBox(QStringLiteral("Importowanie profilu"),
                       QStringLiteral("Importowany profil jest zabezpieczony hasłem. Jeżeli chcesz "
                                      "kontynuować, musisz je podać:"),
                       QString(), {}, {}, false, true);
        answer = result.Text;
        return result.IsOk() && !answer.isEmpty();
    };
    TZipLimits limits;
    limits.maxTotalBytes = kProfileImportMaxBytes;
    limits.maxEntryBytes = kProfileImportMaxEntryBytes;
    // The folder is passed with a trailing "/", because target itself has none.
    const TZipResult result = ZipExtractAll(archivePath, target + u'/', password, ask, limits);
    if (!result.Ok) {
        // A profile folder made only for this import goes again; an existing one keeps its files.
        if (!existed)
            QDir(target).removeRecursively();
        MyMessage(ProfileImportFailureText(result, archivePath), QStringLiteral("Błąd"));
        return false;
    }
    return true;
}

QString ProfileImportFailureText(const TZipResult& result, const QString& archivePath) {
    const QString failed = QStringLiteral("Nie udało się zaimportować profilu. ");
    // Whole mebibytes, rounded down. Example: kProfileImportMaxBytes, 512*1024*1024, gives "512",
    // and the per-file limit gives "256".
    const auto megabytes = [](qint64 bytes) { return QString::number(bytes / (1024 * 1024)); };
    switch (result.Failure) {
        case TZipFailure::NotArchive:
            // The archive path is shown with the platform's separators, as the user picked it.
            return failed + QStringLiteral("Plik „%1” nie jest archiwum ZIP albo jest uszkodzony.")
                                .arg(QDir::toNativeSeparators(archivePath));
        case TZipFailure::Password:
            return failed + QStringLiteral(
                                "Archiwum jest zabezpieczone hasłem, a podane hasło jest "
                                "błędne albo go nie podano.");
        case TZipFailure::OutsideBase:
            return failed + QStringLiteral(
                                "Plik „%1” z archiwum znalazłby się poza katalogiem "
                                "profilu; archiwum odrzucono.")
                                .arg(result.Entry);
        case TZipFailure::TooLarge:
            return failed + QStringLiteral(
                                "Po rozpakowaniu archiwum zajęłoby więcej niż %1 MB "
                                "(albo jeden plik więcej niż %2 MB); archiwum odrzucono.")
                                .arg(megabytes(kProfileImportMaxBytes),
                                     megabytes(kProfileImportMaxEntryBytes));
        case TZipFailure::Damaged:
            return failed +
                   QStringLiteral("Plik „%1” w archiwum jest uszkodzony.").arg(result.Entry);
        case TZipFailure::Writing:
            return failed + QStringLiteral("Nie udało się zapisać pliku „%1” na dysku (%2).")
                                .arg(result.Entry, result.Error);
        case TZipFailure::None:
            break;
    }
    // None and any kind not handled above fall back to the helper's own error text.
    return failed + result.Error;
}

// Either question cancelled, or two different answers, ends without any change or message.
void ChangeProfilePassword(TEncryptedIndex& index, const QString& profileName) {
    const TMyInputResult first =
        MyInputBox(QStringLiteral("Zmiana hasła"),
                   QStringLiteral("Podaj nowe hasło dla profilu ") + profileName, QString(), {}, {},
                   false, true);
    if (!first.IsOk())
        return;
    const TMyInputResult second = MyInputBox(QStringLiteral("Zmiana hasła"),
                                             QStringLiteral("Wpisz jeszcze raz to samo hasło"),
                                             QString(), {}, {}, false, true);
    if (!second.IsOk() || second.Text != first.Text)
        return;
    index.SetPassword(first.Text);
    // Pressing Enter twice sets an empty password, which counts as removing it, so the encryption
    // advice below is skipped.
    if (first.Text.isEmpty()) {
        MyMessage(QStringLiteral("Hasło zostało usunięte."), QStringLiteral("Zmiana hasła"));
        return;
    }
    MyMessage(QStringLiteral("Hasło zostało zmienione."), QStringLiteral("Zmiana hasła"));
    // The advice about file encryption appears only when Szyfruj() returns false.
    if (!index.Szyfruj()) {
        MyMessage(
            QStringLiteral("Dla pełnej poufności danych zaleca się włączenie szyfrowania plików."),
            QStringLiteral("Zmiana hasła"));
    }
}

bool StoreProfileRoot(TProfilKonfig& konfig, bool useDefault, const QString& typedPath,
                      const QString& programDir, const QString& appDataDir) {
    if (useDefault) {
        konfig.Katalog.clear();
        konfig.KatalogResolved.clear();
    } else {
        // Resolved before the checks, because mkpath below needs the expanded form.
        const QString expanded = ResolveKatalog(typedPath, programDir, appDataDir);
        // Control characters are refused as the file systems of other platforms refuse them;
        // a line break would also split the value in "profile.ini".
        const bool control = std::any_of(typedPath.cbegin(), typedPath.cend(),
                                         [](QChar c) { return c.unicode() < 32; });
        // mkpath creates the directory right away, although the new root is used only after a
        // restart.
        if (typedPath.trimmed().isEmpty() || control || !QDir().mkpath(expanded)) {
            MyWarning(QStringLiteral("Podałeś błędną ścieżkę!"));
            return false;
        }
        // Example: ".\moje" with programDir "C:/Kurinos/" stores ".\moje/" and "C:/Kurinos\moje/".
        // ProfileRootFor later adds "profile/" to the resolved form.
        konfig.Katalog = WithTrailingSeparator(typedPath);
        konfig.KatalogResolved = WithTrailingSeparator(expanded);
    }
    // Shown on both branches, including when the default root is chosen.
    MyWarning(QStringLiteral("Zmiany zostaną wprowadzone po ponownym uruchomieniu programu."));
    return true;
}

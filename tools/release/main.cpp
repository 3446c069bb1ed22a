// kurinos-release: the vendor's key pair and signed release directories for the vendor server.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

#include "services/Updater.h"
#include "services/VendorSignature.h"

namespace {

void Print(FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

const char kUsage[] =
    "kurinos-release keygen PLIK_KLUCZA\n"
    "    tworzy parę kluczy producenta: klucz prywatny (PEM) do pliku, a klucz publiczny\n"
    "    (base64, wartość ustawienia KluczProducenta) na standardowe wyjście\n"
    "kurinos-release pubkey PLIK_KLUCZA\n"
    "    wypisuje klucz publiczny klucza prywatnego\n"
    "kurinos-release build --key PLIK_KLUCZA KATALOG_PROGRAMU KATALOG_WYDANIA\n"
    "    kopiuje pliki programu do KATALOG_WYDANIA/files i zapisuje podpisaną listę\n"
    "    KATALOG_WYDANIA/lista.txt (ścieżka|rozmiar|sha256|md5, podpis Ed25519)\n";

// The file is rejected when no public key can be derived from it, which is what decides that it is
// not an Ed25519 key.
bool ReadKey(const QString& path, QByteArray* pem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Print(stderr, QStringLiteral("kurinos-release: %1: %2").arg(path, file.errorString()));
        return false;
    }
    *pem = file.readAll();
    if (VendorPublicKeyOf(*pem).isEmpty()) {
        Print(stderr, QStringLiteral("kurinos-release: %1 nie jest kluczem Ed25519").arg(path));
        return false;
    }
    return true;
}

// Refuses to overwrite an existing key file, so a vendor key is never replaced by accident.
int Keygen(const QString& path) {
    if (QFile::exists(path)) {
        Print(stderr, QStringLiteral("kurinos-release: %1 już istnieje").arg(path));
        return 1;
    }
    const TVendorKeyPair pair = GenerateVendorKey();
    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed run
    // leaves no half-written key behind.
    QSaveFile file(path);
    if (pair.PrivatePem.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        Print(stderr, QStringLiteral("kurinos-release: nie można zapisać %1").arg(path));
        return 1;
    }
    // Restricts the file to its owner before the private key is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(pair.PrivatePem);
    if (!file.commit()) {
        Print(stderr, QStringLiteral("kurinos-release: nie można zapisać %1").arg(path));
        return 1;
    }
    // Only the public key goes to standard output, in base64, ready to be used as the setting
    // value.
    Print(stdout, QString::fromLatin1(pair.PublicKey.toBase64()));
    return 0;
}

// Files a program directory gathers while it runs, which are no part of a release.
bool IsLeftover(const QString& relative) {
    // Only exact top-level paths match the first two names: "update.zip" is skipped, but
    // "sub/update.zip" is kept. The prefix test also only looks at the start of the relative path.
    return relative == u"update.zip" || relative == u"profile.ini" ||
           relative.startsWith(u".kurinos-update-");
}

// Order: check the key, empty and recreate the files directory, copy every program file, then
// write the signed list. Any failure stops with exit code 1, and the list is not written.
int Build(const QString& keyPath, const QString& programDir, const QString& releaseDir) {
    QByteArray pem;
    if (!ReadKey(keyPath, &pem))
        return 1;
    // Absolute, so that the files found below name themselves relative to it whatever the
    // working directory.
    const QDir source(QFileInfo(programDir).absoluteFilePath());
    if (!source.exists()) {
        Print(stderr, QStringLiteral("kurinos-release: brak katalogu %1").arg(programDir));
        return 1;
    }
    const QString filesDir = QDir(releaseDir).filePath(QStringLiteral("files"));
    // Clears the files of an earlier build, so a file removed from the program does not linger in
    // the release.
    QDir(filesDir).removeRecursively();
    if (!QDir().mkpath(filesDir)) {
        Print(stderr, QStringLiteral("kurinos-release: nie można utworzyć %1").arg(filesDir));
        return 1;
    }
    QStringList relatives;
    // Hidden files are included, and symbolic links are left out.
    QDirIterator it(source.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        relatives << source.relativeFilePath(it.next());
    // Sorting makes the list order independent of the order the filesystem returns entries in.
    relatives.sort();
    QList<QByteArray> lines;
    for (const QString& relative : relatives) {
        if (IsLeftover(relative))
            continue;
        QFile file(source.filePath(relative));
        if (!file.open(QIODevice::ReadOnly)) {
            Print(stderr,
                  QStringLiteral("kurinos-release: %1: %2").arg(relative, file.errorString()));
            return 1;
        }
        const QByteArray content = file.readAll();
        const QString target = QDir(filesDir).filePath(relative);
        // Creates the subdirectories of nested files before the copy is opened.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        // A short write counts as a failure, just like an open error.
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
            Print(stderr, QStringLiteral("kurinos-release: nie można zapisać %1").arg(target));
            return 1;
        }
        // The list line is computed from the same bytes that were copied, so the list describes
        // exactly the released files.
        lines << UpdateListLine(relative, content);
    }
    // An empty result is treated as a signing failure.
    const QByteArray list = SignedUpdateList(lines, pem);
    QSaveFile listFile(QDir(releaseDir).filePath(QStringLiteral("lista.txt")));
    if (list.isEmpty() || !listFile.open(QIODevice::WriteOnly) ||
        listFile.write(list) != list.size() || !listFile.commit()) {
        Print(stderr, QStringLiteral("kurinos-release: nie można zapisać listy"));
        return 1;
    }
    // The count excludes skipped leftovers. The public key is printed so it can be checked against
    // the one the program has set.
    Print(stdout, QStringLiteral("%1 plików, klucz publiczny %2")
                      .arg(lines.size())
                      .arg(QString::fromLatin1(VendorPublicKeyOf(pem).toBase64())));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Each command is recognised only with its exact argument count.
    if (args.size() == 2 && args[0] == u"keygen")
        return Keygen(args[1]);
    if (args.size() == 2 && args[0] == u"pubkey") {
        QByteArray pem;
        if (!ReadKey(args[1], &pem))
            return 1;
        Print(stdout, QString::fromLatin1(VendorPublicKeyOf(pem).toBase64()));
        return 0;
    }
    if (args.size() == 5 && args[0] == u"build" && args[1] == u"--key")
        return Build(args[2], args[3], args[4]);
    if (args.size() == 1 && args[0] == u"--help") {
        fputs(kUsage, stdout);
        return 0;
    }
    // Anything unrecognised prints the usage to standard error and exits with 2.
    fputs(kUsage, stderr);
    return 2;
}

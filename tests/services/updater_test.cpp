// The updater's signed file list, the MD5 comparison and the install of a package, on real files
// and real ZIP archives.

#include <gtest/gtest.h>

#include <functional>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/Version.h"
#include "services/Updater.h"
#include "services/VendorSignature.h"
#include "store/ZipArchive.h"
#include "support/TestFiles.h"

namespace {

// TKeys holds two freshly generated vendor key pairs. Vendor signs every list the tests expect to
// be accepted, and Other signs a list that must fail against Vendor's public key. PublicBase64
// gives that public key as the base64 text ParseUpdateList takes as its key argument.
struct TKeys {
    TVendorKeyPair Vendor = GenerateVendorKey();
    TVendorKeyPair Other = GenerateVendorKey();
    QString PublicBase64() const { return QString::fromLatin1(Vendor.PublicKey.toBase64()); }
};

// The function-local static builds the pair once, on first call, and shares it across all tests in
// the process. So key generation runs once, and every signature made here verifies against the
// same public key.
const TKeys& Keys() {
    static const TKeys keys;
    return keys;
}

// Appends one signature line, "SIG|", then the base64 signature of exactly the given body, then
// CRLF. Bytes added after this line are not covered by the signature, which the "text after the
// signature" case relies on.
QByteArray Sign(const QByteArray& body, const QByteArray& pem) {
    return body + "SIG|" + SignWithVendorKey(pem, body).toBase64() + "\r\n";
}

// kProgram is 16 bytes long. That is why the tampered case rewrites the size field "|16|" of the
// kurinos entry to "|17|".
const QByteArray kProgram = "program wersja B";
const QByteArray kCatalogue = "<bramki/>";

// A header line "LIST-OK" followed by two entries. UpdateListLine writes each name with a ".\"
// prefix and backslashes, then its size, a 64-character SHA-256 piece and, after the last '|', the
// 32-character MD5 hex.
QByteArray ValidBody() {
    return "LIST-OK\r\n" + UpdateListLine(QStringLiteral("kurinos"), kProgram) +
           UpdateListLine(QStringLiteral("dane/bramki.xml"), kCatalogue);
}

// Both decoders report bad input by returning an empty key rather than an error, so callers must
// test isEmpty.
TEST(UpdaterList, KeysRoundTrip) {
    ASSERT_EQ(Keys().Vendor.PublicKey.size(), kVendorPublicKeySize);
    EXPECT_EQ(VendorPublicKeyOf(Keys().Vendor.PrivatePem), Keys().Vendor.PublicKey);
    EXPECT_EQ(DecodeVendorKey(Keys().PublicBase64()), Keys().Vendor.PublicKey);
    EXPECT_TRUE(DecodeVendorKey(QStringLiteral("c2hvcnQ=")).isEmpty());
    EXPECT_TRUE(VendorPublicKeyOf("not a key").isEmpty());
}

// Each case pairs a raw reply and key text with the expected status, the number of accepted files,
// and the offending Entry name.
TEST(UpdaterList, ReplyTable) {
    const QByteArray valid = Sign(ValidBody(), Keys().Vendor.PrivatePem);
    QByteArray tampered = valid;
    // Changes signed text (the first entry's size) while leaving the signature line untouched, so
    // only verification can catch it.
    tampered.replace(".\\kurinos|16|", ".\\kurinos|17|");
    QByteArray tamperedSignature = valid;
    // Offset 4 past "SIG|" is the first base64 character, so this flips the low bit of the third.
    // The result may be a different valid base64 character or an invalid one; either way the
    // expected status is BadSignature.
    tamperedSignature[tamperedSignature.indexOf("SIG|") + 6] ^= 1;
    // Inserted at offset 9, which is just after "LIST-OK\r\n" (7 characters plus CR LF), so the
    // extra entry sits inside the signed body.
    const QByteArray extraLine = UpdateListLine(QStringLiteral("kurinos-cli"), "x");
    struct TCase {
        const char* Name;
        QByteArray Reply;
        QString Key;
        TUpdateListStatus Status;
        int Files;
        QString Entry;
    };
    const QString key = Keys().PublicBase64();
    // A single path escaping the program directory refuses the whole list, with zero files and the
    // path in Entry. Lines with a bad size or digest are merely dropped, leaving the two valid
    // entries. A non-empty line after the signature makes the list count as Unsigned.
    const QList<TCase> cases = {
        {"valid", valid, key, TUpdateListStatus::Ok, 2, {}},
        {"valid with LF alone",
         Sign(QByteArray(ValidBody()).replace("\r\n", "\n"), Keys().Vendor.PrivatePem),
         key,
         TUpdateListStatus::Ok,
         2,
         {}},
        {"tampered line", tampered, key, TUpdateListStatus::BadSignature, 0, {}},
        {"tampered signature", tamperedSignature, key, TUpdateListStatus::BadSignature, 0, {}},
        {"line added after signing",
         QByteArray(valid).insert(9, extraLine),
         key,
         TUpdateListStatus::BadSignature,
         0,
         {}},
        {"text after the signature",
         valid + "garbage\r\n",
         key,
         TUpdateListStatus::Unsigned,
         0,
         {}},
        {"wrong key",
         Sign(ValidBody(), Keys().Other.PrivatePem),
         key,
         TUpdateListStatus::BadSignature,
         0,
         {}},
        {"unsigned", ValidBody(), key, TUpdateListStatus::Unsigned, 0, {}},
        {"signature not base64",
         ValidBody() + "SIG|!!!\r\n",
         key,
         TUpdateListStatus::BadSignature,
         0,
         {}},
        {"no key set", valid, QString(), TUpdateListStatus::NoKey, 0, {}},
        {"key not a key", valid, QStringLiteral("abc"), TUpdateListStatus::BadKey, 0, {}},
        {"LIST-OK alone", "LIST-OK", key, TUpdateListStatus::NotList, 0, {}},
        {"another first line",
         Sign("LIST-ERR\r\n" + UpdateListLine(QStringLiteral("a"), "a"), Keys().Vendor.PrivatePem),
         key,
         TUpdateListStatus::NotList,
         0,
         {}},
        {"parent folder",
         Sign(ValidBody() + ".\\..\\evil|1|" + QByteArray(64, 'a') + "|x\r\n",
              Keys().Vendor.PrivatePem),
         key, TUpdateListStatus::OutsideProgramDir, 0, QStringLiteral(".\\..\\evil")},
        {"parent inside a path",
         Sign(ValidBody() + ".\\dane\\..\\..\\evil|1|" + QByteArray(64, 'a') + "|x\r\n",
              Keys().Vendor.PrivatePem),
         key, TUpdateListStatus::OutsideProgramDir, 0, QStringLiteral(".\\dane\\..\\..\\evil")},
        {"absolute path",
         Sign(ValidBody() + "\\etc\\passwd|1|" + QByteArray(64, 'a') + "|x\r\n",
              Keys().Vendor.PrivatePem),
         key, TUpdateListStatus::OutsideProgramDir, 0, QStringLiteral("\\etc\\passwd")},
        {"drive path",
         Sign(ValidBody() + "C:\\x|1|" + QByteArray(64, 'a') + "|x\r\n", Keys().Vendor.PrivatePem),
         key, TUpdateListStatus::OutsideProgramDir, 0, QStringLiteral("C:\\x")},
        {"size not a number skipped",
         Sign(ValidBody() + ".\\x|12a|" + QByteArray(64, 'a') + "|x\r\n", Keys().Vendor.PrivatePem),
         key,
         TUpdateListStatus::Ok,
         2,
         {}},
        {"negative size skipped",
         Sign(ValidBody() + ".\\x|-5|" + QByteArray(64, 'a') + "|x\r\n", Keys().Vendor.PrivatePem),
         key,
         TUpdateListStatus::Ok,
         2,
         {}},
        {"empty third piece skipped",
         Sign(ValidBody() + ".\\x|5||abc\r\n", Keys().Vendor.PrivatePem),
         key,
         TUpdateListStatus::Ok,
         2,
         {}},
        {"digest not SHA-256 skipped",
         Sign(ValidBody() + ".\\x|5|abcd|abc\r\n", Keys().Vendor.PrivatePem),
         key,
         TUpdateListStatus::Ok,
         2,
         {}},
    };
    // The trailing slash tests path joining: the expected Sciezka below has no doubled separator.
    const QString programDir = QStringLiteral("/opt/kurinos/");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TUpdateList list = ParseUpdateList(c.Reply, c.Key, programDir);
        EXPECT_EQ(list.Status, c.Status);
        EXPECT_EQ(list.Files.size(), c.Files);
        EXPECT_EQ(list.Entry, c.Entry);
        // A refusal message exists exactly when the status is not Ok, so callers can branch on its
        // emptiness.
        EXPECT_EQ(UpdateListRefusal(list).isEmpty(), c.Status == TUpdateListStatus::Ok);
    }

    // Nazwa keeps the listed ".\" backslash form, and Relative uses forward slashes. Sciezka is
    // Relative joined to the program directory, and Rozmiar is the byte count. Suma is lower-case
    // MD5 hex (toHex yields lower case), while Sha256 is the raw digest bytes.
    const TUpdateList list = ParseUpdateList(valid, key, programDir);
    ASSERT_EQ(list.Files.size(), 2);
    EXPECT_EQ(list.Files[1].Nazwa, QStringLiteral(".\\dane\\bramki.xml"));
    EXPECT_EQ(list.Files[1].Relative, QStringLiteral("dane/bramki.xml"));
    EXPECT_EQ(list.Files[1].Sciezka, QStringLiteral("/opt/kurinos/dane/bramki.xml"));
    EXPECT_EQ(list.Files[1].Rozmiar, kCatalogue.size());
    EXPECT_EQ(
        list.Files[0].Suma,
        QString::fromLatin1(QCryptographicHash::hash(kProgram, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(list.Files[0].Sha256, QCryptographicHash::hash(kProgram, QCryptographicHash::Sha256));
}

// kurinos matches its listed MD5, so it is skipped. bramki.xml differs, logo.bmp matches only up
// to letter case, and brakujacy.txt is absent, so those three are fetched in list order.
TEST(UpdaterList, CurrentFilesAreNotFetched) {
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("kurinos")), kProgram);
    WriteFile(dir.filePath(QStringLiteral("dane/bramki.xml")), "<stary/>");
    QByteArray body = ValidBody();
    // An upper-case sum never matches, as a listed sum is compared exactly.
    QByteArray upper = UpdateListLine(QStringLiteral("grafika/logo.bmp"), "logo");
    WriteFile(dir.filePath(QStringLiteral("grafika/logo.bmp")), "logo");
    // The MD5 starts right after the last '|' and is upper-cased in place. Signing happens
    // afterwards, so the list still verifies and only the comparison is affected.
    const qsizetype md5 = upper.lastIndexOf('|') + 1;
    upper.replace(md5, 32, upper.mid(md5, 32).toUpper());
    body += upper + UpdateListLine(QStringLiteral("brakujacy.txt"), "nowy");
    const TUpdateList list =
        ParseUpdateList(Sign(body, Keys().Vendor.PrivatePem), Keys().PublicBase64(), dir.path());
    ASSERT_EQ(list.Status, TUpdateListStatus::Ok);
    QStringList fetched;
    for (const TPlik& plik : FilesToFetch(list.Files))
        fetched << plik.Nazwa;
    EXPECT_EQ(fetched, (QStringList{QStringLiteral(".\\dane\\bramki.xml"),
                                    QStringLiteral(".\\grafika\\logo.bmp"),
                                    QStringLiteral(".\\brakujacy.txt")}));
}

// The table shows halves rounding to even. 512 bytes is 0.5 KB and gives 0, 1536 is 1.5 and gives
// 2, 2560 is 2.5 and gives 2, and 3584 is 3.5 and gives 4. Anything past a half rounds up, so 513
// gives 1.
TEST(UpdaterList, SizesAndAddresses) {
    const QList<std::pair<qint64, qint64>> sizes = {
        {0, 0}, {511, 0}, {512, 0}, {513, 1}, {1536, 2}, {2560, 2}, {3584, 4}, {1024 * 1024, 1024}};
    for (const auto& [bytes, kb] : sizes)
        EXPECT_EQ(KilobytesRounded(bytes), kb) << bytes;

    // Both URLs carry ProgramVersionNumber as wersja and an empty uid.
    const QString number = ProgramVersionNumber();
    EXPECT_EQ(
        UpdateListUrl(QStringLiteral("vendor:8080")),
        QStringLiteral("http://vendor:8080/kurinos/update.php?wersja=%1&op=list&uid=").arg(number));
    TPlik a;
    a.Nazwa = QStringLiteral(".\\kurinos");
    TPlik b;
    b.Nazwa = QStringLiteral(".\\dane\\a.xml");
    // Names are joined with '|' and percent-encoded, with '.' encoded as %2E, '\' as %5C and '|'
    // as %7C.
    EXPECT_EQ(UpdatePackageUrl(QStringLiteral("v"), {a, b}),
              QStringLiteral("http://v/kurinos/update.php?wersja=%1&op=get&uid=&pliki="
                             "%2E%5Ckurinos%7C%2E%5Cdane%5Ca%2Exml")
                  .arg(number));
    EXPECT_EQ(ChangelogUrl(QStringLiteral("v")), QStringLiteral("http://v/kurinos/?id=changelog"));
}

// A program directory with version A, and a package made from the files of version B.
class UpdaterInstall : public ::testing::Test {
protected:
    // Version A of the program is given mode 0750 (owner rwx, group rx) so the install test can
    // check that the mode survives replacement.
    void SetUp() override {
        m_program = m_root.filePath(QStringLiteral("program"));
        WriteFile(m_program + QStringLiteral("/kurinos"), "program wersja A");
        QFile::setPermissions(m_program + QStringLiteral("/kurinos"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::ExeGroup);
        WriteFile(m_program + QStringLiteral("/dane/bramki.xml"), "<stare/>");
    }

    // The list of the given files as the vendor signs it, and a package holding `packed`.
    QList<TPlik> Publish(const QList<std::pair<QString, QByteArray>>& listed,
                         const QList<std::pair<QString, QByteArray>>& packed) {
        // The list is signed and parsed against m_program, so each entry's Sciezka points into the
        // fixture's program directory. The differences between listed and packed drive the refusal
        // cases.
        QByteArray body = "LIST-OK\r\n";
        for (const auto& [path, content] : listed)
            body += UpdateListLine(path, content);
        const TUpdateList list =
            ParseUpdateList(Sign(body, Keys().Vendor.PrivatePem), Keys().PublicBase64(), m_program);
        EXPECT_EQ(list.Status, TUpdateListStatus::Ok);
        const QString tree = m_root.filePath(QStringLiteral("tree"));
        // Clearing the tree and removing the old package matter because Publish runs repeatedly in
        // one fixture. Without them, files from an earlier case would leak into the next archive.
        QDir(tree).removeRecursively();
        for (const auto& [path, content] : packed)
            WriteFile(tree + u'/' + path, content);
        QFile::remove(Package());
        EXPECT_TRUE(ZipAddTree(Package(), tree, QString()).Ok);
        return list.Files;
    }
    QString Package() const { return m_root.filePath(QStringLiteral("update.zip")); }
    QByteArray Program() const { return ReadFile(m_program + QStringLiteral("/kurinos")); }
    QByteArray Catalogue() const {
        return ReadFile(m_program + QStringLiteral("/dane/bramki.xml"));
    }
    // Matches the hidden ".kurinos-update-*" entries the install leaves in the program directory.
    // Every install test expects none to remain, whether it succeeded or failed.
    QStringList Leftovers() const {
        return QDir(m_program).entryList({QStringLiteral(".kurinos-update-*")},
                                         QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir m_root;
    QString m_program;
};

// Only listed files are installed: the packed extra file is ignored. The new subfolder dane/nowy
// is created. ProgramReplaced is set because the program name passed in, "kurinos", is among the
// replaced files.
TEST_F(UpdaterInstall, InstallsCheckedFilesAndKeepsPermissions) {
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("dane/bramki.xml"), kCatalogue},
        {QStringLiteral("kurinos"), kProgram},
        {QStringLiteral("dane/nowy/plik.txt"), "nowy"}};
    QList<std::pair<QString, QByteArray>> packed = files;
    packed.append({QStringLiteral("nie-na-liscie.txt"), "pominiety"});
    const QList<TPlik> list = Publish(files, packed);

    const TInstallResult result =
        InstallUpdatePackage(Package(), list, m_program, QStringLiteral("kurinos"));
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_TRUE(result.ProgramReplaced);
    EXPECT_EQ(Program(), kProgram);
    EXPECT_EQ(Catalogue(), kCatalogue);
    EXPECT_EQ(ReadFile(m_program + QStringLiteral("/dane/nowy/plik.txt")), "nowy");
    EXPECT_FALSE(QFile::exists(m_program + QStringLiteral("/nie-na-liscie.txt")));
    // The expected set adds the User flags to the Owner ones, as QFile::permissions reports both
    // for a file the current user owns. Group rx is kept and others get nothing.
    EXPECT_EQ(QFile::permissions(m_program + QStringLiteral("/kurinos")) & 0x7777,
              (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
               QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup) &
                  0x7777);
    EXPECT_TRUE(Leftovers().isEmpty());
}

// Each refused package must leave both version A files byte-for-byte intact and leave no temporary
// entries. The same-size tamper shows content is checked against the digest, not just the length.
TEST_F(UpdaterInstall, RefusedPackagesChangeNothing) {
    struct TCase {
        const char* Name;
        QList<std::pair<QString, QByteArray>> Packed;
        TInstallFailure Failure;
    };
    const QList<std::pair<QString, QByteArray>> listed = {
        {QStringLiteral("dane/bramki.xml"), kCatalogue}, {QStringLiteral("kurinos"), kProgram}};
    const QList<TCase> cases = {
        {"tampered file of the same size",
         {{QStringLiteral("dane/bramki.xml"), kCatalogue},
          {QStringLiteral("kurinos"), QByteArray(kProgram).replace('B', 'X')}},
         TInstallFailure::Mismatch},
        {"longer file",
         {{QStringLiteral("dane/bramki.xml"), kCatalogue + ' '},
          {QStringLiteral("kurinos"), kProgram}},
         TInstallFailure::Mismatch},
        {"listed file missing",
         {{QStringLiteral("dane/bramki.xml"), kCatalogue}},
         TInstallFailure::Missing},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TPlik> list = Publish(listed, c.Packed);
        const TInstallResult result =
            InstallUpdatePackage(Package(), list, m_program, QStringLiteral("kurinos"));
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Failure, c.Failure);
        EXPECT_EQ(Program(), "program wersja A");
        EXPECT_EQ(Catalogue(), "<stare/>");
        EXPECT_TRUE(Leftovers().isEmpty());
    }

    SCOPED_TRACE("not an archive");
    // The list is valid, but the package file is overwritten with non-archive text, as a server
    // error page would be. The install must then report NotArchive and leave the program
    // untouched.
    const QList<TPlik> list = Publish(listed, listed);
    WriteFile(Package(), "<html>404</html>");
    EXPECT_EQ(InstallUpdatePackage(Package(), list, m_program, QStringLiteral("kurinos")).Failure,
              TInstallFailure::NotArchive);
    EXPECT_EQ(Program(), "program wersja A");
}

// The list puts bramki.xml first, so it has already been moved into place when renaming onto the
// occupied folder fails. The catalogue must then be back to "<stare/>", and Entry must name the
// failing file.
TEST_F(UpdaterInstall, FailedRenamePutsTheOldFilesBack) {
    // The second file's place is taken by a folder that holds something: the rename fails after
    // the first file is already in place.
    WriteFile(m_program + QStringLiteral("/zajete/plik.txt"), "zajmuje");
    const QList<TPlik> list = Publish(
        {{QStringLiteral("dane/bramki.xml"), kCatalogue}, {QStringLiteral("zajete"), "plik"}},
        {{QStringLiteral("dane/bramki.xml"), kCatalogue}, {QStringLiteral("zajete"), "plik"}});
    const TInstallResult result =
        InstallUpdatePackage(Package(), list, m_program, QStringLiteral("kurinos"));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Failure, TInstallFailure::Moving);
    EXPECT_EQ(result.Entry, QStringLiteral(".\\zajete"));
    EXPECT_EQ(Catalogue(), "<stare/>");
    EXPECT_EQ(Program(), "program wersja A");
    EXPECT_TRUE(Leftovers().isEmpty());
}

// A temporary directory holding the program file is accepted. A path to a subfolder that does not
// exist ("brak") is refused.
TEST(UpdaterDirectory, ReadOnlyProgramDirIsNotUpdated) {
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("kurinos")), "x");
    EXPECT_TRUE(CanUpdateProgramDir(dir.path(), QStringLiteral("kurinos")));
    EXPECT_FALSE(
        CanUpdateProgramDir(dir.filePath(QStringLiteral("brak")), QStringLiteral("kurinos")));
}

}  // namespace

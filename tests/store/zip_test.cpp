/*
 * Exercises the archive functions on real files in a per-test temporary directory, and checks
 * their output independently through libzip directly and through the zip and unzip command-line
 * tools. ZipAddTree writes a directory tree into a new or existing archive, optionally encrypted.
 * ZipExtractAll unpacks all or nothing and reports a failure kind and entry, while
 * ZipExtractAllExcept goes entry by entry, reporting and counting each failed entry through a
 * callback. Passwords come first from the given string, then from a callback asked at most three
 * times over the whole archive. Size limits, entry names leaving the base directory and damaged
 * data must each stop extraction without leaving a partial file.
 */
#include "store/ZipArchive.h"

#include <csignal>
#include <map>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Readable failure output for the Qt types the tables compare.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// Contents over 64 bytes print as the hex of their first 64 followed by dots, so a mismatched
// random file does not flood the output; shorter contents print as quoted text.
static void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << (bytes.size() > 64 ? bytes.left(64).toHex().toStdString() + "..."
                               : '"' + bytes.toStdString() + '"');
}

namespace {

using TFiles = std::map<QString, QByteArray>;  // relative path -> contents

// The fixed seed gives the same bytes on every call, so contents written to disk and contents a
// test expects compare equal without being stored. Being random, they do not compress, which the
// storage-method test relies on.
QByteArray RandomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(1234);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Repetitive XML lines that deflate shrinks well; TextBytes(2) gives two lines numbered 0 and 1.
QByteArray TextBytes(int lines) {
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "<Wiadomosc Numer=\"" + QByteArray::number(i) + "\">Tekst SMS</Wiadomosc>\n";
    return text;
}

// Creates missing parent directories and replaces any existing file. Its assertions end only this
// helper, so the calling test goes on after the failure is recorded.
void WriteFile(const QString& path, const QByteArray& contents) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
}

void WriteTree(const QString& base, const TFiles& files) {
    for (const auto& [relative, contents] : files)
        WriteFile(base + u'/' + relative, contents);
}

// Returns empty contents for a file that cannot be opened, so absence and emptiness look alike
// here; tests that need absence use QFileInfo::exists.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below base (hidden ones too) with its contents.
TFiles ReadTree(const QString& base) {
    TFiles files;
    // Hidden is needed to include the dot-directory in kTree. Paths are keyed relative to base
    // with forward slashes and sorted by the map, matching how TFiles tables are written.
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(base).relativeFilePath(path)] = ReadFile(path);
    }
    return files;
}

// Compression and encryption methods as libzip reports them, compared with its ZIP_CM_ and ZIP_EM_
// constants.
struct TEntryInfo {
    int method = -1;
    int encryption = -1;
};

// The archive as libzip itself sees it, independent of the code under test.
std::map<QString, TEntryInfo> ListArchive(const QString& archivePath) {
    std::map<QString, TEntryInfo> entries;
    int code = 0;
    // A file libzip cannot open gives an empty map, the same as an archive without entries, which
    // is why EmptyTreeGivesAnEmptyArchive checks separately that the file exists.
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        entries[QString::fromUtf8(stat.name)] = {stat.comp_method, stat.encryption_method};
    }
    // Closes the read-only archive without writing anything back.
    zip_discard(archive);
    return entries;
}

// Builds an archive entry by entry, names taken verbatim, the way a hostile server could.
void MakeRawArchive(const QString& archivePath,
                    const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, contents] : entries) {
        // libzip does not copy the buffer; the contents stay owned by the entries vector, which
        // outlives zip_close below, where the data is actually read.
        zip_source_t* source = zip_source_buffer(archive, contents.constData(),
                                                 static_cast<zip_uint64_t>(contents.size()), 0);
        // The name goes in byte for byte, so separators, dots and drive prefixes reach the archive
        // unaltered.
        ASSERT_GE(zip_file_add(archive, name.constData(), source, 0), 0) << name.toStdString();
    }
    ASSERT_EQ(zip_close(archive), 0);
}

struct TToolRun {
    // Stays -1 when the tool does not reach a normal exit, for example when it cannot start or it
    // crashes.
    int exitCode = -1;
    QString output;
};

// Runs a tool without a controlling terminal, so that unzip cannot stop to ask for a password.
TToolRun RunTool(const QString& program, const QStringList& arguments,
                 const QString& workingDirectory = {}) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so a tool that reads a reply gets end of input instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before exec; the new session has no controlling terminal, so unzip cannot
    // open one to prompt for a password.
    process.setChildProcessModifier([] { ::setsid(); });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);  // unzip then keeps UTF-8 names as they are
    process.setProcessEnvironment(environment);
    process.start();
    TToolRun run;
    // Waits without a timeout.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Output and error are merged, so this text holds a tool's failure messages too.
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// Answers the password callback from a script; nullopt stands for "Anuluj".
struct TPasswordScript {
    // Answers in order; nullopt makes the callback return false, as if the user cancelled.
    std::vector<std::optional<QString>> answers;
    // Counts every call, including calls after the answers ran out, so tests see exactly how often
    // the code asked.
    int asked = 0;

    // The callback captures this script, which must outlive every use of it. With answers {x,
    // nullopt}, the first call sets the password to x and returns true, and the second returns
    // false, leaving asked at 2; a third call would also return false, with asked 3.
    TZipPasswordCallback Callback() {
        return [this](QString& password) {
            const auto index = static_cast<size_t>(asked++);
            if (index >= answers.size() || !answers[index])
                return false;
            password = *answers[index];
            return true;
        };
    }
};

// One reported failure, compared field by field so a whole list can be checked with EXPECT_EQ.
struct TItemFailure {
    QString entry;
    TZipItemFailure kind;
    bool operator==(const TItemFailure&) const = default;
};

// Lets GoogleTest show a failure list in its messages, such as b.bin (moving).
std::ostream& operator<<(std::ostream& out, const TItemFailure& failure) {
    return out << failure.entry.toStdString()
               << (failure.kind == TZipItemFailure::Moving ? " (moving)" : " (unpacking)");
}

// Each test gets a fresh temporary directory, which is removed with everything in it when the
// fixture is destroyed.
class ZipTest : public ::testing::Test {
protected:
    QString Path(const QString& relative) const { return m_tmp.filePath(relative); }

    // Collects failures in the order the extraction reports them; the callback captures the
    // fixture, which outlives each call.
    TZipItemFailureCallback Recorder() {
        return [this](const QString& entry, TZipItemFailure kind) {
            m_failures.push_back({entry, kind});
        };
    }

    QTemporaryDir m_tmp;
    std::vector<TItemFailure> m_failures;
};

// Covers nested and hidden directories, a name with Polish letters, an empty file, and both
// compressible and incompressible contents. std::map orders the paths the same way ListArchive
// orders names, so the two can be compared as lists.
const TFiles kTree = {
    {QStringLiteral("config.xml"), TextBytes(40)},
    {QStringLiteral("kolejka/wyslane.xml"), TextBytes(200)},
    {QStringLiteral("kolejka/stare/2023.xml"), TextBytes(3)},
    {QStringLiteral("kolejka/stare/obrazek.bin"), RandomBytes(20000)},
    {QStringLiteral(".ukryty/plik"), "hidden"},
    {QString::fromUtf8("kolejka/zażółć.txt"), "polskie litery"},
    {QStringLiteral("pusty.txt"), QByteArray()},
};

TEST_F(ZipTest, TreeRoundTripsWithRelativeNamesAndOverwritesOnExtract) {
    WriteTree(Path(u"src"_s), kTree);
    const QString archive = Path(u"profil.zip"_s);
    // No password is given, so every entry is checked below to be unencrypted.
    ASSERT_TRUE(ZipAddTree(archive, Path(u"src"_s), {}).Ok);

    std::vector<QString> names;
    // Names must equal the file paths relative to the source directory, with no base prefix and no
    // separate directory entries.
    for (const auto& [name, info] : ListArchive(archive)) {
        names.push_back(name);
        EXPECT_EQ(info.encryption, ZIP_EM_NONE) << name.toStdString();
    }
    std::vector<QString> expected;
    for (const auto& [relative, contents] : kTree)
        expected.push_back(relative);
    EXPECT_EQ(names, expected);

    // Extraction overwrites what is there and leaves other files alone.
    WriteFile(Path(u"dst/config.xml"_s), "old contents, longer than nothing");
    WriteFile(Path(u"dst/tylko-tutaj.txt"_s), "stays");
    const TZipResult extracted = ZipExtractAll(archive, Path(u"dst"_s), {}, {});
    ASSERT_TRUE(extracted.Ok) << extracted.Error.toStdString();
    TFiles expectedTree = kTree;
    expectedTree[u"tylko-tutaj.txt"_s] = "stays";
    EXPECT_EQ(ReadTree(Path(u"dst"_s)), expectedTree);

    // Another tool reads the same archive.
    const TToolRun unzip =
        RunTool(u"/usr/bin/unzip"_s, {u"-q"_s, archive, u"-d"_s, Path(u"unzip"_s)});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
    EXPECT_EQ(ReadTree(Path(u"unzip"_s)), kTree);
}

// The archive is first made by the zip tool, so adding must work on an archive this code did not
// write.
TEST_F(ZipTest, AddingToAnExistingArchiveReplacesSamePathAndKeepsOthers) {
    WriteTree(Path(u"old"_s), {{u"keep.txt"_s, "keep"},
                               {u"sub/same.txt"_s, "old version"},
                               {u"sub/other.txt"_s, "other"}});
    const QString archive = Path(u"a.zip"_s);
    ASSERT_EQ(RunTool(u"/usr/bin/zip"_s, {u"-qr"_s, archive, u"."_s}, Path(u"old"_s)).exitCode, 0);

    WriteTree(Path(u"new"_s), {{u"sub/same.txt"_s, "new version"}, {u"added.txt"_s, "added"}});
    // Adding replaces sub/same.txt with the new contents and keeps keep.txt and sub/other.txt.
    const TZipResult added = ZipAddTree(archive, Path(u"new"_s), {});
    ASSERT_TRUE(added.Ok) << added.Error.toStdString();

    ASSERT_TRUE(ZipExtractAll(archive, Path(u"out"_s), {}, {}).Ok);
    const TFiles expected = {{u"keep.txt"_s, "keep"},
                             {u"sub/same.txt"_s, "new version"},
                             {u"sub/other.txt"_s, "other"},
                             {u"added.txt"_s, "added"}};
    EXPECT_EQ(ReadTree(Path(u"out"_s)), expected);
}

// The archive is written into the tree it archives. On the second run, export.zip is in the source
// directory and must be skipped, so a.txt stays the only entry.
TEST_F(ZipTest, ArchiveLyingInsideTheTreeIsNotAddedToItself) {
    WriteTree(Path(u"src"_s), {{u"a.txt"_s, "a"}});
    const QString archive = Path(u"src/export.zip"_s);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"src"_s), {}).Ok);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"src"_s), {}).Ok);
    std::vector<QString> names;
    for (const auto& [name, info] : ListArchive(archive))
        names.push_back(name);
    EXPECT_EQ(names, std::vector<QString>{u"a.txt"_s});
}

// An empty directory still produces an archive file with no entries, which extracts successfully;
// a source directory that does not exist is an error.
TEST_F(ZipTest, EmptyTreeGivesAnEmptyArchive) {
    ASSERT_TRUE(QDir().mkpath(Path(u"empty"_s)));
    const QString archive = Path(u"empty.zip"_s);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"empty"_s), {}).Ok);
    ASSERT_TRUE(QFileInfo::exists(archive));
    EXPECT_TRUE(ListArchive(archive).empty());
    EXPECT_TRUE(ZipExtractAll(archive, Path(u"out"_s), {}, {}).Ok);
    EXPECT_FALSE(ZipAddTree(archive, Path(u"does-not-exist"_s), {}).Ok);
}

// Deflate only where it pays, with and without encryption; unzip must accept every variant.
TEST_F(ZipTest, EntriesAreStoredWhenDeflateDoesNotShrinkThem) {
    struct Case {
        QString name;
        QByteArray contents;
        int method;
    };
    // Random bytes stay stored because deflate cannot shrink them, and so do one byte and an empty
    // file, where deflate's overhead outweighs any gain; only the repetitive XML is deflated.
    const std::vector<Case> cases = {
        {u"random.bin"_s, RandomBytes(100000), ZIP_CM_STORE},
        {u"small-random.bin"_s, RandomBytes(300), ZIP_CM_STORE},
        {u"text.xml"_s, TextBytes(500), ZIP_CM_DEFLATE},
        {u"one-byte.txt"_s, "x", ZIP_CM_STORE},
        {u"empty.txt"_s, {}, ZIP_CM_STORE},
    };
    // Runs once without a password and once with pw. An empty password means unencrypted entries,
    // and the password is appended to the directory name, giving tree and treepw.
    for (const QString& password : {QString(), u"pw"_s}) {
        SCOPED_TRACE(password.toStdString());
        const QString dir = Path(u"tree"_s + password);
        for (const Case& c : cases)
            WriteFile(dir + u'/' + c.name, c.contents);
        const QString archive = dir + u".zip"_s;
        ASSERT_TRUE(ZipAddTree(archive, dir, password).Ok);
        const auto entries = ListArchive(archive);
        for (const Case& c : cases) {
            ASSERT_EQ(entries.count(c.name), 1u) << c.name.toStdString();
            EXPECT_EQ(entries.at(c.name).method, c.method) << c.name.toStdString();
            EXPECT_EQ(entries.at(c.name).encryption,
                      password.isEmpty() ? ZIP_EM_NONE : ZIP_EM_TRAD_PKWARE);
        }
        // unzip -t reads every entry and checks its data against the stored CRC, so any variant it
        // cannot decode makes the exit code nonzero.
        const TToolRun test = RunTool(u"/usr/bin/unzip"_s, {u"-t"_s, u"-P"_s, password, archive});
        EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    }
}

// The same tree is archived plainly and with pw; unzip must open the locked archive only with the
// right password.
TEST_F(ZipTest, OurEncryptedArchiveOpensInUnzipOnlyWithThePassword) {
    const TFiles source = {{u"a.txt"_s, TextBytes(50)}, {u"b/c.bin"_s, RandomBytes(5000)}};
    WriteTree(Path(u"src"_s), source);
    const QString plain = Path(u"plain.zip"_s);
    const QString locked = Path(u"locked.zip"_s);
    ASSERT_TRUE(ZipAddTree(plain, Path(u"src"_s), {}).Ok);
    ASSERT_TRUE(ZipAddTree(locked, Path(u"src"_s), u"pw"_s).Ok);

    struct Case {
        QString archive;
        QStringList options;
        bool opens;
    };
    const std::vector<Case> cases = {
        {locked, {u"-P"_s, u"pw"_s}, true},
        {locked, {u"-P"_s, u"wrong"_s}, false},
        {locked, {}, false},  // no terminal to ask on: unzip skips the entries
        {plain, {}, true},
    };
    for (const Case& c : cases) {
        // Each case extracts to its own directory, numbered by its position in the table: out0,
        // out1, and so on.
        const QString dir = Path(u"out%1"_s.arg(&c - cases.data()));
        const TToolRun run =
            RunTool(u"/usr/bin/unzip"_s, c.options + QStringList{u"-q"_s, c.archive, u"-d"_s, dir});
        // Only whether unzip exited with 0 is compared against the expectation.
        EXPECT_EQ(run.exitCode == 0, c.opens) << c.options.join(u' ').toStdString() << "\n"
                                              << run.output.toStdString();
        if (c.opens) {
            EXPECT_EQ(ReadTree(dir), source);
        } else {
            // A wrong password passes the one-byte check now and then (1 in 256 per entry);
            // unzip may then leave a damaged file behind, but never the content.
            for (const auto& [name, bytes] : ReadTree(dir))
                EXPECT_NE(bytes, source.at(name)) << name.toStdString();
        }
    }
}

// The password holds Polish letters, and they must be written into the archive in the single-byte
// code page that the shell script then feeds to unzip.
TEST_F(ZipTest, PasswordIsWrittenAsWindows1250Bytes) {
    WriteTree(Path(u"src"_s), {{u"a.txt"_s, "tajne"}});
    const QString archive = Path(u"pl.zip"_s);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"src"_s), QString::fromUtf8("zażółć")).Ok);
    // "zażółć" in windows-1250, handed to unzip as raw bytes through the shell.
    const TToolRun run = RunTool(
        u"/bin/sh"_s,
        {u"-c"_s, uR"sh(unzip -t -P "$(printf 'za\277\363\263\346')" "$1")sh"_s, u"sh"_s, archive});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    QByteArray out;
    // Reading back with the given password and through the callback must convert the password the
    // same way.
    EXPECT_TRUE(ZipExtractToMemory(archive, u"a.txt"_s, out, QString::fromUtf8("zażółć")).Ok);
    EXPECT_EQ(out, "tajne");
    TPasswordScript script{{QString::fromUtf8("zażółć")}};
    EXPECT_TRUE(ZipExtractAll(archive, Path(u"out"_s), {}, script.Callback()).Ok);
    EXPECT_EQ(ReadFile(Path(u"out/a.txt"_s)), "tajne");
}

// An archive made by Info-ZIP with "zip -P pw", read with passwords answered by a script.
TEST_F(ZipTest, PasswordCallbackIsAskedAtMostThreeTimesInAll) {
    const TFiles files = {
        {u"a.txt"_s, TextBytes(30)}, {u"sub/b.bin"_s, RandomBytes(3000)}, {u"sub/c.txt"_s, "c"}};
    WriteTree(Path(u"src"_s), files);
    const QString archive = Path(u"zip-p.zip"_s);
    ASSERT_EQ(
        RunTool(u"/usr/bin/zip"_s, {u"-qr"_s, u"-P"_s, u"pw"_s, archive, u"."_s}, Path(u"src"_s))
            .exitCode,
        0);
    // An empty optional makes the script's callback answer as if cancelled.
    const std::optional<QString> cancel;
    struct Case {
        const char* what;
        QString given;
        bool withCallback;
        std::vector<std::optional<QString>> answers;
        bool ok;
        int asked;
    };
    // The given password is tried without asking; only when it is missing or wrong is the callback
    // asked, up to three times for the whole archive. So three wrong answers stop at asked 3 even
    // with the right one queued fourth, an empty answer stops after one ask, and without a
    // callback a missing or wrong password simply fails.
    const std::vector<Case> cases = {
        {"right password given", u"pw"_s, true, {}, true, 0},
        {"asked once", {}, true, {u"pw"_s}, true, 1},
        {"wrong one given, then right", u"bad"_s, true, {u"pw"_s}, true, 1},
        {"right on the third answer", {}, true, {u"x"_s, u"y"_s, u"pw"_s}, true, 3},
        {"still wrong after three", {}, true, {u"x"_s, u"y"_s, u"z"_s, u"pw"_s}, false, 3},
        {"empty answer", {}, true, {QString()}, false, 1},
        {"cancelled", {}, true, {cancel}, false, 1},
        {"cancelled after a wrong one", {}, true, {u"x"_s, cancel}, false, 2},
        {"wrong and nobody to ask", u"bad"_s, false, {}, false, 0},
        {"none and nobody to ask", {}, false, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = Path(u"out%1"_s.arg(&c - cases.data()));
        TPasswordScript script{c.answers};
        const TZipResult result = ZipExtractAll(
            archive, dir, c.given, c.withCallback ? script.Callback() : TZipPasswordCallback());
        EXPECT_EQ(result.Ok, c.ok) << result.Error.toStdString();
        // Asking happens per archive, not per entry: in the asked-once case the three entries
        // share the one answer.
        EXPECT_EQ(script.asked, c.asked);
        // A failed entry never leaves a truncated or garbled file behind.
        EXPECT_EQ(ReadTree(dir), c.ok ? files : TFiles());

        QByteArray out;
        // A fresh script counts the in-memory path on its own; for a single entry it must ask just
        // as often.
        TPasswordScript memoryScript{c.answers};
        const TZipResult memory =
            ZipExtractToMemory(archive, u"sub/b.bin"_s, out, c.given,
                               c.withCallback ? memoryScript.Callback() : TZipPasswordCallback());
        EXPECT_EQ(memory.Ok, c.ok) << memory.Error.toStdString();
        EXPECT_EQ(memoryScript.asked, c.asked);
        // On failure the output buffer is left empty.
        EXPECT_EQ(out, c.ok ? files.at(u"sub/b.bin"_s) : QByteArray());
    }
}

// The encryption header checks a password by one byte only, so about one wrong password in a
// hundred gets past it; the damaged data that follows must count as a wrong password too.
TEST_F(ZipTest, WrongPasswordPassingTheCheckByteIsCaughtByTheData) {
    // One compressible file that zip deflates and one random file that it stores, so a wrong
    // password must be caught by the data in both forms.
    const std::vector<std::pair<const char*, QByteArray>> contents = {
        {"deflated", TextBytes(300)}, {"stored", RandomBytes(3000)}};
    for (const auto& [what, data] : contents) {
        SCOPED_TRACE(what);
        const QString dir = Path(QString::fromUtf8(what));
        WriteFile(dir + u"/a.bin"_s, data);
        const QString archive = dir + u".zip"_s;
        ASSERT_EQ(RunTool(u"/usr/bin/zip"_s, {u"-q"_s, u"-P"_s, u"pw"_s, archive, u"a.bin"_s}, dir)
                      .exitCode,
                  0);
        // Look for such a password with libzip directly.
        QByteArray slipping;
        int code = 0;
        zip_t* raw = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
        ASSERT_NE(raw, nullptr);
        // Tries wrong0, wrong1 and so on until libzip opens the entry, which happens when a
        // password passes the header's check byte; a match is expected long before the 100000 cap.
        for (int i = 0; i < 100000 && slipping.isEmpty(); ++i) {
            const QByteArray candidate = "wrong" + QByteArray::number(i);
            if (zip_file_t* file = zip_fopen_index_encrypted(raw, 0, 0, candidate.constData())) {
                slipping = candidate;
                zip_fclose(file);
            }
        }
        zip_discard(raw);
        ASSERT_FALSE(slipping.isEmpty());

        // The slipping password comes first and must be rejected once its data fails, after which
        // the callback is asked again and supplies pw: two asks, and the correct contents.
        TPasswordScript script{{QString::fromLatin1(slipping), u"pw"_s}};
        const TZipResult result = ZipExtractAll(archive, dir + u"-out"_s, {}, script.Callback());
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(script.asked, 2);
        EXPECT_EQ(ReadFile(dir + u"-out/a.bin"_s), data);

        QByteArray out;
        // Given directly, with no callback to fall back on, the slipping password fails, leaves
        // the buffer empty and creates no file.
        EXPECT_FALSE(
            ZipExtractToMemory(archive, u"a.bin"_s, out, QString::fromLatin1(slipping)).Ok);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_FALSE(ZipExtractAll(archive, dir + u"-bad"_s, QString::fromLatin1(slipping), {}).Ok);
        EXPECT_FALSE(QFileInfo::exists(dir + u"-bad/a.bin"_s));
    }
}

// The excluded name is matched regardless of letter case, so the upper-case spelling skips the
// entry stored in mixed case.
TEST_F(ZipTest, ExtractAllExceptSkipsTheExcludedEntryWhichThenReadsIntoMemory) {
    const QByteArray program = RandomBytes(40000);
    WriteTree(Path(u"pkg"_s), {{u"Kurinos.exe"_s, program},
                               {u"dane/bramki.xml"_s, TextBytes(20)},
                               {u"grafika/logo.bmp"_s, RandomBytes(500)}});
    const QString archive = Path(u"update.zip"_s);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"pkg"_s), {}).Ok);

    const TZipResult result =
        ZipExtractAllExcept(archive, Path(u"app"_s), u"KURINOS.EXE"_s, Recorder());
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.FailedEntries, 0);
    EXPECT_TRUE(m_failures.empty());
    // The expected tree is the source tree minus the excluded entry.
    TFiles expected = ReadTree(Path(u"pkg"_s));
    expected.erase(u"Kurinos.exe"_s);
    EXPECT_EQ(ReadTree(Path(u"app"_s)), expected);

    // ZipFindEntry also ignores case: different spellings give the same index, and a missing name
    // gives -1.
    EXPECT_GE(ZipFindEntry(archive, u"kurinos.exe"_s), 0);
    EXPECT_EQ(ZipFindEntry(archive, u"dane/bramki.xml"_s),
              ZipFindEntry(archive, u"DANE/Bramki.XML"_s));
    EXPECT_EQ(ZipFindEntry(archive, u"missing.exe"_s), -1);
    QByteArray image;
    // The excluded entry can still be read into memory with the password arguments left out.
    ASSERT_TRUE(ZipExtractToMemory(archive, u"Kurinos.exe"_s, image).Ok);
    EXPECT_EQ(image, program);
    EXPECT_FALSE(ZipExtractToMemory(archive, u"missing.exe"_s, image).Ok);
}

TEST_F(ZipTest, NonArchiveFailsBeforeAnythingIsExtracted) {
    WriteTree(Path(u"src"_s), {{u"a.txt"_s, TextBytes(100)}, {u"b.txt"_s, TextBytes(100)}});
    ASSERT_TRUE(ZipAddTree(Path(u"good.zip"_s), Path(u"src"_s), {}).Ok);
    const QByteArray good = ReadFile(Path(u"good.zip"_s));

    struct Case {
        const char* what;
        std::optional<QByteArray> contents;  // nullopt: no such file
    };
    // Four inputs that are not archives: text, an empty file, the first half of a valid archive,
    // and no file at all.
    const std::vector<Case> cases = {
        {"text file", QByteArray("<html>Błąd 404</html>")},
        {"empty file", QByteArray()},
        {"truncated archive", good.left(good.size() / 2)},
        {"missing file", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = Path(u"bad.zip"_s);
        // Removed first so that the missing-file case really has no file and earlier cases leave
        // nothing behind.
        QFile::remove(archive);
        if (c.contents)
            WriteFile(archive, *c.contents);
        const QString dir = Path(u"out"_s);
        EXPECT_FALSE(ZipExtractAll(archive, dir, {}, {}).Ok);
        m_failures.clear();
        // The per-entry function also fails as a whole before its first entry: nothing is counted
        // and no callback runs.
        const TZipResult except = ZipExtractAllExcept(archive, dir, {}, Recorder());
        EXPECT_FALSE(except.Ok);
        EXPECT_FALSE(except.Error.isEmpty());
        EXPECT_EQ(except.FailedEntries, 0);
        EXPECT_TRUE(m_failures.empty());
        EXPECT_TRUE(ReadTree(dir).empty());
        EXPECT_EQ(ZipFindEntry(archive, u"a.txt"_s), -1);
        QByteArray out;
        EXPECT_FALSE(ZipExtractToMemory(archive, u"a.txt"_s, out).Ok);

        // Nor is such a file taken over when adding.
        if (c.contents && !c.contents->isEmpty()) {
            // Checked only for non-empty files; the empty-file case is left out. The existing
            // bytes must be unchanged afterwards.
            EXPECT_FALSE(ZipAddTree(archive, Path(u"src"_s), {}).Ok);
            EXPECT_EQ(ReadFile(archive), *c.contents);
        }
    }
}

TEST_F(ZipTest, DamagedEntryIsAnUnpackingFailureAndTheRestIsExtracted) {
    WriteTree(Path(u"src"_s),
              {{u"a.txt"_s, "aaaa"}, {u"b.bin"_s, RandomBytes(1000)}, {u"c.txt"_s, "cccc"}});
    const QString archive = Path(u"crc.zip"_s);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"src"_s), {}).Ok);
    // b.bin is stored, so flipping a byte of its data leaves a readable archive with a bad CRC.
    QByteArray bytes = ReadFile(archive);
    // Sixteen bytes from the middle of the random file locate its stored data in the archive; XOR
    // with 0x55 alters that byte and leaves the archive's structure intact.
    const QByteArray sample = ReadFile(Path(u"src/b.bin"_s)).mid(500, 16);
    const qsizetype at = bytes.indexOf(sample);
    ASSERT_GE(at, 0);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    WriteFile(archive, bytes);
    // An earlier b.bin already exists; because the damaged entry fails, this file must keep its
    // contents.
    WriteFile(Path(u"out/b.bin"_s), "previous");

    const TZipResult result = ZipExtractAllExcept(archive, Path(u"out"_s), {}, Recorder());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.FailedEntries, 1);
    // Damaged data is an Unpacking failure, and a.txt and c.txt around it are still extracted.
    EXPECT_EQ(m_failures, (std::vector<TItemFailure>{{u"b.bin"_s, TZipItemFailure::Unpacking}}));
    const TFiles expected = {{u"a.txt"_s, "aaaa"}, {u"b.bin"_s, "previous"}, {u"c.txt"_s, "cccc"}};
    EXPECT_EQ(ReadTree(Path(u"out"_s)), expected);

    // ExtractAll stops at the damaged entry and creates no b.bin.
    EXPECT_FALSE(ZipExtractAll(archive, Path(u"out2"_s), {}, {}).Ok);
    EXPECT_FALSE(QFileInfo::exists(Path(u"out2/b.bin"_s)));
}

TEST_F(ZipTest, EntriesThatWouldLandOutsideTheBaseAreRefused) {
    // An absolute name into /tmp, made unique with the temporary directory's name, so the final
    // check can tell whether anything was written there.
    const QByteArray absolute = "/tmp/" + QFileInfo(m_tmp.path()).fileName().toUtf8() + "-abs.txt";
    // Parent steps with forward and back slashes, absolute and drive-prefixed paths, a share path,
    // a bare parent step, and a parent step followed by a space; each must be refused.
    const std::vector<QByteArray> hostile = {
        "../evil.txt", "sub/../../evil2.txt", "..\\evil3.txt", "sub\\..\\..\\evil4.txt",
        absolute,      "C:evil5.txt",         "C:/evil6.txt",  "\\\\server\\share\\evil7.txt",
        "..",          ".. /evil8.txt",
    };
    const QString archive = Path(u"hostile.zip"_s);
    // These are accepted: sub/../fine.txt resolves to fine.txt inside the base, and a backslash
    // counts as a separator, so win\style.txt lands in win/style.txt.
    std::vector<std::pair<QByteArray, QByteArray>> entries = {
        {"good.txt", "good"}, {"sub/../fine.txt", "fine"}, {"win\\style.txt", "win"}};
    for (const QByteArray& name : hostile)
        entries.emplace_back(name, "evil");
    MakeRawArchive(archive, entries);
    // The base sits one level below root, so an entry escaping by one step, such as ../evil.txt,
    // would land in root beside base, where ReadTree(root) would find it.
    const QString base = Path(u"root/base"_s);

    // As a whole the archive is refused before anything is written.
    const TZipResult all = ZipExtractAll(archive, base, {}, {});
    EXPECT_FALSE(all.Ok);
    // The error names the first refused entry.
    EXPECT_TRUE(all.Error.contains(u"../evil.txt"_s)) << all.Error.toStdString();
    EXPECT_TRUE(ReadTree(Path(u"root"_s)).empty());

    // Entry by entry, each hostile one is an unpacking failure and the others are extracted.
    const TZipResult except = ZipExtractAllExcept(archive, base, {}, Recorder());
    EXPECT_FALSE(except.Ok);
    EXPECT_EQ(except.FailedEntries, static_cast<int>(hostile.size()));
    std::vector<TItemFailure> expectedFailures;
    for (const QByteArray& name : hostile)
        expectedFailures.push_back({QString::fromUtf8(name), TZipItemFailure::Unpacking});
    // Failures arrive in archive order, with the names as stored.
    EXPECT_EQ(m_failures, expectedFailures);
    const TFiles inside = {{u"base/good.txt"_s, "good"},
                           {u"base/fine.txt"_s, "fine"},
                           {u"base/win/style.txt"_s, "win"}};
    EXPECT_EQ(ReadTree(Path(u"root"_s)), inside);
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(absolute)));
}

// base/link points at a sibling directory. The entry link/x.txt would be written through that
// link, so it is refused as an unpacking failure while ok.txt is extracted.
TEST_F(ZipTest, SymbolicLinkInsideTheBaseDoesNotLeadOutOfIt) {
    ASSERT_TRUE(QDir().mkpath(Path(u"outside"_s)));
    ASSERT_TRUE(QDir().mkpath(Path(u"base"_s)));
    ASSERT_TRUE(QFile::link(Path(u"outside"_s), Path(u"base/link"_s)));
    const QString archive = Path(u"link.zip"_s);
    MakeRawArchive(archive, {{"link/x.txt", "x"}, {"ok.txt", "ok"}});

    const TZipResult result = ZipExtractAllExcept(archive, Path(u"base"_s), {}, Recorder());
    EXPECT_EQ(m_failures,
              (std::vector<TItemFailure>{{u"link/x.txt"_s, TZipItemFailure::Unpacking}}));
    EXPECT_EQ(result.FailedEntries, 1);
    EXPECT_TRUE(ReadTree(Path(u"outside"_s)).empty());
    EXPECT_EQ(ReadFile(Path(u"base/ok.txt"_s)), "ok");
    // Extracting the whole archive fails on the same entry and still writes nothing outside.
    EXPECT_FALSE(ZipExtractAll(archive, Path(u"base"_s), {}, {}).Ok);
    EXPECT_TRUE(ReadTree(Path(u"outside"_s)).empty());
}

// b.txt is blocked by a directory of the same name, and blocked/c.txt by a file where its
// directory belongs; both are Moving failures, in archive order, while a.txt and d.txt are
// extracted.
TEST_F(ZipTest, TargetThatCannotBeWrittenIsAMovingFailure) {
    WriteTree(Path(u"src"_s),
              {{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}, {u"blocked/c.txt"_s, "c"}, {u"d.txt"_s, "d"}});
    const QString archive = Path(u"m.zip"_s);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"src"_s), {}).Ok);
    const QString base = Path(u"out"_s);
    WriteFile(base + u"/b.txt/inner.txt"_s, "a directory where b.txt should go");
    WriteFile(base + u"/blocked"_s, "a file where a directory should go");

    const TZipResult result = ZipExtractAllExcept(archive, base, {}, Recorder());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.FailedEntries, 2);
    EXPECT_EQ(m_failures,
              (std::vector<TItemFailure>{{u"b.txt"_s, TZipItemFailure::Moving},
                                         {u"blocked/c.txt"_s, TZipItemFailure::Moving}}));
    EXPECT_EQ(ReadFile(base + u"/a.txt"_s), "a");
    EXPECT_EQ(ReadFile(base + u"/d.txt"_s), "d");

    // The same archive extracts into an unobstructed directory, while ExtractAll into an
    // obstructed one fails.
    const TZipResult all = ZipExtractAll(archive, Path(u"out2"_s), {}, {});
    EXPECT_TRUE(all.Ok) << all.Error.toStdString();
    WriteFile(Path(u"out3/b.txt/inner.txt"_s), "blocks");
    EXPECT_FALSE(ZipExtractAll(archive, Path(u"out3"_s), {}, {}).Ok);
}

// Caps the size of files this process may write, so that writing the new archive fails midway.
class TFileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process; the previous handler is saved for the destructor.
    explicit TFileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered, so the destructor can raise it back; the hard limit
        // stays.
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so no write meets the lowered limit while the default
    // handler is back in place.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(ZipTest, FailedAddLeavesTheOldArchiveUnchanged) {
    WriteTree(Path(u"first"_s), {{u"a.txt"_s, "first"}});
    const QString archive = Path(u"keep.zip"_s);
    ASSERT_TRUE(ZipAddTree(archive, Path(u"first"_s), {}).Ok);
    const QByteArray before = ReadFile(archive);

    // 300000 random bytes cannot be compressed below the 100000-byte limit set next, so writing
    // the new archive fails partway.
    WriteTree(Path(u"second"_s), {{u"a.txt"_s, "second"}, {u"big.bin"_s, RandomBytes(300000)}});
    TZipResult result;
    {
        // The limit is lifted at the end of this block, before the assertions read any files.
        TFileSizeLimit limit(100000);
        result = ZipAddTree(archive, Path(u"second"_s), u"pw"_s);
    }
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.isEmpty());
    // The old archive keeps its exact bytes.
    EXPECT_EQ(ReadFile(archive), before);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::Files), QStringList{u"keep.zip"_s});
}

}  // namespace

namespace {

// Rewrites the uncompressed size that the local header and the central directory record of the
// only entry declare, as a hostile archive would.
QByteArray WithDeclaredSize(QByteArray archive, quint32 size) {
    // Writes size little-endian at the given offset: 1000 (0x3E8) becomes E8 03 00 00.
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            archive[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // Only the first local header and the first central record are found, which is enough for a
    // one-entry archive.
    const qsizetype local = archive.indexOf("PK\x03\x04");
    const qsizetype central = archive.indexOf("PK\x01\x02");
    // An empty result tells the caller the signatures were not found; callers assert against it.
    if (local < 0 || central < 0)
        return {};
    // In the ZIP format, offset 22 of a local file header and offset 24 of a central directory
    // record hold the uncompressed size; the CRC and compressed size are left as they were.
    put(local + 22);
    put(central + 24);
    return archive;
}

}  // namespace

TEST_F(ZipTest, ExtractionBeyondTheLimitsIsRefused) {
    TZipLimits limits;
    // Limits are 100 KiB in all and 60 KiB per entry. 50 KiB plus one byte fits; 61 KiB breaks the
    // entry limit; 50 + 50 KiB + 1 byte = 102401 bytes breaks the total although each entry fits;
    // one MiB of zeros compresses to a small archive but declares its full size.
    limits.maxTotalBytes = 100 * 1024;
    limits.maxEntryBytes = 60 * 1024;
    const QByteArray zeros(1024 * 1024, '\0');

    struct Case {
        const char* what;
        TFiles files;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"within", {{u"a.bin"_s, QByteArray(50 * 1024, 'a')}, {u"b.bin"_s, "b"}}, true},
        {"one entry too large", {{u"a.bin"_s, QByteArray(61 * 1024, 'a')}}, false},
        {"all together too large",
         {{u"a.bin"_s, QByteArray(50 * 1024, 'a')},
          {u"b.bin"_s, QByteArray(50 * 1024, 'b')},
          {u"c.bin"_s, "c"}},
         false},
        {"a small archive of a large file", {{u"zeros.bin"_s, zeros}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString src = Path(QString::fromUtf8(c.what) + u"-src"_s);
        const QString out = Path(QString::fromUtf8(c.what) + u"-out"_s);
        const QString archive = src + u".zip"_s;
        WriteTree(src, c.files);
        // Each case gets its own source and output directories, named after the case.
        ASSERT_TRUE(ZipAddTree(archive, src, {}).Ok);
        // The limits go in as the fifth argument.
        const TZipResult result = ZipExtractAll(archive, out, {}, {}, limits);
        EXPECT_EQ(result.Ok, c.ok) << result.Error.toStdString();
        if (c.ok) {
            EXPECT_EQ(ReadTree(out), c.files);
        } else {
            EXPECT_EQ(result.Failure, TZipFailure::TooLarge) << result.Error.toStdString();
            // Refused by the declared sizes: nothing at all is written.
            EXPECT_TRUE(ReadTree(out).empty());
        }
        // Without limits the same archive unpacks.
        EXPECT_TRUE(ZipExtractAll(archive, out + u"-free"_s, {}, {}).Ok);
    }
}

// One MiB of zeros is declared as 1000 bytes, which passes the 100 KiB total limit, so only the
// data actually produced can reveal that the entry is larger.
TEST_F(ZipTest, EntryUnpackingBeyondItsDeclaredSizeIsStopped) {
    WriteTree(Path(u"src"_s), {{u"zeros.bin"_s, QByteArray(1024 * 1024, '\0')}});
    const QString honest = Path(u"honest.zip"_s);
    ASSERT_TRUE(ZipAddTree(honest, Path(u"src"_s), {}).Ok);
    const QByteArray lying = WithDeclaredSize(ReadFile(honest), 1000);
    ASSERT_FALSE(lying.isEmpty());
    const QString archive = Path(u"lying.zip"_s);
    WriteFile(archive, lying);

    TZipLimits limits;
    limits.maxTotalBytes = 100 * 1024;
    const TZipResult result = ZipExtractAll(archive, Path(u"out"_s), {}, {}, limits);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Failure, TZipFailure::TooLarge) << result.Error.toStdString();
    // The failure names the entry.
    EXPECT_EQ(result.Entry, u"zeros.bin"_s);
    // The entry is written through a temporary file that is dropped: no partial file remains.
    EXPECT_TRUE(ReadTree(Path(u"out"_s)).empty());
}

// Runs ExtractAll against one source of each failure kind and checks the kind, the entry named,
// and that an error text is given.
TEST_F(ZipTest, ExtractAllSaysWhyItFailed) {
    WriteTree(Path(u"src"_s), {{u"a.txt"_s, "aaaa"}, {u"b.bin"_s, RandomBytes(1000)}});
    const QString plain = Path(u"plain.zip"_s);
    ASSERT_TRUE(ZipAddTree(plain, Path(u"src"_s), {}).Ok);
    const QString locked = Path(u"locked.zip"_s);
    ASSERT_TRUE(ZipAddTree(locked, Path(u"src"_s), u"tajne"_s).Ok);
    const QString text = Path(u"text.zip"_s);
    WriteFile(text, "<html>Błąd 404</html>");
    const QString hostile = Path(u"hostile.zip"_s);
    MakeRawArchive(hostile, {{"ok.txt", "ok"}, {"../evil.txt", "evil"}});
    const QString damaged = Path(u"damaged.zip"_s);
    {
        QByteArray bytes = ReadFile(plain);
        // Damages the stored random file the same way as in
        // DamagedEntryIsAnUnpackingFailureAndTheRestIsExtracted.
        const qsizetype at = bytes.indexOf(ReadFile(Path(u"src/b.bin"_s)).mid(500, 16));
        ASSERT_GE(at, 0);
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        WriteFile(damaged, bytes);
    }
    // Inside the base named blocked, a.txt is already a directory, so writing that entry fails.
    WriteFile(Path(u"blocked/a.txt/inner"_s), "a directory where a.txt should go");

    struct Case {
        const char* what;
        QString archive;
        QString password;
        QString base;
        TZipFailure failure;
        QString entry;
    };
    const std::vector<Case> cases = {
        {"not an archive", text, {}, Path(u"o1"_s), TZipFailure::NotArchive, {}},
        {"no password", locked, {}, Path(u"o2"_s), TZipFailure::Password, u"a.txt"_s},
        {"wrong password", locked, u"zle"_s, Path(u"o3"_s), TZipFailure::Password, u"a.txt"_s},
        {"outside the base",
         hostile,
         {},
         Path(u"o4"_s),
         TZipFailure::OutsideBase,
         u"../evil.txt"_s},
        {"damaged entry", damaged, {}, Path(u"o5"_s), TZipFailure::Damaged, u"b.bin"_s},
        {"write failure", plain, {}, Path(u"blocked"_s), TZipFailure::Writing, u"a.txt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TZipResult result = ZipExtractAll(c.archive, c.base, c.password, {});
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Failure, c.failure) << result.Error.toStdString();
        EXPECT_EQ(result.Entry, c.entry);
        EXPECT_FALSE(result.Error.isEmpty());
    }
}

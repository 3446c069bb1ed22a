/*
 * Runs the built command-line program as a separate process against a temporary program directory
 * and profile root, then reads back what it left behind. Prepare must succeed before anything
 * else: it checks the temporary directory and the executable, creates the profile root and copies
 * the dane and grafika trees into the program directory. Run adds the same fixed options in front
 * of every call, and the command helpers wrap Run and record a non-fatal test failure on a nonzero
 * exit. Queued parses the tab-separated output of "queue list", Archived reads a wyslane.xml file
 * from the profile root, and SendLog groups a send run's output by queue position.
 */
#include "interop/support/CliProgram.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "TestPaths.h"
#include "xml/TxdataNode.h"

namespace {

const QString kProgram = QStringLiteral(KURINOS_BIN_DIR "/kurinos-cli");

// Copies every file under from to the same relative path under to, creating directories on the
// way, and stops at the first failed copy. QFile::copy refuses an existing target, so copying into
// a filled tree a second time fails.
bool CopyTree(const QString& from, const QString& to, QString* error) {
    QDir source(from);
    if (!source.exists()) {
        *error = from + QStringLiteral(" does not exist (build the kurinos_data target)");
        return false;
    }
    // Only files are listed, so empty directories are not recreated.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // For example, from/x/a.txt lands at to/x/a.txt.
        const QString target = QDir(to).filePath(source.relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target)) {
            *error = QStringLiteral("cannot copy ") + file;
            return false;
        }
    }
    return true;
}

// "queue list" writes a backslash, a line break and a tab as \\, \n and \t.
QString Unescaped(const QString& shown) {
    QString out;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // A lone backslash at the very end is kept as it is. Any other escaped character passes
        // through, so "\\" gives one backslash and "a\tb" gives a, a tab, then b.
        if (shown.at(i) != u'\\' || i + 1 == shown.size()) {
            out += shown.at(i);
            continue;
        }
        const QChar next = shown.at(++i);
        out += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
    }
    return out;
}

}  // namespace

QString CliProgram::Result::Transcript() const {
    // The first arg() fills %1 with the exit code, and the second fills %2 and %3. Standard output
    // is expected to end in its own line break before the stderr marker.
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
}

bool CliProgram::Prepare(QString* error) {
    if (!m_dir.isValid()) {
        *error = m_dir.errorString();
        return false;
    }
    if (!QFileInfo(kProgram).isExecutable()) {
        *error = kProgram + QStringLiteral(" is not built");
        return false;
    }
    // Only the profile root is created here; the program directory comes from CopyTree's mkpath.
    QDir().mkpath(ProfileRoot());
    // && stops after the first failing copy, so error keeps that copy's reason.
    return CopyTree(QStringLiteral(KURINOS_BIN_DIR "/dane"),
                    QDir(ProgramDir()).filePath(QStringLiteral("dane")), error) &&
           CopyTree(QStringLiteral(KURINOS_BIN_DIR "/grafika"),
                    QDir(ProgramDir()).filePath(QStringLiteral("grafika")), error);
}

CliProgram::Result CliProgram::Run(const QStringList& args) const {
    QProcess process;
    // The fixed options come first, so every subcommand sees the same directories and formats. The
    // HH:mm:ss time format matches the time stamp that SendLog strips.
    process.start(
        kProgram,
        QStringList{QStringLiteral("--program-dir"), ProgramDir(), QStringLiteral("--profile-root"),
                    ProfileRoot(), QStringLiteral("--date-format"), QStringLiteral("yyyy-MM-dd"),
                    QStringLiteral("--time-format"), QStringLiteral("HH:mm:ss"),
                    QStringLiteral("--no")} +
            args);
    // Closing standard input gives the program end-of-file at once if it reads from it, so it
    // cannot block waiting for input.
    process.closeWriteChannel();
    Result result;
    // Only a safety net for a program that hangs; a send run over loopback takes seconds.
    if (!process.waitForFinished(180'000)) {
        process.kill();
        process.waitForFinished();
        // exitCode keeps its default of -1 and out stays empty, so a timeout looks like a failed
        // run.
        result.err = QStringLiteral("kurinos-cli did not finish: ") + args.join(u' ');
        return result;
    }
    // A crash also reports -1 instead of whatever exit code QProcess has.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString CliProgram::AddAccount(const QString& gateway, const QStringList& fields) const {
    const Result run =
        Run(QStringList{QStringLiteral("accounts"), QStringLiteral("add"), gateway} + fields);
    // EXPECT rather than ASSERT: the test goes on and still gets whatever was printed.
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.Transcript());
    return run.out.trimmed();
}

void CliProgram::SetConfig(const QString& key, const QString& value) const {
    const Result run = Run({QStringLiteral("config"), QStringLiteral("set"), key, value});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.Transcript());
}

int CliProgram::AddMessage(const QString& gateway, const QString& number,
                           const QStringList& options) const {
    const Result run =
        Run(QStringList{QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                        gateway, QStringLiteral("--numer"), number} +
            options);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.Transcript());
    // Empty lines are dropped, so a trailing line break does not count as a second position. No
    // output gives 0, and so does a line that is not a number, through toInt.
    const QStringList positions = run.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(positions.size(), 1) << qPrintable(run.Transcript());
    return positions.isEmpty() ? 0 : positions.first().toInt();
}

QMap<QString, QString> CliProgram::Queued(const QString& fullNumber) const {
    const Result run = Run({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.Transcript());
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        // Position, number, Bramka, Uzytkownik, Wyslany, NieWysylaj, Status, Tresc.
        const QStringList fields = line.split(u'\t');
        // The escaping shown by "queue list" keeps tabs inside a field from adding columns, so
        // well-formed lines always split into 8. The first line whose number equals fullNumber is
        // returned.
        if (fields.size() == 8 && fields[1] == fullNumber) {
            return {{QStringLiteral("Wyslany"), Unescaped(fields[4])},
                    {QStringLiteral("Status"), Unescaped(fields[6])}};
        }
    }
    return {};
}

QMap<QString, QString> CliProgram::Archived(const QString& number) const {
    // The whole profile root is searched recursively, and only the first wyslane.xml the iterator
    // finds is read.
    QDirIterator it(ProfileRoot(), {QStringLiteral("wyslane.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    auto archive = TxdataNode::Create();
    archive->LoadFromFile(it.next());
    // The first record whose Numer equals number wins. The other fields are copied under their own
    // names.
    for (const auto& record : archive->Children()) {
        if (record->GetValue(QStringLiteral("Numer")) != number)
            continue;
        QMap<QString, QString> fields;
        for (const char* name : {"Status", "Wyslany", "Tresc", "Nadawca"}) {
            const QString field = QString::fromLatin1(name);
            fields.insert(field, record->GetValue(field));
        }
        return fields;
    }
    return {};
}

QMap<int, QStringList> CliProgram::SendLog(const QString& out) {
    // The time stamp is removed from each line before the start pattern is tried.
    static const QRegularExpression time(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )"));
    static const QRegularExpression start(QStringLiteral(R"(^Wysyłanie wiadomości #(\d+)$)"));
    QMap<int, QStringList> log;
    int position = 0;
    // Lines before the first start line are dropped because position is still 0, and so are empty
    // lines. For example, "[12:00:01] Wysyłanie wiadomości #3" followed by "[12:00:02] OK" gives
    // {3: ["OK"]}.
    for (QString line : out.split(u'\n')) {
        line.remove(time);
        const QRegularExpressionMatch match = start.match(line);
        if (match.hasMatch())
            position = match.captured(1).toInt();
        else if (position != 0 && !line.isEmpty())
            log[position] << line;
    }
    return log;
}

/*
 * Lays out a private copy of the shipped program data in a temporary directory and runs the
 * kurinos-cli binary against it as a child process, collecting its exit code and output. Create
 * must be called first: it makes the temporary directory with an empty profiles root and copies
 * dane and grafika into program/, and every other method dereferences m_dir. Each Run puts the
 * program directory, the profile root, fixed date and time formats and --no ahead of the caller's
 * arguments. ConfigSet, AddAccount and QueueAdd are Run with a command prefix that turns failure
 * into error text, and QueueRecord and ArchivedRecord read back the XML files the program wrote
 * into its profile.
 */
#include "providers/support/CliSandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include "TestPaths.h"
#include "support/servers/HttpTestServer.h"
#include "xml/TxdataNode.h"

namespace Providers {

namespace {

// Generous: a send run waits for TLS handshakes with the stand-ins.
constexpr int kProgramGuardMs = 120000;

// Copies only the top-level files, not subdirectories. QFile::copy does not overwrite, so a file
// already present at the target makes the copy fail.
bool CopyDirectory(const QString& from, const QString& to, QString* error) {
    const QDir source(from);
    if (!source.exists()) {
        *error = QStringLiteral("missing %1 (build kurinos_data)").arg(from);
        return false;
    }
    // The result of mkpath is not checked; if it fails, the first copy fails and reports that
    // file.
    QDir().mkpath(to);
    for (const QString& file : source.entryList(QDir::Files)) {
        if (!QFile::copy(source.filePath(file), QDir(to).filePath(file))) {
            *error = QStringLiteral("cannot copy %1").arg(source.filePath(file));
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CliResult::Describe() const {
    // Multi-argument arg fills %2 and %3 in one pass, so a '%' in the program's output is not
    // expanded again. Example: "exit 0\n--- out:\n...--- err:\n...".
    return QStringLiteral("exit %1\n--- out:\n%2--- err:\n%3")
        .arg(exitCode)
        .arg(out, err)
        .toStdString();
}

bool CliSandbox::Create(QString* error) {
    // Assigning a new QTemporaryDir deletes any previous one, which removes its directory.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        *error = m_dir->errorString();
        return false;
    }
    QDir().mkpath(m_dir->filePath(QStringLiteral("profiles")));
    // With &&, grafika is not copied when dane fails, so error keeps the first reason.
    return CopyDirectory(QStringLiteral(KURINOS_BIN_DIR "/dane"),
                         QDir(ProgramDir()).filePath(QStringLiteral("dane")), error) &&
           CopyDirectory(QStringLiteral(KURINOS_BIN_DIR "/grafika"),
                         QDir(ProgramDir()).filePath(QStringLiteral("grafika")), error);
}

QString CliSandbox::ProgramDir() const {
    return m_dir->filePath(QStringLiteral("program"));
}

CliResult CliSandbox::Run(const QStringList& args) const {
    QProcess process;
    process.setProgram(QStringLiteral(KURINOS_BIN_DIR "/kurinos-cli"));
    process.setArguments(
        QStringList{QStringLiteral("--program-dir"), ProgramDir(), QStringLiteral("--profile-root"),
                    m_dir->filePath(QStringLiteral("profiles")), QStringLiteral("--date-format"),
                    QStringLiteral("yyyy-MM-dd"), QStringLiteral("--time-format"),
                    QStringLiteral("HH:mm:ss"), QStringLiteral("--no")} +
        args);
    // Standard input is the null device, so a prompt reads end-of-file instead of blocking the
    // test.
    process.setStandardInputFile(QProcess::nullDevice());
    CliResult result;
    process.start();
    if (!process.waitForStarted()) {
        result.err = process.errorString();
        return result;
    }
    const bool ended = HttpTest::WaitUntil(
        [&process] { return process.state() == QProcess::NotRunning; }, kProgramGuardMs);
    // On timeout the program is killed, and whatever it printed is still read after the marker
    // line.
    if (!ended) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("kurinos-cli did not end\n");
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    // Only a normal exit sets exitCode; a crash or kill leaves -1, which the helpers below treat
    // as failure.
    if (ended && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

bool CliSandbox::ConfigSet(const QString& key, const QString& value, QString* error) const {
    const CliResult run = Run({QStringLiteral("config"), QStringLiteral("set"), key, value});
    // error is written only on failure and otherwise left untouched.
    if (run.exitCode != 0)
        *error = QString::fromStdString(run.Describe());
    return run.exitCode == 0;
}

bool CliSandbox::AddAccount(const QString& gateway, const QList<QPair<QString, QString>>& fields,
                            QString* error) const {
    QStringList args{QStringLiteral("accounts"), QStringLiteral("add"), gateway};
    // Example: {{"Login","firma"},{"Token","t"}} becomes the arguments "Login=firma" and
    // "Token=t".
    for (const auto& [name, value] : fields)
        args.append(name + u'=' + value);
    const CliResult run = Run(args);
    if (run.exitCode != 0)
        *error = QString::fromStdString(run.Describe());
    return run.exitCode == 0;
}

int CliSandbox::QueueAdd(const QString& gateway, const QStringList& options, QString* error) const {
    const CliResult run = Run(QStringList{QStringLiteral("queue"), QStringLiteral("add"),
                                          QStringLiteral("--bramka"), gateway} +
                              options);
    bool ok = false;
    // The first line of output must be the position as an integer, e.g. "3" gives 3. A non-number
    // or a nonzero exit gives 0 and the Describe text.
    const int position = run.out.section(u'\n', 0, 0).trimmed().toInt(&ok);
    if (run.exitCode != 0 || !ok) {
        *error = QString::fromStdString(run.Describe());
        return 0;
    }
    return position;
}

QMap<QString, QString> CliSandbox::QueueRecord(int n) const {
    return Record(QStringLiteral("smsy.xml"), n);
}

QMap<QString, QString> CliSandbox::ArchivedRecord(int n) const {
    return Record(QStringLiteral("wyslane.xml"), n);
}

// Works only when exactly one profile directory exists; with none or several it returns an empty
// map.
QMap<QString, QString> CliSandbox::Record(const QString& file, int n) const {
    // The one profile the program made for itself.
    const QDir root(m_dir->filePath(QStringLiteral("profiles")));
    const QStringList profiles = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QMap<QString, QString> fields;
    if (profiles.size() != 1)
        return fields;
    const auto tree = TxdataNode::Create();
    // n counts from 1, matching the range check against ChildCount and the Child(n) call.
    if (!tree->LoadFromFile(root.filePath(profiles.first() + QStringLiteral("/dane/") + file)) ||
        n < 1 || n > tree->ChildCount()) {
        return fields;
    }
    const TxdataNode* record = tree->Child(n);
    // Each of these eight names becomes a key of the result, whatever value GetValue returns for
    // it.
    for (const char* name :
         {"Status", "Wyslany", "Tresc", "Kraj", "Numer", "Nadawca", "Bramka", "Uzytkownik"}) {
        fields.insert(QString::fromLatin1(name), record->GetValue(QString::fromLatin1(name)));
    }
    return fields;
}

}  // namespace Providers

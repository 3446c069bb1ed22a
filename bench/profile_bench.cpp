// Years of history: a profile with 100,000 archived messages, 10,000 queued, 10,000 contacts and
// 10,000 statistics recipients, made by the generator below, and the built kurinos-cli run on it
// as a whole process the way a user runs it. Each figure is printed beside its floor measured in
// the same run: this program started again as a process that parses the same files with pugixml
// and prints one line per record.
//
//   profile_bench [--cli PATH] [--runs N]
//
// PATH is the kurinos-cli to measure (default: the one beside this program); its dane/ and
// grafika/ are used. Times are the best of N runs (default 3), memory the peak resident set of
// the process (ru_maxrss). Bytes written count every file of the profiles that a command wrote
// (a new inode, or a new size or modification time), at its size afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "messages/Archive.h"
#include "messages/Contacts.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "store/Configuration.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"

// Each spawned process gets a copy of this process's environment. HOME, every XDG_ variable and
// KURINOS_PASSWORD are dropped from it, and the sandbox's own values are put in their place.
extern char** environ;

namespace {

// These counts size both profiles. Queued and statistics messages use the same index range as
// contacts, 0 to 9999, so each of their numbers maps straight onto a contact's number.
constexpr int kArchived = 100000;
constexpr int kQueued = 10000;
constexpr int kContacts = 10000;
constexpr int kRecipients = 10000;
// Archive entries go to twice as many numbers as there are contacts: half of the rows name one.
constexpr int kArchiveNumbers = 2 * kContacts;
// All numbers are this base plus an index. Contact 5000 gets 601005000, and so does queued message
// 5000. Archived message 25000 gets 601000000 + 25000 % 20000 = 601005000, the same number.
// Archived message 15000 gets 601015000, which no contact has.
constexpr int kFirstNumber = 601000000;

// These are the folder names of the two profiles under the profile root. The second profile gets
// the same messages and statistics but no contacts, so any cost of looking up names shows as the
// difference between the two.
const QString kFull = QStringLiteral("Pelny");
const QString kNoContacts = QStringLiteral("BezKontaktow");

// Where a profile keeps a data file, from the profile's folder.
QString DataFile(const char* name) {
    // The result is relative. ProfileFile joins it to a profile's folder, so the size and file
    // lists name the same files in both profiles.
    return QStringLiteral("dane/") + QLatin1String(name);
}

// An unsent record carries only the addressing attributes and the Tresc child. A sent record also
// gets a send date, an archive id of the form bench-i, and Wyslany and Status children. The text
// is repeated four times, so each record carries a few hundred characters, most of them non-ASCII.
std::unique_ptr<TxdataNode> Message(int i, bool sent) {
    auto sms = TxdataNode::Create(QStringLiteral("SMS"));
    sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
    sms->SetAttribute(QStringLiteral("Numer"),
                      QString::number(kFirstNumber + (sent ? i % kArchiveNumbers : i)));
    sms->SetAttribute(QStringLiteral("Bramka"), QStringLiteral("Demo"));
    sms->SetAttribute(QStringLiteral("Uzytkownik"), QStringLiteral("demo"));
    sms->SetAttribute(QStringLiteral("Nadawca"), QStringLiteral("Jan"));
    sms->AddChild(QStringLiteral("Tresc"))
        ->SetNodeValue(QStringLiteral("Zażółć gęślą jaźń, wiadomość numer %1 do wysłania w "
                                      "odpowiednim czasie, z pozdrowieniami od nadawcy. ")
                           .arg(i)
                           .repeated(4));
    if (sent) {
        sms->SetAttribute(QStringLiteral("DataWyslania"), QStringLiteral("2026-12-01 12:00:00"));
        sms->SetAttribute(QStringLiteral("IdArchiwum"), QStringLiteral("bench-%1").arg(i));
        sms->AddChild(QStringLiteral("Wyslany"))->SetNodeValue(QStringLiteral("1"));
        sms->AddChild(QStringLiteral("Status"))->SetNodeValue(QStringLiteral("Wysłano"));
    }
    return sms;
}

// The name is padded to five digits, so contact 42 is named "Kontakt 00042".
std::unique_ptr<TxdataNode> Contact(int i) {
    auto contact = TxdataNode::Create(QStringLiteral("Kontakt"));
    contact->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
    contact->SetAttribute(QStringLiteral("Nazwa"),
                          QStringLiteral("Kontakt %1").arg(i, 5, 10, QChar(u'0')));
    contact->SetAttribute(QStringLiteral("Numer"), QString::number(kFirstNumber + i));
    return contact;
}

// The sandbox: a program directory whose shipped data are links to those of the measured
// kurinos-cli, a profile root, a home and a runtime directory.
struct TSandbox {
    // Dir is declared before Root, so it is already made when the constructor reads Dir.path() for
    // a Root given as empty.
    QTemporaryDir Dir;
    QString Root;
    QString Cli;

    // The root is a temporary folder of the sandbox's own, or the given one.
    TSandbox(const QString& cli, const QString& root = QString())
        : Root(root.isEmpty() ? Dir.path() : root), Cli(cli) {
        // The program folder, both profile folders and the run folder must exist before anything
        // opens a profile. The run folder serves as the lock folder and as XDG_RUNTIME_DIR, and it
        // is limited to its owner.
        QDir().mkpath(ProgramDir());
        for (const QString& profile : {kFull, kNoContacts})
            QDir().mkpath(ProfileRoot() + profile);
        QDir().mkpath(Path(QStringLiteral("run")));
        QFile::setPermissions(Path(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The dane and grafika folders that sit beside the measured kurinos-cli are linked into
        // the sandbox's program folder. In this way the generator and the CLI read the same
        // shipped data without copying it.
        const QString shipped = QFileInfo(cli).absolutePath();
        for (const QString& folder : {QStringLiteral("dane"), QStringLiteral("grafika")})
            QFile::link(shipped + u'/' + folder, ProgramDir() + folder);
    }

    QString Path(const QString& name) const { return Root + u'/' + name; }
    QString ProgramDir() const { return Path(QStringLiteral("program/")); }
    QString ProfileRoot() const { return Path(QStringLiteral("profile/")); }
    QString Home() const { return Path(QStringLiteral("home")); }

    // These paths are used only by the in-process generator. The CLI reaches the same folders
    // through --program-dir, --profile-root and the HOME and XDG variables that RunProcess sets.
    TProfileEnvironment Environment() const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.AppDataDir = Home() + QStringLiteral("/.local/share/");
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = ProfileRoot();
        env.SecretKeyPath = Path(QStringLiteral("klucz"));
        env.LockDir = Path(QStringLiteral("run"));
        return env;
    }

    // The profile of the issue; the second one is the same without contacts.
    bool Generate() {
        {
            // The inner scope destroys the first context before the second is made, so the two
            // profiles are never open together. Each profile switches statistics on before any
            // sends are counted. If Open or Close fails, the whole generation is reported as
            // failed.
            TProfileContext context(Environment());
            AddDataCoreSubsystems(context);
            if (!context.Open(kFull))
                return false;
            context.Configuration().SetConfigBool(QStringLiteral("Statystyki"), true);
            for (int i = 0; i < kRecipients; ++i)
                context.Statistics()->CountSent(Message(2 * i, false).get());
            for (int i = 0; i < kContacts; ++i)
                context.Contacts()->AppendContact(Contact(i));
            std::vector<std::unique_ptr<TxdataNode>> queued;
            for (int i = 0; i < kQueued; ++i)
                queued.push_back(Message(i, false));
            // All records are handed over in one Append call, not one call per record.
            context.Queue()->Append(std::move(queued));
            std::vector<std::unique_ptr<TxdataNode>> archived;
            for (int i = 0; i < kArchived; ++i)
                archived.push_back(Message(i, true));
            context.Archive()->Append(std::move(archived));
            if (!context.Close())
                return false;
        }
        TProfileContext context(Environment());
        AddDataCoreSubsystems(context);
        if (!context.Open(kNoContacts))
            return false;
        context.Configuration().SetConfigBool(QStringLiteral("Statystyki"), true);
        for (int i = 0; i < kRecipients; ++i)
            context.Statistics()->CountSent(Message(2 * i, false).get());
        std::vector<std::unique_ptr<TxdataNode>> queued;
        for (int i = 0; i < kQueued; ++i)
            queued.push_back(Message(i, false));
        context.Queue()->Append(std::move(queued));
        std::vector<std::unique_ptr<TxdataNode>> archived;
        for (int i = 0; i < kArchived; ++i)
            archived.push_back(Message(i, true));
        context.Archive()->Append(std::move(archived));
        return context.Close();
    }

    QString ProfileFile(const QString& profile, const QString& name) const {
        return ProfileRoot() + profile + u'/' + name;
    }
};

// Seconds is wall time. PeakKiB comes from ru_maxrss, which Linux reports in kilobytes. ExitCode
// stays -1 when the spawn fails or the child does not exit normally. OutputLines counts the lines
// the child wrote to standard output.
struct TRun {
    double Seconds = 0;
    long PeakKiB = 0;
    int ExitCode = -1;
    qint64 OutputLines = 0;
};

// toStdString encodes to UTF-8, so paths and arguments with non-ASCII characters reach execve as
// UTF-8 bytes.
std::vector<std::string> Utf8(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// Starts the program as a process with its output going to a file, and waits for its end.
TRun RunProcess(const QString& program, const QStringList& arguments, const QString& home,
                const QString& runtimeDir, const QString& outputFile) {
    // The argv pointers point into the strings of args, so args must outlive the spawn.
    // posix_spawn, unlike posix_spawnp, does not search PATH, so the program must be given as a
    // path.
    std::vector<std::string> args = Utf8(QStringList{program} + arguments);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    // rfind("XDG_", 0) == 0 is a prefix test. Every XDG_ variable of the caller is dropped, not
    // only the ones set again below.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "KURINOS_PASSWORD")
            continue;
        envStrings.push_back(entry);
    }
    // Every configuration, data, cache and state folder points into the sandbox's home, so the CLI
    // cannot read or write the user's own files.
    const std::string h = home.toStdString();
    envStrings.push_back("HOME=" + h);
    envStrings.push_back("XDG_CONFIG_HOME=" + h + "/.config");
    envStrings.push_back("XDG_DATA_HOME=" + h + "/.local/share");
    envStrings.push_back("XDG_CACHE_HOME=" + h + "/.cache");
    envStrings.push_back("XDG_STATE_HOME=" + h + "/.local/state");
    envStrings.push_back("XDG_RUNTIME_DIR=" + runtimeDir.toStdString());
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputFile.toStdString();
    // Standard output goes to the given file and standard error to the same name plus ".err". Both
    // are truncated on each run, so the files hold only the last run.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TRun run;
    timespec start{};
    // The clock starts before posix_spawn, so the time includes starting the process and loading
    // the program.
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    // On a failed spawn the run is returned with Seconds 0 and ExitCode -1. best then reports the
    // error and treats the run as 0 seconds.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 returns the resource use of this child alone, which gives a peak memory that belongs
    // to the one command.
    wait4(pid, &status, 0, &usage);
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond difference may be negative. A start of 5.9 s and an end of 7.1 s give 2 +
    // (-0.8) = 1.2 s.
    run.Seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    run.PeakKiB = usage.ru_maxrss;
    // A child ended by a signal counts as exit code -1.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Lines are counted by reading the output file again after the child ends. A last line without
    // a newline still counts as one.
    QFile output(outputFile);
    if (output.open(QIODevice::ReadOnly)) {
        while (!output.atEnd()) {
            output.readLine();
            ++run.OutputLines;
        }
    }
    return run;
}

// What identifies one state of a file.
struct TFileState {
    qint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    bool operator==(const TFileState&) const = default;
};

// The result maps each regular file under root, in any subfolder, to its inode, size and
// modification time in nanoseconds. A time of 1 s and 500 ns gives 1000000500.
std::map<QString, TFileState> Snapshot(const QString& root) {
    std::map<QString, TFileState> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat does not follow links, so symbolic links are skipped. A file that vanishes between
        // listing and lstat is skipped too.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        files[path] = {qint64(st.st_ino), qint64(st.st_size),
                       qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return files;
}

struct TWrites {
    qint64 Bytes = 0;
    QStringList Files;
};

// A file counts as written when it is new, or when its inode, size or time changed. It is counted
// at its size afterwards. A file replaced by a rename has a new inode, so it counts even if its
// size and time match. Removed files are listed but add no bytes.
TWrites Written(const std::map<QString, TFileState>& before,
                const std::map<QString, TFileState>& after, const QString& root) {
    TWrites writes;
    for (const auto& [path, state] : after) {
        const auto old = before.find(path);
        if (old != before.end() && old->second == state)
            continue;
        writes.Bytes += state.Size;
        writes.Files << QDir(root).relativeFilePath(path);
    }
    for (const auto& [path, state] : before) {
        if (!after.count(path))
            writes.Files << QDir(root).relativeFilePath(path) + QStringLiteral(" (removed)");
    }
    return writes;
}

// Every run goes through best, with the sandbox's home, run folder and a shared output file. Each
// measured command is therefore a separate process.
class TBench {
public:
    TBench(TSandbox& sandbox, int runs) : m_sandbox(sandbox), m_runs(runs) {}

    // The options name the sandbox's program folder and profile root and the profile to use. A
    // runs of 0 means the count given on the command line.
    TRun Cli(const QString& profile, const QStringList& command, int runs = 0) {
        QStringList args{QStringLiteral("--program-dir"),
                         m_sandbox.ProgramDir(),
                         QStringLiteral("--profile-root"),
                         m_sandbox.ProfileRoot(),
                         QStringLiteral("--profile"),
                         profile,
                         QStringLiteral("--no")};
        args += command;
        return best(m_sandbox.Cli, args, runs);
    }

    // pugixml parsing the named files and printing one line per record of each.
    TRun Floor(const QStringList& files, int runs = 0) {
        // The floor is this same program started with --floor and the file paths as arguments, so
        // it pays the same costs of starting a process.
        return best(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--floor")} + files, runs);
    }

    // The profiles made by this program started again as a process of its own, so that the
    // memory of the generator does not count in the peak of the processes started later.
    bool Generate() {
        // GenerateMain reads the root as argv[2] and the CLI as argv[3]. The order of this list
        // must match. The generation runs only once.
        return best(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--generate"), m_sandbox.Root, m_sandbox.Cli}, 1)
                   .ExitCode == 0;
    }

    // Exactly one run is made between the two snapshots. Commands such as queue block change the
    // profile, so a repeated run would measure a different state.
    TWrites Writes(const QString& profile, const QStringList& command, TRun* run = nullptr) {
        const QString profiles = m_sandbox.ProfileRoot();
        const auto before = Snapshot(profiles);
        const TRun done = Cli(profile, command, 1);
        if (run)
            *run = done;
        return Written(before, Snapshot(profiles), profiles);
    }

private:
    // The time kept is the fastest run. The peak memory kept is the largest over all runs. The
    // exit code and line count come from the last run. Seconds starts at 1e9 so that the first run
    // always replaces it.
    TRun best(const QString& program, const QStringList& args, int runs) {
        TRun best;
        best.Seconds = 1e9;
        for (int i = 0; i < (runs > 0 ? runs : m_runs); ++i) {
            // Every run writes the same out.txt and out.txt.err, which is why a failure's error
            // file is read right after its run.
            const TRun run =
                RunProcess(program, args, m_sandbox.Home(), m_sandbox.Path(QStringLiteral("run")),
                           m_sandbox.Path(QStringLiteral("out.txt")));
            // A failed run is reported with its standard error but still counts toward the
            // figures, so the caller should read ExitCode.
            if (run.ExitCode != 0) {
                QFile err(m_sandbox.Path(QStringLiteral("out.txt.err")));
                err.open(QIODevice::ReadOnly);
                std::fprintf(stderr, "profile_bench: %s %s ended with %d: %s\n",
                             qPrintable(program), qPrintable(args.join(u' ')), run.ExitCode,
                             err.readAll().constData());
            }
            if (run.Seconds < best.Seconds)
                best.Seconds = run.Seconds;
            best.PeakKiB = std::max(best.PeakKiB, run.PeakKiB);
            best.ExitCode = run.ExitCode;
            best.OutputLines = run.OutputLines;
        }
        return best;
    }

    TSandbox& m_sandbox;
    int m_runs;
};

// The last column is the command's time divided by the floor's. A floor of zero seconds prints
// 0.00x.
void PrintTime(const char* what, const TRun& run, const TRun& floor, const char* bar) {
    std::printf("%-34s %9.3f s  %8lld lines | pugixml %7.3f s | %6.2fx  %s\n", what, run.Seconds,
                static_cast<long long>(run.OutputLines), floor.Seconds,
                floor.Seconds > 0 ? run.Seconds / floor.Seconds : 0.0, bar);
}

// The files start at argv[2], after --floor. All documents are parsed and kept before anything is
// printed, so the peak memory holds every file at once, as a program with the whole profile open
// would.
int FloorMain(int argc, char** argv) {
    std::vector<std::unique_ptr<pugi::xml_document>> documents;
    for (int i = 2; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QByteArray bytes = file.readAll();
        // The program's files name elements after numbers ("<2026>"), which XML does not
        // allow: such a name starts with "_" instead, in the same pass over the bytes.
        char* data = bytes.data();
        // The bound at + 2 < size keeps data[at + 2] inside the buffer, which is the farthest
        // index that name can reach. In "</2026>" the '/' moves name to the '2', and the tag
        // becomes "</_026>".
        for (qsizetype at = 0; at + 2 < bytes.size(); ++at) {
            if (data[at] != '<')
                continue;
            const qsizetype name = data[at + 1] == '/' ? at + 2 : at + 1;
            if (data[name] >= '0' && data[name] <= '9')
                data[name] = '_';
        }
        auto doc = std::make_unique<pugi::xml_document>();
        // The buffer is parsed in place, with latin1 as the default encoding. A file that does not
        // parse ends the floor with exit code 1, and best then reports it.
        if (!doc->load_buffer(data, size_t(bytes.size()), pugi::parse_default,
                              pugi::encoding_latin1)) {
            std::fprintf(stderr, "floor: %s does not parse\n", argv[i]);
            return 1;
        }
        documents.push_back(std::move(doc));
    }
    for (const auto& doc : documents) {
        // One line is printed for each child of the root element. It gives the element name, its
        // Numer attribute and the text of its Tresc child. A record that lacks these prints empty
        // fields.
        for (pugi::xml_node record : doc->document_element().children()) {
            std::printf("%s\t%s\t%s\n", record.name(), record.attribute("Numer").value(),
                        record.child_value("Tresc"));
        }
    }
    return 0;
}

// This runs in a process of its own. It needs at least the flag, a root and a CLI path, and
// otherwise returns 2. Prompts are scripted here, so any question the profile code asks is
// recorded. A recorded prompt fails the generation even though the profile was written.
int GenerateMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    TScriptedPrompts prompts;
    const TScopedPromptBoxes guard(&prompts);
    // The sandbox is built on the root the parent made, with the same layout, so the profiles land
    // where the parent's CLI runs will look.
    TSandbox sandbox(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2]));
    if (!sandbox.Generate()) {
        std::fprintf(stderr, "profile_bench: the profile could not be made\n");
        return 1;
    }
    if (!prompts.Calls().empty()) {
        std::fprintf(stderr, "profile_bench: unexpected prompts: %s\n",
                     qPrintable(prompts.Describe()));
        return 1;
    }
    return 0;
}

}  // namespace

// The two helper modes are chosen on argv[1] before QCoreApplication is made. FloorMain makes no
// application at all, which keeps Qt's memory out of the floor's peak.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0)
        return FloorMain(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--generate") == 0)
        return GenerateMain(argc, argv);
    QCoreApplication app(argc, argv);
    QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/kurinos-cli");
    int runs = 3;
    const QStringList args = app.arguments();
    // The bound i + 1 < size means a trailing --cli or --runs with no value is ignored. A --runs
    // value that is not a number reads as 0 and becomes 1.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--cli"))
            cli = QFileInfo(args[++i]).absoluteFilePath();
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
    }
    if (!QFileInfo(cli).isExecutable()) {
        std::fprintf(stderr, "profile_bench: no kurinos-cli at %s\n", qPrintable(cli));
        return 1;
    }

    // The sandbox's temporary folder, with both profiles in it, is removed when main returns.
    TSandbox sandbox(cli);
    TBench bench(sandbox, runs);
    QElapsedTimer made;
    made.start();
    if (!bench.Generate())
        return 1;
    // Sizes are in decimal megabytes, and a missing file reads as size 0.
    const auto size = [&](const QString& name) {
        return QFileInfo(sandbox.ProfileFile(kFull, name)).size() / 1e6;
    };
    std::printf(
        "profile: %d archived (%.1f MB), %d queued (%.1f MB), %d contacts, %d statistics "
        "recipients (configuration %.1f MB); made in %.1f s; %s; best of %d runs\n",
        kArchived, size(DataFile(kArchiveFileName)), kQueued, size(DataFile(kQueueFileName)),
        kContacts, kRecipients, size(QStringLiteral("kurinosr2.xml")), made.elapsed() / 1000.0,
        qPrintable(cli), runs);

    // The profile's data files; the small shipped ones are not counted on either side.
    const auto profileFiles = [&](const QString& profile, bool archive) {
        // The configuration file and the queue are counted for every command. The archive is added
        // only for the archive figures, so each floor parses what the measured command needs.
        QStringList files;
        files << sandbox.ProfileFile(profile, QStringLiteral("kurinosr2.xml"))
              << sandbox.ProfileFile(profile, DataFile(kQueueFileName));
        if (archive)
            files << sandbox.ProfileFile(profile, DataFile(kArchiveFileName));
        return files;
    };

    // A first run of each kind puts the files into the page cache.
    bench.Cli(kFull, {QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("1")}, 1);
    // These first runs are not kept. They only load the files and programs into the page cache.
    bench.Floor(profileFiles(kFull, true), 1);

    // Each floor is measured after the warm-up and with the same number of runs as the commands it
    // is compared with.
    const TRun openFloor = bench.Floor(profileFiles(kFull, false));
    const TRun archiveFloor = bench.Floor(profileFiles(kFull, true));
    const TRun open =
        bench.Cli(kFull, {QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("1")});
    PrintTime("open (queue show 1)", open, openFloor, "bar <= 2x");
    PrintTime("queue list", bench.Cli(kFull, {QStringLiteral("queue"), QStringLiteral("list")}),
              openFloor, "");
    PrintTime("contacts list",
              bench.Cli(kFull, {QStringLiteral("contacts"), QStringLiteral("list")}), openFloor,
              "");
    const TRun archive = bench.Cli(kFull, {QStringLiteral("archive"), QStringLiteral("list")});
    const TRun archiveBare =
        bench.Cli(kNoContacts, {QStringLiteral("archive"), QStringLiteral("list")});
    PrintTime("archive list", archive, archiveFloor, "");
    PrintTime("archive list, no contacts", archiveBare, archiveFloor, "");
    // This ratio measures the cost of contacts in the archive listing, since both profiles have
    // identical archives.
    std::printf("%-34s %6.2fx  bar <= 1.2x\n", "archive list: contacts / none",
                archive.Seconds / archiveBare.Seconds);
    const TRun stats = bench.Cli(kFull, {QStringLiteral("stats")});
    const TRun statsBare = bench.Cli(kNoContacts, {QStringLiteral("stats")});
    PrintTime("stats", stats, openFloor, "");
    PrintTime("stats, no contacts", statsBare, openFloor, "");
    std::printf("%-34s %6.2fx  bar <= 1.2x\n", "stats: contacts / none",
                stats.Seconds / statsBare.Seconds);

    // Peak memory is compared against the floor that parsed the same files. Both come from
    // ru_maxrss of the separate processes.
    std::printf("%-34s %9.1f MiB | pugixml %7.1f MiB | %6.2fx  bar <= 1.5x\n", "peak memory, open",
                open.PeakKiB / 1024.0, openFloor.PeakKiB / 1024.0,
                double(open.PeakKiB) / double(openFloor.PeakKiB));
    std::printf("%-34s %9.1f MiB | pugixml %7.1f MiB | %6.2fx  bar <= 1.5x\n",
                "peak memory, archive list", archive.PeakKiB / 1024.0,
                archiveFloor.PeakKiB / 1024.0,
                double(archive.PeakKiB) / double(archiveFloor.PeakKiB));

    // The three data files of the full profile are summed before any write command runs, so the
    // size printed is the one from before the changes.
    qint64 dataBytes = 0;
    for (const QString& file : profileFiles(kFull, true))
        dataBytes += QFileInfo(file).size();
    // Each line gives the bytes and files a command wrote, listed by name, beside the total size
    // of the data files.
    const auto printWrites = [&](const char* what, const TWrites& writes, const char* bar) {
        std::printf("%-34s %9.3f MB in %lld files [%s] | data files %.1f MB  %s\n", what,
                    writes.Bytes / 1e6, static_cast<long long>(writes.Files.size()),
                    qPrintable(writes.Files.join(QStringLiteral(", "))), dataBytes / 1e6, bar);
    };
    // These commands run in order on the same profile. The second block repeats the first on the
    // already blocked message, and queue add runs last because it grows the queue.
    printWrites(
        "written by queue show 1",
        bench.Writes(kFull, {QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("1")}),
        "bar: nothing");
    printWrites("written by queue block 1",
                bench.Writes(
                    kFull, {QStringLiteral("queue"), QStringLiteral("block"), QStringLiteral("1")}),
                "bar: the queue (and its backup)");
    printWrites("written by queue block 1 again",
                bench.Writes(
                    kFull, {QStringLiteral("queue"), QStringLiteral("block"), QStringLiteral("1")}),
                "bar: the queue (and its backup)");
    printWrites("written by archive list",
                bench.Writes(kFull, {QStringLiteral("archive"), QStringLiteral("list")}),
                "bar: nothing");
    printWrites("written by queue add",
                bench.Writes(kFull, {QStringLiteral("queue"), QStringLiteral("add"),
                                     QStringLiteral("--bramka"), QStringLiteral("Demo"),
                                     QStringLiteral("--numer"), QStringLiteral("600100200"),
                                     QStringLiteral("--tresc"), QStringLiteral("Hej")}),
                "bar: the queue, once (and its backup)");
    return 0;
}

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "store/DataFiles.h"
#include "store/Configuration.h"
#include "store/ProfileIni.h"
#include "store/ProfilePaths.h"
#include "store/SecretBox.h"

class QLockFile;
class TAccounts;
class TArchive;
class TContacts;
class TProfileContext;
class TQueue;
class TQueueColumns;
class TReferenceData;
class TSending;
class TStatistics;

// A part of the program that keeps data in the open profile (queue, contacts, sender, timers,
// ...). Each attaches to the load and shut-down sequences at fixed places.
class TProfileSubsystem {
public:
    virtual ~TProfileSubsystem();
    // Loads its data after the configuration, before the password is asked; in the order
    // subsystems were added.
    virtual void Load(TProfileContext&) {}
    // Runs once the profile is open (password accepted); in the order subsystems were added.
    virtual void Opened(TProfileContext&) {}
    // Saves and lets go of its data at shut-down, before the configuration is saved; in the
    // reverse order, so what was added last (timers) stops first.
    virtual void Shutdown(TProfileContext&) {}
};

// Where the program runs and what its front end contributes.
struct TProfileEnvironment {
    QString ProgramDir;
    // The program's own file in ProgramDir, which the updater replaces; empty = the running
    // executable's file name.
    QString ProgramFile;
    QString AppDataDir;
    QString ProfileIniPath;
    // The command line's --profile-root; empty = as the start-up record says.
    QString ProfileRootOverride;
    // Where sealed secrets' key lives; empty = the user's default key file.
    QString SecretKeyPath;
    // Folder for the per-profile open locks; empty = the user's runtime directory.
    QString LockDir;
    // A password given in advance (the command line's --password): used instead of asking.
    std::optional<QString> Password;
    // The main window, when there is one.
    IWindowGeometry* Window = nullptr;
    // Starts the updater (the answer "Tak" to the question about a broken shipped file).
    std::function<void()> StartUpdater;
    // The profile selection window: the chosen name, or none when closed without a choice.
    // Without it a refused password ends the opening at once, without asking to try again.
    std::function<std::optional<QString>(const QStringList& profiles)> ChooseProfile;
};

// The open lock of the profile in that directory: one file per profile directory in lockDir (the
// user's runtime directory when empty), outside the profile so that it never lands in an export.
// Whoever holds it has the profile open; everything else about a running holder (its command
// socket) is named after it.
QString ProfileLockPath(const QString& lockDir, const QString& profileDir);

// The address shown in the notice about the program's web site.
inline constexpr char kVendorSiteAddress[] = "https://kurinos.example/";

// The open profile: its directories, the encrypted-files index, the configuration and every
// subsystem's data, with the load, shut-down and switch sequences that open and close it.
class TProfileContext {
public:
    explicit TProfileContext(TProfileEnvironment environment);
    ~TProfileContext();
    TProfileContext(const TProfileContext&) = delete;
    TProfileContext& operator=(const TProfileContext&) = delete;

    // Adds a part of the program before Open; from then on its typed accessor below answers
    // with it (a kind the context does not name is only loaded, opened and shut down).
    template <typename T>
    T& AddSubsystem(std::unique_ptr<T> subsystem) {
        T& added = *subsystem;
        attach(added);
        m_subsystems.push_back(std::move(subsystem));
        return added;
    }

    // The parts of the open profile; null for a part that was not added.
    TStatistics* Statistics() const { return m_statistics; }
    TQueueColumns* QueueColumns() const { return m_queueColumns; }
    TQueue* Queue() const { return m_queue; }
    TReferenceData* Reference() const { return m_reference; }
    TContacts* Contacts() const { return m_contacts; }
    TAccounts* Accounts() const { return m_accounts; }
    TArchive* Archive() const { return m_archive; }
    TSending* Sending() const { return m_sending; }

    // The start-up sequence without windows: directories, "profile.ini", the profile choice
    // (the requested name, else the last profile with auto-login or the selection window),
    // then the load sequence. False when the profile is open elsewhere or the password was
    // refused; Error() says why.
    bool Open(const QString& requestedProfile = QString());
    // The shut-down sequence: every subsystem saves, then the configuration, "profile.ini" and
    // the index. Safe to call twice. False when something could not be saved (SaveProblems()).
    bool Close();
    // Files that could not be written since the profile was opened; subsystems add theirs.
    const QStringList& SaveProblems() const { return m_saveProblems; }
    void ReportSaveProblem(const QString& problem);
    // Lets go of the profile without saving anything (a command that only needed access).
    void Release();
    // Closes this profile and opens another one.
    bool SwitchProfile(const QString& name);
    bool IsOpen() const { return m_open; }
    const QString& Error() const { return m_error; }
    // Data files that could not be read while loading (kept aside as "<name>.uszkodzony").
    const QStringList& LoadProblems() const { return m_loadProblems; }

    const TProfileEnvironment& Environment() const { return m_env; }
    // The lock this context holds while the profile is open; empty otherwise.
    QString LockPath() const;
    const TProfilePaths& Paths() const { return m_paths; }
    TProfilKonfig& ProfilKonfig() { return m_konfig; }
    TEncryptedIndex& Index() { return *m_index; }
    TKonfiguracja& Configuration() { return *m_config; }
    TSecretBox& Secrets() { return *m_secrets; }

    // A subsystem that cannot go on (a broken shipped file the user will not update) asks the
    // program to end: the opening fails with this reason once the current step is done.
    void RequestTerminate(const QString& reason);
    bool TerminateRequested() const { return m_terminate; }

    // Loads a profile data file through the index; a problem is remembered in LoadProblems().
    void LoadProfileDataFile(TxdataNode& tree, const QString& path);

    // The "*.bmp" pictures of the picture directory by file name; -1 for an unknown name.
    const QStringList& PictureNames() const { return m_pictures; }
    int PictureIndex(const QString& fileName) const;

    // Names of the entries of the profile root, sorted.
    QStringList ProfileNames() const;

    // The single steps, public for the front ends and tests that drive them one by one.
    void ComputePathsFor(const QString& profileName);
    void RunCompatibilityNotices();
    bool CheckPassword();

private:
    void attach(TProfileSubsystem&) {}
    void attach(TStatistics& part) { m_statistics = &part; }
    void attach(TQueueColumns& part) { m_queueColumns = &part; }
    void attach(TQueue& part) { m_queue = &part; }
    void attach(TReferenceData& part) { m_reference = &part; }
    void attach(TContacts& part) { m_contacts = &part; }
    void attach(TAccounts& part) { m_accounts = &part; }
    void attach(TArchive& part) { m_archive = &part; }
    void attach(TSending& part) { m_sending = &part; }

    // One attempt at the load sequence for the profile the paths name.
    enum class TLoadOutcome { Opened, Failed, RetryAnotherProfile };
    TLoadOutcome loadOnce();
    bool loadSequence();
    bool acquireLock();
    bool takeOverUnreadableLock();
    void releaseLock();

    TProfileEnvironment m_env;
    TProfilKonfig m_konfig;
    TProfilePaths m_paths;
    std::unique_ptr<TEncryptedIndex> m_index;
    std::unique_ptr<TKonfiguracja> m_config;
    std::unique_ptr<TSecretBox> m_secrets;
    std::unique_ptr<QLockFile> m_lock;
    std::vector<std::unique_ptr<TProfileSubsystem>> m_subsystems;
    TStatistics* m_statistics = nullptr;
    TQueueColumns* m_queueColumns = nullptr;
    TQueue* m_queue = nullptr;
    TReferenceData* m_reference = nullptr;
    TContacts* m_contacts = nullptr;
    TAccounts* m_accounts = nullptr;
    TArchive* m_archive = nullptr;
    TSending* m_sending = nullptr;
    QStringList m_pictures;
    QStringList m_loadProblems;
    QStringList m_saveProblems;
    QString m_error;
    bool m_open = false;
    bool m_terminate = false;
};

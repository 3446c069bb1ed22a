#include "store/ProfileContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include "platform/Platform.h"
#include "store/Log.h"
#include "store/ProfileManager.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

const QLatin1String kWelcome("Witaj w programie Kurinos R2 v1.84!");

}  // namespace

TProfileSubsystem::~TProfileSubsystem() = default;

TProfileContext::TProfileContext(TProfileEnvironment environment)
    : m_env(std::move(environment)),
      m_index(std::make_unique<TEncryptedIndex>(m_konfig.IndexPassphrase, m_konfig.DataPassphrase)),
      m_config(std::make_unique<TKonfiguracja>()),
      m_secrets(std::make_unique<TSecretBox>(
          m_env.SecretKeyPath.isEmpty() ? TSecretBox::DefaultKeyFilePath() : m_env.SecretKeyPath)) {
    m_config->SetSecretBox(m_secrets.get());
}

TProfileContext::~TProfileContext() {
    Close();
    releaseLock();
}

void TProfileContext::ComputePathsFor(const QString& profileName) {
    m_paths = ComputePaths(profileName, m_konfig, m_env.ProgramDir, m_env.AppDataDir,
                           m_env.ProfileIniPath, m_env.ProfileRootOverride);
}

QStringList TProfileContext::ProfileNames() const {
    return ListProfiles(m_paths.ProfileRoot);
}

bool TProfileContext::Open(const QString& requestedProfile) {
    m_error.clear();
    if (m_open)
        return true;
    // A fresh start knows no profile and no user root yet; then the start-up record decides.
    ComputePathsFor(QString());
    m_konfig = ReadProfileIni(m_env.ProfileIniPath, m_env.ProgramDir, m_env.AppDataDir);
    ComputePathsFor(m_paths.ProfileName);

    if (!requestedProfile.isEmpty()) {
        ComputePathsFor(requestedProfile);
        m_konfig.OstatniProfil = m_paths.ProfileName;
    } else if (!m_konfig.AutoLogin && m_env.ChooseProfile) {
        if (const std::optional<QString> chosen = m_env.ChooseProfile(ProfileNames())) {
            ComputePathsFor(*chosen);
            m_konfig.OstatniProfil = m_paths.ProfileName;
        }
    } else {
        ComputePathsFor(m_konfig.OstatniProfil);
    }
    return loadSequence();
}

bool TProfileContext::acquireLock() {
    releaseLock();
    const QString path = ProfileLockPath(m_env.LockDir, m_paths.ProfileDir);
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_lock = std::make_unique<QLockFile>(path);
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError && takeOverUnreadableLock())
        return true;
    m_lock.reset();
    m_error = QStringLiteral("Profil %1 jest już otwarty w innym programie Kurinos R2.")
                  .arg(m_paths.ProfileName);
    return false;
}

bool TProfileContext::takeOverUnreadableLock() {
    // QLockFile takes over the lock of a dead process by the pid written in the file. A process
    // killed between creating the file and writing into it leaves no pid, and with no stale age
    // such a lock would refuse every start for good. A live holder writes its pid right after
    // creating the file, so a lock still unreadable a moment later is an orphan; the removal
    // below also fails while any living process holds the file's lock.
    qint64 pid = 0;
    QString host;
    QString app;
    if (m_lock->getLockInfo(&pid, &host, &app))
        return false;
    QThread::msleep(100);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() != QLockFile::LockFailedError || m_lock->getLockInfo(&pid, &host, &app))
        return false;
    return m_lock->removeStaleLockFile() && m_lock->tryLock(0);
}

QString ProfileLockPath(const QString& lockDir, const QString& profileDir) {
    QString dir = lockDir;
    if (dir.isEmpty())
        dir = RuntimeDir();
    const QByteArray key = QCryptographicHash::hash(
        QFileInfo(profileDir).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    return QDir::cleanPath(dir) + QStringLiteral("/kurinos-profil-") +
           QString::fromLatin1(key.toHex().left(16)) + QStringLiteral(".lock");
}

QString TProfileContext::LockPath() const {
    return m_lock ? m_lock->fileName() : QString();
}

void TProfileContext::releaseLock() {
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

void TProfileContext::LoadProfileDataFile(TxdataNode& tree, const QString& path) {
    const TDataFileResult result = LoadDataFile(tree, path, *m_index);
    if (!result.Ok)
        m_loadProblems << result.Error;
}

TProfileContext::TLoadOutcome TProfileContext::loadOnce() {
    if (!acquireLock())
        return TLoadOutcome::Failed;
    m_loadProblems.clear();
    RunCompatibilityNotices();

    // The "~" backups are refreshed by the loaders themselves, and only from a file that read
    // cleanly: refreshing them up front would copy a damaged file over the good backup.
    m_index = std::make_unique<TEncryptedIndex>(m_konfig.IndexPassphrase, m_konfig.DataPassphrase);
    const TDataFileResult index =
        m_index->Load(m_paths.DataFile(QStringLiteral("zaszyfrowane.xml")));
    if (!index.Ok && !index.Restored) {
        // Read as empty it would open the profile without its password and take the encrypted
        // files for damaged plain ones.
        m_error = index.Error;
        releaseLock();
        return TLoadOutcome::Failed;
    }
    if (!index.Ok)
        m_loadProblems << index.Error;

    m_pictures =
        QDir(m_paths.PictureDir)
            .entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name | QDir::IgnoreCase);

    m_config = std::make_unique<TKonfiguracja>();
    m_config->SetSecretBox(m_secrets.get());
    const TDataFileResult config = m_config->Load(m_paths.ConfigPath, *m_index, m_env.Window);
    if (!config.Ok)
        m_loadProblems << config.Error;
    m_terminate = false;
    for (auto& subsystem : m_subsystems) {
        subsystem->Load(*this);
        if (m_terminate) {
            releaseLock();
            return TLoadOutcome::Failed;
        }
    }

    if (!CheckPassword()) {
        const bool mayRetry = static_cast<bool>(m_env.ChooseProfile);
        if (mayRetry && MyQuestion(QStringLiteral("Błędne hasło. Chcesz spróbować ponownie?"),
                                   QStringLiteral("Uwaga"))) {
            if (const std::optional<QString> chosen = m_env.ChooseProfile(ProfileNames())) {
                ComputePathsFor(*chosen);
                m_konfig.OstatniProfil = m_paths.ProfileName;
            }
            return TLoadOutcome::RetryAnotherProfile;
        }
        m_error = QStringLiteral("Błędne hasło do profilu %1.").arg(m_paths.ProfileName);
        // "Nie" to trying again ends the program: the user chose it and needs no further word.
        m_terminate = mayRetry;
        // Nothing is written back: the profile was never opened.
        releaseLock();
        return TLoadOutcome::Failed;
    }

    ClearLog();
    LogMessage(kWelcome);
    m_open = true;
    for (auto& subsystem : m_subsystems)
        subsystem->Opened(*this);
    return TLoadOutcome::Opened;
}

bool TProfileContext::loadSequence() {
    // A refused password may lead to another profile (or the same one) and a whole new attempt.
    for (;;) {
        switch (loadOnce()) {
            case TLoadOutcome::Opened:
                return true;
            case TLoadOutcome::Failed:
                return false;
            case TLoadOutcome::RetryAnotherProfile:
                break;
        }
    }
}

bool TProfileContext::CheckPassword() {
    if (!m_index->HasPassword())
        return true;
    if (m_env.Password)
        return m_index->CheckPassword(*m_env.Password);
    const TMyInputResult answer = MyInputBox(
        QStringLiteral("Hasło"), QStringLiteral("Podaj hasło do profilu ") + m_paths.ProfileName,
        QString(), {}, {}, false, true);
    return answer.IsOk() && m_index->CheckPassword(answer.Text);
}

bool TProfileContext::Close() {
    if (!m_open)
        return true;
    m_open = false;
    for (auto it = m_subsystems.rbegin(); it != m_subsystems.rend(); ++it)
        (*it)->Shutdown(*this);
    QStringList problems;
    QString error;
    if (!m_config->SaveConfig(m_paths.ConfigPath, *m_index, m_env.Window, &error))
        problems << error;
    if (!WriteProfileIni(m_env.ProfileIniPath, m_konfig, &error)) {
        problems << m_env.ProfileIniPath + QStringLiteral(": ") + error;
    }
    ClearLog();
    const QString indexPath = m_paths.DataFile(QStringLiteral("zaszyfrowane.xml"));
    if (!m_index->Save(indexPath, &error)) {
        problems << error;
    }
    m_index->KeepWrittenFilesAsBackups(indexPath);
    // A subsystem that only logged its failed save is reported as well.
    problems += m_index->SaveFailures();
    releaseLock();
    m_saveProblems += problems;
    m_saveProblems.removeDuplicates();
    return m_saveProblems.isEmpty();
}

void TProfileContext::ReportSaveProblem(const QString& problem) {
    m_saveProblems << problem;
}

void TProfileContext::RequestTerminate(const QString& reason) {
    m_terminate = true;
    m_error = reason;
}

void TProfileContext::Release() {
    m_open = false;
    releaseLock();
}

bool TProfileContext::SwitchProfile(const QString& requested) {
    // A copy: the name may be one of this context's own texts, which closing and the new paths
    // replace.
    const QString name = requested;
    if (!Close())
        LogMessage(QStringLiteral("Nie udało się zapisać profilu: ") +
                   m_saveProblems.join(QStringLiteral("; ")));
    ComputePathsFor(name);
    m_konfig.OstatniProfil = m_paths.ProfileName;
    return loadSequence();
}

int TProfileContext::PictureIndex(const QString& fileName) const {
    for (qsizetype i = 0; i < m_pictures.size(); ++i) {
        if (m_pictures[i].compare(fileName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void TProfileContext::RunCompatibilityNotices() {
    const QString path = m_paths.SharedFile(QStringLiteral("update_check.xml"));
    auto tree = TxdataNode::Create(QStringLiteral("Kompatybilnosc"));
    try {
        tree->LoadFromFile(path);
    } catch (const std::exception&) {
    }
    bool changed = false;
    if (tree->GetValue(QStringLiteral("U17092003")) != QLatin1String("1")) {
        const QString oldRoot = m_paths.ProgramDir + QStringLiteral("profile/");
        if (QFileInfo(oldRoot).isDir() && oldRoot != m_paths.ProfileRoot) {
            MyMessage(
                QStringLiteral("Nowa wersja programu wymaga pewnych zmian:\r\n\r\nPrzenieś pliki i "
                               "katalogi z\r\n") +
                    oldRoot + QStringLiteral("\r\n\r\ndo\r\n") + m_paths.ProfileRoot +
                    QStringLiteral("\r\n\r\ni naciśnij OK."),
                QStringLiteral("Kompatybilność"));
        }
        tree->SetValue(QStringLiteral("U17092003"), QStringLiteral("1"));
        changed = true;
    }
    if (tree->GetValue(QStringLiteral("U21092004")) != QLatin1String("1")) {
        MyMessage(
            QStringLiteral("Ważna informacja!\r\nAdres strony programu uległ zmianie na:\r\n\r\n") +
                QLatin1String(kVendorSiteAddress) +
                QStringLiteral("\r\n\r\nZa utrudnienia przepraszam."),
            QStringLiteral("Uwaga"));
        tree->SetValue(QStringLiteral("U21092004"), QStringLiteral("1"));
        changed = true;
    }
    if (!changed)
        return;
    try {
        tree->SaveToFile(path);
    } catch (const EFileError&) {
        // A read-only installation shows the notices again next time; nothing else is lost.
    }
}

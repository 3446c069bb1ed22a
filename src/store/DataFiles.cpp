#include "store/DataFiles.h"

#include <optional>
#include <utility>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "store/PasswordHash.h"
#include "xml/Cp1250.h"
#include "xml/AtomicFile.h"
#include "xml/XmlNode.h"

namespace {

const QLatin1String kSzyfruj("Szyfruj");
const QLatin1String kPassword("o8u9x3e3sqn");

QString BareName(const QString& path) {
    return QFileInfo(path).fileName();
}

bool WriteBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr) {
    return WriteFileAtomically(path, bytes, error);
}

bool ReadBytes(const QString& path, QByteArray* bytes, QString* error = nullptr) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        *bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    if (error)
        *error = path + QStringLiteral(": ") + file.errorString();
    bytes->clear();
    return false;
}

// The form a file is stored in.
struct TFileForm {
    bool encrypted = false;
    QString passphrase;
};

// Parses a file's bytes into the tree, which starts afresh; empty when the file read cleanly,
// else why not. What was parsed before the damage stays in the tree.
QString ParseInto(TxdataNode& tree, const QByteArray& bytes, const TFileForm& form,
                  const QString& name) {
    tree.Clear();
    tree.ClearAttributes();
    QByteArray text = bytes;
    if (form.encrypted) {
        std::optional<QByteArray> data = TxdataNode::DecryptFileBytes(bytes, form.passphrase);
        if (!data)
            return name + QStringLiteral(": zawartość nie jest zaszyfrowanym plikiem programu");
        text = std::move(*data);
        // What a wrong passphrase or a plain file gives; the forgiving parser could accept it.
        if (text.size() > 1 && !text.startsWith("<?xml")) {
            const ExmlParseException e(1003, 1);
            return QStringLiteral("%1: %2 (pozycja 1)").arg(name, e.Message());
        }
    }
    try {
        tree.LoadFromText(text);
    } catch (const ExmlParseException& e) {
        return QStringLiteral("%1: %2 (pozycja %3)").arg(name, e.Message()).arg(e.Position());
    }
    // Every file the program writes ends with its root's end tag; one cut short still parses.
    if (!EndsWithRootEndTag(text, tree))
        return name + QStringLiteral(": plik jest niepełny (urwany przed końcem)");
    return QString();
}

// The identity of the file as it stands: a rewrite gives it a new inode, an edit in place a new
// size or modification time.
void NoteIdentity(TEncryptedIndex::TFileSession& session, const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        session.Inode = session.Size = session.ModifiedNs = -1;
        return;
    }
    session.Inode = qint64(st.st_ino);
    session.Size = qint64(st.st_size);
    session.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A missing file is never the same: a save makes it, even for an empty tree.
bool SameIdentity(const TEncryptedIndex::TFileSession& session, const QString& path) {
    TEncryptedIndex::TFileSession now;
    NoteIdentity(now, path);
    return now.Inode >= 0 && now.Inode == session.Inode && now.Size == session.Size &&
           now.ModifiedNs == session.ModifiedNs;
}

// A backup last written before the file was: the file changed since, not through a session that
// ended (which leaves the backup equal to it).
bool BackupOlder(const QString& backup, const QString& path) {
    TEncryptedIndex::TFileSession file;
    TEncryptedIndex::TFileSession copy;
    NoteIdentity(file, path);
    NoteIdentity(copy, backup);
    return copy.ModifiedNs < file.ModifiedNs;
}

// Whether the backup is a whole file of the program's: what a cut or emptied backup fails. A
// small one is parsed; of a large one only the end is looked at, where every file the program
// writes closes its root element, so that a whole backup need not be read.
bool BackupLooksWhole(const QString& backup, const TFileForm& form, const QString& rootName) {
    constexpr qint64 kParsedUpTo = 64 * 1024;
    QFile file(backup);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    QByteArray text;
    if (form.encrypted || file.size() <= kParsedUpTo) {
        text = file.readAll();
        if (form.encrypted) {
            std::optional<QByteArray> data = TxdataNode::DecryptFileBytes(text, form.passphrase);
            if (!data)
                return false;
            text = std::move(*data);
        }
        if (text.size() <= kParsedUpTo) {
            auto probe = TxdataNode::Create(rootName);
            return ParseInto(*probe, text, TFileForm{}, QString()).isEmpty();
        }
    } else {
        if (!file.seek(file.size() - 4096))
            return false;
        text = file.read(4096);
    }
    qsizetype end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    const QByteArray tag = "</" + Cp1250::Encode(rootName) + '>';
    return end >= tag.size() && qstrnicmp(text.constData() + end - tag.size(), tag.size(),
                                          tag.constData(), tag.size()) == 0;
}

// Loads one file with its "~" backup (see LoadDataFile). With refuseWithoutBackup a damaged file
// whose backup does not read cleanly changes nothing on disk and leaves the tree empty. With
// refreshBackup a file that read cleanly replaces its backup at once; otherwise only a backup
// that is missing, not whole or older than the file is replaced. *clean says whether the file
// now holds exactly what the tree was read from.
TDataFileResult LoadWithBackup(TxdataNode& tree, const QString& path, const TFileForm& form,
                               bool refuseWithoutBackup, bool refreshBackup = true,
                               bool* clean = nullptr) {
    if (clean)
        *clean = false;
    TDataFileResult result;
    const QString name = BareName(path);
    const QString backup = BackupPathFor(path);
    const bool haveFile = QFileInfo::exists(path);
    const bool haveBackup = QFileInfo::exists(backup);
    if (!haveFile && !haveBackup) {
        return result;
    }

    QByteArray fileBytes;
    if (haveFile) {
        QString readError;
        if (!ReadBytes(path, &fileBytes, &readError)) {
            // Nothing can be kept aside or compared; the file is left as it is.
            result.Ok = false;
            result.Error = readError;
            return result;
        }
    }
    const QString rootName = tree.Name();
    if (!fileBytes.isEmpty()) {
        result.Error = ParseInto(tree, fileBytes, form, name);
        if (result.Error.isEmpty()) {
            // Only a file that read cleanly may replace the backup; a write that fails leaves
            // the old backup whole.
            if (refreshBackup || BackupOlder(backup, path) ||
                !BackupLooksWhole(backup, form, tree.Name()))
                WriteBytes(backup, fileBytes);
            if (clean)
                *clean = true;
            return result;
        }
        result.Ok = false;
    }

    QByteArray backupBytes;
    bool backupClean = false;
    std::unique_ptr<TxdataNode> fromBackup;
    if (haveBackup && ReadBytes(backup, &backupBytes) && !backupBytes.isEmpty()) {
        fromBackup = TxdataNode::Create(rootName);
        backupClean = ParseInto(*fromBackup, backupBytes, form, name).isEmpty();
    }

    if (!result.Ok) {
        if (!backupClean && refuseWithoutBackup) {
            tree.Clear();
            tree.ClearAttributes();
            return result;
        }
        const QString aside = AsidePathFor(path, fileBytes);
        QString asideError;
        if (WriteBytes(aside, fileBytes, &asideError)) {
            result.Error += QStringLiteral("; zachowano go jako %1").arg(BareName(aside));
        } else {
            result.Error +=
                QStringLiteral("; nie udało się zachować jego kopii (%1)").arg(asideError);
        }
    }

    if (backupClean) {
        ParseInto(tree, backupBytes, form, name);
        result.Restored = true;
        QString writeError;
        const bool written = WriteBytes(path, backupBytes, &writeError);
        if (clean)
            *clean = written;
        if (!result.Ok) {
            result.Error +=
                written
                    ? QStringLiteral("; przywrócono go z kopii zapasowej %1").arg(BareName(backup))
                    : QStringLiteral(
                          "; wczytano kopię zapasową %1, lecz nie "
                          "udało się jej zapisać w jego miejsce (%2)")
                          .arg(BareName(backup), writeError);
        }
        return result;
    }

    if (fileBytes.isEmpty() && !backupBytes.isEmpty()) {
        // An emptied file beside a damaged backup: the backup holds all there is. It is read
        // as far as it goes and kept aside, since the next clean start refreshes the backup.
        result.Ok = false;
        result.Error = ParseInto(tree, backupBytes, form, BareName(backup));
        const QString aside = AsidePathFor(backup, backupBytes);
        QString asideError;
        result.Error += WriteBytes(aside, backupBytes, &asideError)
                            ? QStringLiteral(
                                  "; plik %1 był pusty; wczytano z kopii, co się dało, "
                                  "i zachowano ją jako %2")
                                  .arg(name, BareName(aside))
                            : QStringLiteral(
                                  "; plik %1 był pusty; nie udało się zachować kopii "
                                  "zapasowej (%2)")
                                  .arg(name, asideError);
    }
    return result;
}

}  // namespace

TEncryptedIndex::TEncryptedIndex(const QString& indexPassphrase, const QString& dataPassphrase)
    : m_root(TxdataNode::Create(QStringLiteral("Zaszyfrowane"))),
      m_indexPassphrase(indexPassphrase),
      m_dataPassphrase(dataPassphrase) {}

TEncryptedIndex::~TEncryptedIndex() = default;

TDataFileResult TEncryptedIndex::Load(const QString& path) {
    m_root = TxdataNode::Create(QStringLiteral("Zaszyfrowane"));
    m_written = false;
    TDataFileResult result = LoadWithBackup(*m_root, path, {true, m_indexPassphrase}, true, false);
    if (!result.Ok && !result.Restored) {
        result.Error =
            QStringLiteral(
                "Plik %1 (hasło profilu i spis zaszyfrowanych plików) jest uszkodzony, "
                "a jego kopia zapasowa %2 nie nadaje się do odczytu: %3. Profil nie "
                "został otwarty i nic w nim nie zmieniono.")
                .arg(QDir::toNativeSeparators(path), BareName(BackupPathFor(path)), result.Error);
        m_root = TxdataNode::Create(QStringLiteral("Zaszyfrowane"));
    }
    m_root->SetName(QStringLiteral("Zaszyfrowane"));
    return result;
}

bool TEncryptedIndex::Save(const QString& path, QString* error) {
    const QByteArray bytes = m_root->EncryptedFileBytes(m_indexPassphrase);
    if (FileHoldsBytes(path, bytes))
        return true;
    QString reason;
    if (!WriteFileAtomically(path, bytes, &reason)) {
        if (error)
            *error = EFileError(path, reason).Message();
        return false;
    }
    m_written = true;
    return true;
}

void TEncryptedIndex::KeepWrittenFilesAsBackups(const QString& indexPath) {
    QStringList written;
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->Written)
            written << it.key();
        it->Written = false;
    }
    if (std::exchange(m_written, false))
        written << indexPath;
    for (const QString& path : written) {
        // A backup that cannot be written keeps its older content; the next start refreshes it.
        QByteArray bytes;
        if (ReadBytes(path, &bytes) && !bytes.isEmpty())
            WriteBytes(BackupPathFor(path), bytes);
    }
}

void TEncryptedIndex::RecordSave(const QString& path, const QString& error) {
    if (error.isEmpty())
        m_saveFailures.remove(path);
    else
        m_saveFailures.insert(path, error);
}

bool TEncryptedIndex::Szyfruj() const {
    return FlagToBool(m_root->GetValue(kSzyfruj));
}

void TEncryptedIndex::SetSzyfruj(bool on) {
    m_root->SetAttribute(kSzyfruj, BoolToFlag(on));
}

bool TEncryptedIndex::HasPassword() const {
    return !m_root->GetValue(kPassword).isEmpty();
}

bool TEncryptedIndex::CheckPassword(const QString& typed) {
    const QString stored = m_root->GetValue(kPassword);
    if (stored.isEmpty())
        return true;
    if (!PasswordHash::Matches(stored, typed))
        return false;
    if (!PasswordHash::IsHash(stored))
        SetPassword(typed);
    return true;
}

void TEncryptedIndex::SetPassword(const QString& password) {
    // An element of that name would win over the attribute on reading; drop it.
    if (TxdataNode* element = m_root->FindChild(kPassword))
        element->Delete();
    m_root->SetAttribute(kPassword, password.isEmpty() ? QString() : PasswordHash::Make(password));
}

bool TEncryptedIndex::FileEncrypted(const QString& fileName) const {
    const TxdataNode* element = m_root->FindChild(fileName);
    return element && element->Value() == QLatin1String("1");
}

void TEncryptedIndex::SetFileEncrypted(const QString& fileName, bool encrypted) {
    m_root->GetOrAddChild(fileName)->SetNodeValue(BoolToFlag(encrypted));
}

TDataFileResult LoadDataFile(TxdataNode& tree, const QString& path, const TEncryptedIndex& index) {
    const bool encrypted = index.FileEncrypted(BareName(path));
    bool clean = false;
    const TDataFileResult result =
        LoadWithBackup(tree, path, {encrypted, encrypted ? index.DataPassphrase() : QString()},
                       false, false, &clean);
    TEncryptedIndex::TFileSession& session = index.FileSession(path);
    session = {};
    if (clean) {
        session.Tree = &tree;
        session.Revision = tree.Revision();
        NoteIdentity(session, path);
    }
    return result;
}

TDataFileResult SaveDataFile(const TxdataNode* tree, const QString& path, TEncryptedIndex& index) {
    TDataFileResult result;
    if (!tree)
        return result;
    const bool encrypt = index.Szyfruj();
    const QString name = BareName(path);
    TEncryptedIndex::TFileSession& session = index.FileSession(path);
    // Unchanged since the file held it, and the file is still the one written or read then.
    if (session.Tree == tree && session.Revision == tree->Revision() &&
        index.FileEncrypted(name) == encrypt && SameIdentity(session, path)) {
        index.RecordSave(path, QString());
        return result;
    }
    const QByteArray bytes =
        encrypt ? tree->EncryptedFileBytes(index.DataPassphrase()) : tree->PlainFileBytes();
    if (!FileHoldsBytes(path, bytes)) {
        // The backup keeps the file as the session opened it until the session ends.
        QString error;
        if (!WriteFileAtomically(path, bytes, &error)) {
            result.Ok = false;
            result.Error = EFileError(path, error).Message();
            index.RecordSave(path, result.Error);
            return result;
        }
        session.Written = true;
    }
    // Recorded only once the file really has the new form.
    index.SetFileEncrypted(name, encrypt);
    session.Tree = tree;
    session.Revision = tree->Revision();
    NoteIdentity(session, path);
    index.RecordSave(path, result.Error);
    return result;
}

QString BackupPathFor(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString backup = dot < 0 ? name + u'~' : name.left(dot) + u'~' + name.mid(dot);
    return path.left(path.size() - name.size()) + backup;
}

void RefreshBackup(const QString& path) {
    const QString backup = BackupPathFor(path);
    const bool haveFile = QFileInfo::exists(path);
    const bool haveBackup = QFileInfo::exists(backup);
    if (!haveFile && !haveBackup)
        return;

    QByteArray fileBytes;
    QByteArray backupBytes;
    if (haveFile) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            fileBytes = f.readAll();
    }
    if (haveBackup) {
        QFile f(backup);
        if (f.open(QIODevice::ReadOnly))
            backupBytes = f.readAll();
    }
    if (fileBytes.isEmpty() && !backupBytes.isEmpty()) {
        WriteBytes(path, backupBytes);
    } else {
        WriteBytes(backup, fileBytes);
        if (!haveFile)
            WriteBytes(path, QByteArray());
    }
}

QString AsidePathFor(const QString& path, const QByteArray& bytes) {
    const QString first = path + QStringLiteral(".uszkodzony");
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? first : first + u'.' + QString::number(n);
        if (!QFileInfo::exists(candidate) || FileHoldsBytes(candidate, bytes))
            return candidate;
    }
}

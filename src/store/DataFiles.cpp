#include "store/DataFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "store/PasswordHash.h"
#include "xml/TxdataNode.h"

namespace {

const QLatin1String kSzyfruj("Szyfruj");
const QLatin1String kPassword("o8u9x3e3sqn");

QString BareName(const QString& path) {
    return QFileInfo(path).fileName();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

TEncryptedIndex::TEncryptedIndex(const QString& indexPassphrase, const QString& dataPassphrase)
    : m_root(TxdataNode::Create(QStringLiteral("Zaszyfrowane"))),
      m_indexPassphrase(indexPassphrase),
      m_dataPassphrase(dataPassphrase) {}

TEncryptedIndex::~TEncryptedIndex() = default;

void TEncryptedIndex::Load(const QString& path) {
    m_root = TxdataNode::Create(QStringLiteral("Zaszyfrowane"));
    if (!QFileInfo::exists(path))
        return;
    try {
        m_root->LoadFromFileEncrypted(path, m_indexPassphrase);
    } catch (const std::exception&) {
        // An unreadable index reads as an empty one: no password, every file plain.
        m_root = TxdataNode::Create(QStringLiteral("Zaszyfrowane"));
    }
}

bool TEncryptedIndex::Save(const QString& path, QString* error) const {
    try {
        m_root->SaveToFileEncrypted(path, m_indexPassphrase);
        return true;
    } catch (const EFileError& e) {
        if (error)
            *error = e.Message();
        return false;
    }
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
    TDataFileResult result;
    if (!QFileInfo::exists(path))
        return result;
    try {
        if (index.FileEncrypted(BareName(path))) {
            tree.LoadFromFileEncrypted(path, index.DataPassphrase());
        } else {
            tree.LoadFromFile(path);
        }
    } catch (const ExmlParseException& e) {
        result.error = QStringLiteral("%1: %2 (pozycja %3)")
                           .arg(BareName(path), e.Message())
                           .arg(e.Position());
    } catch (const EFileError& e) {
        result.error = e.Message();
    }
    if (!result.error.isEmpty()) {
        result.ok = false;
        // Whatever saves this tree next would overwrite the only full copy; keep one aside.
        const QString aside = path + QStringLiteral(".uszkodzony");
        QFile::remove(aside);
        QFile::copy(path, aside);
    }
    return result;
}

TDataFileResult SaveDataFile(const TxdataNode* tree, const QString& path, TEncryptedIndex& index) {
    TDataFileResult result;
    if (!tree)
        return result;
    const bool encrypt = index.Szyfruj();
    try {
        if (encrypt) {
            tree->SaveToFileEncrypted(path, index.DataPassphrase());
        } else {
            tree->SaveToFile(path);
        }
        // Recorded only once the file really has the new form.
        index.SetFileEncrypted(BareName(path), encrypt);
    } catch (const EFileError& e) {
        result.ok = false;
        result.error = e.Message();
    }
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

#pragma once

#include <memory>

#include <QString>

class TxdataNode;

// The encrypted-files index "zaszyfrowane.xml": whether data files are saved encrypted, how each
// was saved last, and the profile password. The index itself is always stored encrypted.
class TEncryptedIndex {
public:
    TEncryptedIndex(const QString& indexPassphrase, const QString& dataPassphrase);
    ~TEncryptedIndex();

    // A missing or unreadable index behaves as an empty one.
    void Load(const QString& path);
    // False with a reason when the file cannot be written.
    bool Save(const QString& path, QString* error = nullptr) const;

    bool Szyfruj() const;
    void SetSzyfruj(bool on);

    bool HasPassword() const;
    // The typed password opens the profile. A legacy plain password that matches is replaced by
    // a hash in memory, so that the next save of the index no longer holds it in the clear.
    bool CheckPassword(const QString& typed);
    // An empty password removes it; any other is stored as a salted hash.
    void SetPassword(const QString& password);

    // How the data file of that bare name was saved last: "1" encrypted.
    bool FileEncrypted(const QString& fileName) const;
    void SetFileEncrypted(const QString& fileName, bool encrypted);

    const QString& DataPassphrase() const { return m_dataPassphrase; }
    TxdataNode* Root() const { return m_root.get(); }

private:
    std::unique_ptr<TxdataNode> m_root;
    QString m_indexPassphrase;
    QString m_dataPassphrase;
};

struct TDataFileResult {
    bool ok = true;
    // Set when the file existed but could not be read; it has been kept beside the original as
    // "<name>.uszkodzony" so that a later save cannot lose it.
    QString error;
};

// Reads one profile data file, plain or encrypted as the index says. A missing file leaves the
// tree empty; an unreadable one leaves what was parsed before the error.
TDataFileResult LoadDataFile(TxdataNode& tree, const QString& path, const TEncryptedIndex& index);
// Writes it in the form the index's "Szyfruj" flag asks for and records that form in the index.
TDataFileResult SaveDataFile(const TxdataNode* tree, const QString& path, TEncryptedIndex& index);

// "smsy.xml" -> "smsy~.xml".
QString BackupPathFor(const QString& path);
// Restores an emptied file from its "~" backup, otherwise refreshes the backup from the file.
void RefreshBackup(const QString& path);

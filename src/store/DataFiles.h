#pragma once

#include <memory>

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

class TxdataNode;

struct TDataFileResult {
    bool Ok = true;
    // Set when the file existed but could not be read, or was cut short; it has been kept beside
    // the original as "<name>.uszkodzony" (".uszkodzony.2", ... when that name is taken) so that
    // a later save cannot lose it. The text says where it went and whether the backup was taken.
    QString Error;
    // The file was damaged or emptied and its "~" backup, which read cleanly, took its place.
    bool Restored = false;
};

// The encrypted-files index "zaszyfrowane.xml": whether data files are saved encrypted, how each
// was saved last, and the profile password. The index itself is always stored encrypted.
class TEncryptedIndex {
public:
    TEncryptedIndex(const QString& indexPassphrase, const QString& dataPassphrase);
    ~TEncryptedIndex();

    // A missing index behaves as an empty one, and so does an empty file beside no backup. A
    // damaged index is replaced by its "~" backup when that reads cleanly (result "restored");
    // otherwise the result is not ok, the index is empty and the profile must not be opened:
    // an empty index would open it without its password and read encrypted files as plain.
    // Nothing is written then. A clean index refreshes its backup when that is missing, cut or
    // older than the index.
    TDataFileResult Load(const QString& path);
    // False with a reason when the file cannot be written.
    bool Save(const QString& path, QString* error = nullptr);
    // At the end of a session: every data file the session wrote (and the index at indexPath,
    // when written) becomes its own backup, so that the next session finds its backups
    // holding the files as it opens them and need not copy them.
    void KeepWrittenFilesAsBackups(const QString& indexPath);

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

    // Data files whose last save failed ("path: reason"); a later save that succeeds clears one.
    QStringList SaveFailures() const { return m_saveFailures.values(); }
    void RecordSave(const QString& path, const QString& error);

    const QString& DataPassphrase() const { return m_dataPassphrase; }
    TxdataNode* Root() const { return m_root.get(); }

    // What this session knows of one data file, by its path.
    struct TFileSession {
        // The tree at the revision it had when the file last held exactly its bytes (null
        // when that is not known), and the file's identity then.
        const TxdataNode* Tree = nullptr;
        quint64 Revision = 0;
        qint64 Inode = -1;
        qint64 Size = -1;
        qint64 ModifiedNs = -1;
        // The session wrote the file: its backup is made from it when the profile is closed.
        bool Written = false;
    };
    // Set by the loader and the saves of data files (the loader sees the index as const).
    TFileSession& FileSession(const QString& path) const { return m_files[path]; }

private:
    std::unique_ptr<TxdataNode> m_root;
    QString m_indexPassphrase;
    QString m_dataPassphrase;
    QMap<QString, QString> m_saveFailures;
    bool m_written = false;
    mutable QHash<QString, TFileSession> m_files;
};

// Reads one profile data file, plain or encrypted as the index says. A missing file leaves the
// tree empty. A damaged file (unreadable, or not ending with its root's end tag) is kept aside and
// reported; its "~" backup takes its place when that reads cleanly, else the tree keeps what was
// parsed before the damage. Only a file that read cleanly refreshes the backup, and only when the
// backup is missing, cut, or older than the file (the session that wrote the file last did not
// end): a session that writes a file leaves its backup equal to it when it ends.
TDataFileResult LoadDataFile(TxdataNode& tree, const QString& path, const TEncryptedIndex& index);
// Writes it in the form the index's "Szyfruj" flag asks for and records that form in the index.
// A tree that has not changed since the file last held it, in the form the file has, is not
// even put into bytes; a file that holds the bytes already is not written.
TDataFileResult SaveDataFile(const TxdataNode* tree, const QString& path, TEncryptedIndex& index);

// "smsy.xml" -> "smsy~.xml".
QString BackupPathFor(const QString& path);
// Restores an emptied file from its "~" backup, otherwise refreshes the backup from the file.
// Knows nothing of the file's content: the loaders refresh backups only from files that read
// cleanly and do not need it.
void RefreshBackup(const QString& path);
// A name beside the file for keeping a damaged copy that no earlier copy is lost to:
// "<name>.uszkodzony", else "<name>.uszkodzony.2", ".3", ...; an earlier copy holding exactly
// these bytes is reused.
QString AsidePathFor(const QString& path, const QByteArray& bytes);

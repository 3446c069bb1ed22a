#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Keeps secrets that the program must be able to send again (a proxy password, say) out of the
// profile files in the clear: they are sealed with AES-256-GCM under a per-user key that lives
// outside every profile, in a file only its owner may read. A profile copied to another
// computer therefore carries no usable secret; the user enters it again there.
class TSecretBox {
public:
    // The key file is created on first use when it does not exist.
    explicit TSecretBox(const QString& keyFilePath);

    // "enc1:" + base64(nonce | ciphertext | tag); an empty text stays empty.
    QString Seal(const QString& plain);
    // The plain text of a sealed value; a value without the prefix is a legacy plain text and
    // comes back as it is. None when the value cannot be opened (another key, damaged data).
    std::optional<QString> Open(const QString& stored);
    static bool IsSealed(const QString& stored);

    // The default key file: "Kurinos R2/klucz" in the user's configuration directory.
    static QString DefaultKeyFilePath();

private:
    bool ensureKey();

    QString m_keyFilePath;
    QByteArray m_key;
    // The last value opened and its plain text: a send run opens the same password for every
    // message. The key never changes once read, so the same sealed text opens the same way.
    QString m_lastSealed;
    QString m_lastOpened;
};

/*
 * Seals and opens secrets with AES-256-GCM through OpenSSL. ensureKey loads the 32-byte key lazily
 * from a hex key file, or generates and writes one when the file cannot be opened; Seal and Open
 * both call it before any cipher work, and the object then keeps the key. A sealed value is the
 * prefix plus base64 of nonce, ciphertext and tag, and Open splits it again at the fixed nonce and
 * tag sizes. Open remembers its last result, so opening the same sealed text again skips
 * decryption.
 */
#include "store/SecretBox.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QLatin1String kPrefix("enc1:");
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// OpenSSL takes unsigned char pointers; these view a QByteArray's own storage under that type
// without copying it.
auto* U(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}
auto* U(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

}  // namespace

TSecretBox::TSecretBox(const QString& keyFilePath) : m_keyFilePath(keyFilePath) {}

QString TSecretBox::DefaultKeyFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kurinos R2/klucz");
}

bool TSecretBox::IsSealed(const QString& stored) {
    return stored.startsWith(kPrefix);
}

bool TSecretBox::ensureKey() {
    // Once a key is held, the file is not read again for the life of the object.
    if (m_key.size() == kKeyBytes)
        return true;
    QFile file(m_keyFilePath);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
        if (key.size() == kKeyBytes) {
            m_key = key;
            return true;
        }
        // A key file of the wrong length is left as it is: Seal and Open fail instead of replacing
        // the key that existing sealed values need.
        return false;
    }
    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(U(key), kKeyBytes) != 1)
        return false;
    QDir().mkpath(QFileInfo(m_keyFilePath).absolutePath());
    QSaveFile out(m_keyFilePath);
    // Unbuffered, so that a full disk fails the write here instead of going unnoticed in
    // commit() and leaving an empty key file that no sealed secret opens with.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Owner read and write only, so other users on the computer cannot read the key.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray hex = key.toHex();
    if (out.write(hex) != hex.size() || !out.commit())
        return false;
    m_key = key;
    return true;
}

QString TSecretBox::Seal(const QString& plain) {
    if (plain.isEmpty() || !ensureKey())
        return QString();
    const QByteArray data = plain.toUtf8();
    QByteArray nonce(kNonceBytes, '\0');
    RAND_bytes(U(nonce), kNonceBytes);
    // GCM encrypts as a stream, so the ciphertext is as long as the UTF-8 data and the final step
    // adds no bytes.
    QByteArray cipher(data.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(m_key), U(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), U(cipher), &len, U(data), int(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), U(cipher) + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, U(tag)) != 1) {
        return QString();
    }
    // Example: a 5-byte password gives 12 + 5 + 16 = 33 bytes, which base64 turns into 44
    // characters after the prefix.
    return kPrefix + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

std::optional<QString> TSecretBox::Open(const QString& stored) {
    if (!IsSealed(stored))
        return stored;
    // The empty check keeps an object that has opened nothing yet from matching on its default
    // empty strings.
    if (!m_lastSealed.isEmpty() && stored == m_lastSealed)
        return m_lastOpened;
    const QByteArray blob = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    // At least nonce plus tag, 28 bytes; an empty ciphertext still passes, since Seal never
    // produces one but the check need not reject it.
    if (blob.size() < kNonceBytes + kTagBytes || !ensureKey())
        return std::nullopt;
    const QByteArray nonce = blob.left(kNonceBytes);
    const QByteArray cipher = blob.mid(kNonceBytes, blob.size() - kNonceBytes - kTagBytes);
    QByteArray tag = blob.right(kTagBytes);
    QByteArray plain(cipher.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(m_key), U(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), U(plain), &len, U(cipher), int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, U(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), U(plain) + len, &len) != 1) {
        return std::nullopt;
    }
    // Cached only after the tag has been verified, so a failed open never replaces the cached
    // pair.
    m_lastOpened = QString::fromUtf8(plain);
    m_lastSealed = stored;
    return m_lastOpened;
}

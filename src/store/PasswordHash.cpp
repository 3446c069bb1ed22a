/*
 * Makes and checks salted PBKDF2-SHA256 password hashes with OpenSSL, stored as a dollar-separated
 * text of scheme, iteration count, base64 salt and base64 hash. Make draws a fresh random salt
 * each time, so two hashes of the same password differ. Matches parses the stored text back and
 * reruns the derivation with its own salt and count.
 */
#include "store/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QStringList>

namespace {

const QLatin1String kScheme("pbkdf2-sha256");
constexpr int kIterations = 120000;
// A stored count above this is refused rather than run: an imported profile could otherwise make
// the password check take hours.
constexpr int kMaxIterations = 10 * kIterations;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                                     reinterpret_cast<unsigned char*>(out.data()));
    // A failed derivation gives an empty array, which Matches never accepts: the expected hash
    // must be non-empty and the two sizes must agree.
    return ok == 1 ? out : QByteArray();
}

}  // namespace

namespace PasswordHash {

QString Make(const QString& password) {
    QByteArray salt(kSaltBytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes);
    const QByteArray hash = Derive(password, salt, kIterations);
    return kScheme + u'$' + QString::number(kIterations) + u'$' +
           QString::fromLatin1(salt.toBase64()) + u'$' + QString::fromLatin1(hash.toBase64());
}

bool IsHash(const QString& stored) {
    // Exactly three separators are required so that Matches can index parts 1 to 3 of the split
    // without checking bounds.
    return stored.startsWith(kScheme + u'$') && stored.count(u'$') == 3;
}

bool Matches(const QString& stored, const QString& typed) {
    if (!IsHash(stored))
        return stored == typed;
    const QStringList parts = stored.split(u'$');
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = Derive(typed, salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return !expected.isEmpty() && actual.size() == expected.size() &&
           CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(actual.size())) == 0;
}

}  // namespace PasswordHash

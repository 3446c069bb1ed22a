/*
 * Wraps OpenSSL's EVP interface for the vendor's Ed25519 key: making a key pair, taking the raw
 * public key out of a PEM private key, signing, verifying, and decoding a base64 key setting. Each
 * OpenSSL object is held in a unique_ptr whose deleter calls that object's free function, so every
 * early return releases what was built up to that point. Failure is reported as an empty
 * QByteArray, an empty pair or false, never as an OpenSSL error code.
 */
#include "services/VendorSignature.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// Deleters for the unique_ptr aliases below; each one hands the pointer to OpenSSL's own free
// function for that type.
struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct TBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TContext = std::unique_ptr<EVP_MD_CTX, TContextFree>;
using TBio = std::unique_ptr<BIO, TBioFree>;

// A PEM that parses but holds a key of another type, such as RSA, is refused as well, so callers
// only ever get an Ed25519 key.
TKey ReadPrivateKey(const QByteArray& pem) {
    TBio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return {};
    TKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return {};
    return key;
}

// The buffer starts at 32 bytes and OpenSSL stores the length it really wrote in size; any length
// other than exactly 32 counts as failure.
QByteArray RawPublicKey(EVP_PKEY* key) {
    QByteArray raw(kVendorPublicKeySize, '\0');
    size_t size = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size) !=
            1 ||
        size != size_t(kVendorPublicKeySize)) {
        return {};
    }
    return raw;
}

}  // namespace

TVendorKeyPair GenerateVendorKey() {
    TKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        return {};
    TBio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    // data points into the BIO's own buffer, not a copy; the QByteArray below copies it before the
    // BIO is freed on return.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    TVendorKeyPair pair;
    pair.PrivatePem = QByteArray(data, qsizetype(size));
    // If the public half cannot be taken out, the whole pair is dropped, so a caller never gets a
    // PEM without its public key.
    pair.PublicKey = RawPublicKey(key.get());
    if (pair.PublicKey.isEmpty())
        return {};
    return pair;
}

QByteArray VendorPublicKeyOf(const QByteArray& privatePem) {
    const TKey key = ReadPrivateKey(privatePem);
    return key ? RawPublicKey(key.get()) : QByteArray();
}

QByteArray SignWithVendorKey(const QByteArray& privatePem, const QByteArray& data) {
    const TKey key = ReadPrivateKey(privatePem);
    // Ed25519 signs the whole message in one pass, so no digest is named and the one-shot
    // EVP_DigestSign is used instead of update and final calls.
    const TContext ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    QByteArray signature(kVendorSignatureSize, '\0');
    size_t size = size_t(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) != 1 ||
        size != size_t(kVendorSignatureSize)) {
        return {};
    }
    return signature;
}

bool VerifyVendorSignature(const QByteArray& publicKey, const QByteArray& data,
                           const QByteArray& signature) {
    // Wrong lengths are turned away before OpenSSL sees them: a 31-byte key or a 65-byte signature
    // returns false without a key being built.
    if (publicKey.size() != kVendorPublicKeySize || signature.size() != kVendorSignatureSize)
        return false;
    const TKey key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        size_t(publicKey.size())));
    const TContext ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of exactly 1 counts as valid; a bad signature gives 0 and an error gives a
    // negative value, and both read as false.
    return EVP_DigestVerify(
               ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               size_t(data.size())) == 1;
}

// trimmed() drops whitespace around a pasted setting, such as a trailing newline; characters
// outside Latin-1 become '?', and the strict decoding mode rejects that and any other invalid
// character instead of skipping it.
QByteArray DecodeVendorKey(const QString& base64) {
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kVendorPublicKeySize)
        return {};
    return decoded.decoded;
}

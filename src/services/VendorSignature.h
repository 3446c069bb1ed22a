#pragma once

#include <QByteArray>
#include <QString>

// The vendor's Ed25519 key: the release tool signs the update list with the private key, the
// program checks it with the public key named in the settings ("KluczProducenta", base64 of the
// raw 32-byte key).

inline constexpr qsizetype kVendorPublicKeySize = 32;
inline constexpr qsizetype kVendorSignatureSize = 64;

struct TVendorKeyPair {
    // PKCS#8 PEM, for the release tool's key file.
    QByteArray PrivatePem;
    // The raw 32 bytes.
    QByteArray PublicKey;
};

// A fresh key pair; empty fields when the crypto library fails.
TVendorKeyPair GenerateVendorKey();
// The public key of a private key in PEM form; empty when the PEM is no Ed25519 private key.
QByteArray VendorPublicKeyOf(const QByteArray& privatePem);
// The 64-byte signature over data; empty when the PEM is no Ed25519 private key.
QByteArray SignWithVendorKey(const QByteArray& privatePem, const QByteArray& data);
// True only for a valid signature of data by that raw public key.
bool VerifyVendorSignature(const QByteArray& publicKey, const QByteArray& data,
                           const QByteArray& signature);
// The raw key of a base64 setting; empty when the text is no base64 of exactly 32 bytes.
QByteArray DecodeVendorKey(const QString& base64);

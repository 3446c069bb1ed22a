// The plain and encrypted file forms of a tree.
#include "xml/XmlNode.h"

#include <QCryptographicHash>
#include <QFile>

#include "xml/AtomicFile.h"
#include "xml/Cp1250.h"
#include "xml/Rc4.h"
#include "xml/XmlNodeInternal.h"

using namespace TxdataDetail;

namespace {

// Failing to open the file and a read error after readAll both throw EFileError with Qt's error
// text. An empty file returns an empty array.
QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(path, file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFileError(path, file.errorString());
    return data;
}

// Writes through WriteFileAtomically and turns the reason it reports into an EFileError.
void WriteWholeFile(const QString& path, const QByteArray& data) {
    QString reason;
    if (!WriteFileAtomically(path, data, &reason))
        throw EFileError(path, reason);
}

}  // namespace

// The cipher key is the 20-byte SHA-1 digest of the passphrase encoded with Cp1250::Encode, so one
// passphrase gives the same key on every save and load.
QByteArray TxdataDetail::PassphraseKey(const QString& passphrase) {
    return QCryptographicHash::hash(Cp1250::Encode(passphrase), QCryptographicHash::Sha1);
}

namespace {

// Standard Base64 on one line, groups of four, "=" padding only at the end.
bool IsStrictBase64(const QByteArray& data) {
    // Requires a length that is a multiple of four. '=' may stand only in the last two places, and
    // in the second-to-last only when the last is also '='. For example, "QQ==" passes and "Q=Q="
    // fails.
    if (data.size() % 4 != 0)
        return false;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (alpha)
            continue;
        if (c == '=' && i >= n - 2 && (i == n - 1 || data[n - 1] == '='))
            continue;
        return false;
    }
    return true;
}

}  // namespace

// Returns true whenever it returns. A file that cannot be read throws EFileError instead of
// returning false.
bool TxdataNode::LoadFromFile(const QString& path) {
    LoadFromText(ReadWholeFile(path));
    return true;
}

bool TxdataNode::LoadFromFileEncrypted(const QString& path, const QString& passphrase) {
    const std::optional<QByteArray> data = DecryptFileBytes(ReadWholeFile(path), passphrase);
    if (!data) {
        throw EFileError(path, QStringLiteral("zawartość nie jest zaszyfrowanym plikiem programu"));
    }
    // Every encrypted file starts with the declaration. A wrong passphrase gives noise that the
    // forgiving parser might still accept, and whoever saves that tree would destroy the file.
    if (data->size() > 1 && !data->startsWith("<?xml"))
        throw ExmlParseException(1003, 1);
    LoadFromText(*data);
    return true;
}

std::optional<QByteArray> TxdataNode::DecryptFileBytes(const QByteArray& armoured,
                                                       const QString& passphrase) {
    // Refuses anything that is not strict Base64 before decoding. A plain file or other text is
    // then reported as not encrypted rather than being turned into noise.
    if (!IsStrictBase64(armoured))
        return std::nullopt;
    QByteArray data = QByteArray::fromBase64(armoured);
    Rc4 cipher(PassphraseKey(passphrase));
    cipher.Apply(data);
    return data;
}

void TxdataNode::SaveToFile(const QString& path) const {
    WriteWholeFile(path, PlainFileBytes());
}

void TxdataNode::SaveToFileEncrypted(const QString& path, const QString& passphrase) const {
    WriteWholeFile(path, EncryptedFileBytes(passphrase));
}

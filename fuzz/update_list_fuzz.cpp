// Feeds arbitrary bytes to the updater's list reader, as they come from the vendor's server (or
// from whoever answers in its place): once as they are, and once signed with a test key so that
// the lines behind the signature check are read too.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "services/Updater.h"
#include "services/VendorSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TVendorKeyPair key = GenerateVendorKey();
    static const QString publicKey = QString::fromLatin1(key.PublicKey.toBase64());
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)ParseUpdateList(bytes, publicKey, QStringLiteral("/p/"));
    const QByteArray body = "LIST-OK\r\n" + bytes + "\r\n";
    const QByteArray signedList =
        body + "SIG|" + SignWithVendorKey(key.PrivatePem, body).toBase64() + "\r\n";
    const TUpdateList list = ParseUpdateList(signedList, publicKey, QStringLiteral("/p/"));
    for (const TPlik& plik : list.Files)
        (void)ListedPathBelowProgramDir(plik.Nazwa);
    return 0;
}

// Feeds arbitrary bytes to the readers of outside files: the kCSV and tab-separated SMS files
// and every contact source, then adds what the contact readers gave to an address book. A kCSV
// file that imports must export and import again to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "messages/ContactReaders.h"
#include "messages/Contacts.h"
#include "messages/SmsExport.h"
#include "messages/SmsImport.h"
#include "messages/ImportContacts.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

void CheckSmsFile(const QByteArray& bytes) {
    auto tree = TxdataNode::Create(QStringLiteral("SMSy"));
    ImportSmsBytes(*tree, bytes, TSmsFileFormat::KCsv);
    QByteArray first;
    if (!SmsFileBytes(*tree, TSmsFileFormat::KCsv, first).Ok)
        std::abort();
    if (tree->ChildCount() > 0) {
        auto again = TxdataNode::Create(QStringLiteral("SMSy"));
        if (!ImportSmsBytes(*again, first, TSmsFileFormat::KCsv).Ok)
            std::abort();
        QByteArray second;
        SmsFileBytes(*again, TSmsFileFormat::KCsv, second);
        if (first != second)
            std::abort();
    }

    auto tab = TxdataNode::Create(QStringLiteral("Wyslane"));
    ImportSmsBytes(*tab, bytes, TSmsFileFormat::Tab);
    QByteArray written;
    SmsFileBytes(*tab, TSmsFileFormat::Tab, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckSmsFile(bytes);

    // No prompt boxes are installed: every clash is answered "Nie" and every new name cancelled.
    for (const TContactSourceInfo& info : ContactSources()) {
        for (const bool groups : {false, true}) {
            TKonfiguracja config;
            TContacts contacts;
            contacts.Attach(config);
            const TContactReadResult read = ReadContactBytes(info.Source, bytes, bytes, groups);
            TContactImportResult result;
            ApplyContactRecords(contacts, read.Records, {groups, !groups}, result);
        }
    }
    return 0;
}

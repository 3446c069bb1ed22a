#include "ui/SmsTransfer.h"

#include "store/Prompts.h"

namespace {

void NotYet() {
    MyMessage(QStringLiteral("Eksport i import wiadomości: to okno jeszcze powstaje."),
              QStringLiteral("Informacja"));
}

}  // namespace

void ExportMessagesWithDialog(QWidget*, TProfileContext&, const TxdataNode&, TSmsFileFormat, bool) {
    NotYet();
}

int ImportMessagesWithDialog(QWidget*, TProfileContext&, TxdataNode&, TSmsFileFormat, bool) {
    NotYet();
    return 0;
}

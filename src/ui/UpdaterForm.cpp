#include "ui/UpdaterForm.h"

#include "store/Prompts.h"
#include "ui/MainForm.h"

void RunUpdater(TMainForm&, TUpdaterStart reason) {
    if (reason != TUpdaterStart::UserRequest)
        return;
    MyMessage(QStringLiteral("Aktualizacja programu: to okno jeszcze powstaje."),
              QStringLiteral("Informacja"));
}

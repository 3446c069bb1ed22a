#include "ui/SmsTransfer.h"

#include <memory>
#include <vector>

#include <QFileDialog>
#include <QFileInfo>

#include "messages/Archive.h"
#include "messages/Queue.h"
#include "messages/SmsExport.h"
#include "messages/SmsImport.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

QString FormatExtension(TSmsFileFormat format) {
    return format == TSmsFileFormat::KCsv ? QStringLiteral("kcsv") : QStringLiteral("txt");
}

QString FormatFilter(TSmsFileFormat format) {
    return format == TSmsFileFormat::KCsv
               ? QStringLiteral("Plik Kurinos CSV (*.kcsv)")
               : QStringLiteral("Plik tekstowy rozdzielony tabulatorami (*.txt)");
}

// Our own widget dialog rather than the desktop's, so that it looks the same everywhere and
// tests can fill it in. Empty when the user cancels.
QString ChooseFile(QWidget* parent, const QString& directory, TSmsFileFormat format, bool save,
                   const QString& preselected = QString()) {
    QFileDialog dialog(parent, save ? QStringLiteral("Zapisz jako") : QStringLiteral("Otwórz"),
                       directory, FormatFilter(format));
    dialog.setObjectName(save ? QStringLiteral("EksportSmsDialog")
                              : QStringLiteral("ImportSmsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The overwrite question is ours, in the program's language, through the prompt boxes.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(FormatExtension(format));
    if (!preselected.isEmpty())
        dialog.selectFile(preselected);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// The file to write: asks before an existing file is replaced and, on "Nie", lets the user choose
// again, as a save dialog does.
QString ChooseExportFile(QWidget* parent, const QString& directory, TSmsFileFormat format) {
    QString preselected;
    for (;;) {
        const QString path = ChooseFile(parent, directory, format, true, preselected);
        if (path.isEmpty() || !QFileInfo::exists(path))
            return path;
        if (MyQuestion(QStringLiteral("Plik %1 już istnieje.\r\nCzy chcesz go zastąpić?")
                           .arg(QFileInfo(path).fileName()),
                       QStringLiteral("Potwierdzenie")))
            return path;
        preselected = path;
    }
}

}  // namespace

void ExportMessagesWithDialog(QWidget* parent, TProfileContext& context, const TxdataNode& root,
                              TSmsFileFormat format, bool sendRunActive) {
    if (!BeginSmsExport(root, format, context.Configuration(), sendRunActive))
        return;
    const QString path = ChooseExportFile(parent, context.Paths().ProfileDir, format);
    if (path.isEmpty())
        return;
    const TSmsFileResult result = ExportSmsFile(root, path, format);
    if (!result.Ok)
        MyWarning(result.Error);
}

int ImportMessagesWithDialog(QWidget* parent, TProfileContext& context, TxdataNode& root,
                             TSmsFileFormat format, bool sendRunActive) {
    if (!BeginSmsImport(format, sendRunActive))
        return 0;
    const QString path = ChooseFile(parent, context.Paths().ProfileDir, format, false);
    if (path.isEmpty())
        return 0;
    // Read aside first; the queue and the archive then take the new records at their end
    // themselves, so that the lists showing them hear of it.
    auto incoming = TxdataNode::Create(root.Name());
    const TSmsFileResult result = ImportSmsFile(*incoming, path, format);
    std::vector<std::unique_ptr<TxdataNode>> records = incoming->TakeChildren();
    if (!records.empty()) {
        TQueue* queue = context.Queue();
        TArchive* archive = context.Archive();
        if (queue && queue->Root() == &root)
            queue->Append(std::move(records));
        else if (archive && archive->IsLoaded() && archive->Tree() == &root)
            archive->Append(std::move(records));
        else
            for (auto& record : records)
                root.AddChild(std::move(record));
    }
    // Messages read before a bad line stay.
    if (!result.Ok)
        MyWarning(result.Error);
    return result.Messages;
}

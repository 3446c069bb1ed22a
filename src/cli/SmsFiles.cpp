#include "cli/SmsFiles.h"

#include "cli/CliProfile.h"
#include "messages/ArchiveStatistics.h"
#include "messages/SmsImport.h"

QString ListField(const QString& value) {
    QString out = value;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    out.replace(u'\r', QStringLiteral("\\n"));
    out.replace(u'\n', QStringLiteral("\\n"));
    out.replace(u'\t', QStringLiteral("\\t"));
    return out;
}

std::optional<TSmsFileFormat> FormatArgument(TCliContext& cli, const QString& text) {
    if (text == u"kcsv")
        return TSmsFileFormat::KCsv;
    if (text == u"tsv")
        return TSmsFileFormat::Tab;
    cli.UsageError(QStringLiteral("nieznany format \"%1\" (kcsv albo tsv)").arg(text));
    return std::nullopt;
}

int ExportSmsTree(TCliContext& cli, TCliProfile& profile, const TxdataNode& root,
                  TSmsFileFormat format, const QString& file, const QString& emptyText) {
    // The core has shown the reason of a failure as a warning already.
    const TSmsFileResult result = RunSmsExport(
        root, file, format, profile.Context().Configuration(), profile.SendRunActive());
    if (!result.Ok)
        return profile.Finish(kExitFailed);
    if (!result.Written) {
        cli.PrintLine(emptyText);
    } else {
        cli.PrintLine(QStringLiteral("Wyeksportowano %1 %2 do %3.")
                          .arg(result.Messages)
                          .arg(MessagesWord(result.Messages), file));
    }
    return profile.Finish();
}

TSmsFileResult ImportSmsTree(TCliContext& cli, TxdataNode& root, TSmsFileFormat format,
                             const QString& file, bool sendRunActive) {
    const TSmsFileResult result = RunSmsImport(root, file, format, sendRunActive);
    if (result.Ok) {
        cli.PrintLine(QStringLiteral("Zaimportowano %1 %2.")
                          .arg(result.Messages)
                          .arg(MessagesWord(result.Messages)));
    }
    return result;
}

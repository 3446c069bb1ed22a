/*
 * Holds the helpers shared by the queue and archive export and import commands, plus the escaping
 * used for tab-separated listings. Both commands go through WithFormatAndProfile, which checks the
 * format word before opening the profile. It then runs the command body with the parsed format and
 * the open profile. The body hands the file work to RunSmsExport or RunSmsImport and ends with
 * profile.Finish.
 */
#include "cli/SmsFiles.h"

#include "cli/CliProfile.h"
#include "messages/ArchiveStatistics.h"
#include "messages/Archive.h"
#include "messages/Queue.h"
#include "messages/SmsImport.h"
#include "xml/XmlNode.h"

QString ListField(const QString& value) {
    QString out = value;
    // The backslash goes first so that the escapes added below are not doubled. CR LF is replaced
    // before a lone CR or LF, so one break gives one \n: "a", CR, LF, "b", tab, "c" becomes
    // a\nb\tc.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    out.replace(u'\r', QStringLiteral("\\n"));
    out.replace(u'\n', QStringLiteral("\\n"));
    out.replace(u'\t', QStringLiteral("\\t"));
    return out;
}

namespace {

// "kcsv" or "tsv"; anything else is a usage error (printed).
std::optional<TSmsFileFormat> FormatArgument(TCliContext& cli, const QString& text) {
    // The match is exact and case-sensitive, so "KCSV" or " tsv" is a usage error.
    if (text == u"kcsv")
        return TSmsFileFormat::KCsv;
    if (text == u"tsv")
        return TSmsFileFormat::Tab;
    cli.UsageError(QStringLiteral("nieznany format \"%1\" (kcsv albo tsv)").arg(text));
    return std::nullopt;
}

// The format argument read and the profile opened, or the exit status of why not.
template <typename TRun>
int WithFormatAndProfile(TCliContext& cli, const TCliArgs& args, const TRun& run) {
    // The format is checked before the profile is opened, so a bad format word exits with
    // kExitUsage without opening it.
    const std::optional<TSmsFileFormat> format = FormatArgument(cli, args.Arg(0));
    if (!format)
        return kExitUsage;
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    return run(*format, profile);
}

}  // namespace

int ExportSmsCommand(TCliContext& cli, const TCliArgs& args, TSmsList list) {
    return WithFormatAndProfile(cli, args, [&](TSmsFileFormat format, TCliProfile& profile) {
        TProfileContext& context = profile.Context();
        const bool queue = list == TSmsList::Queue;
        // The queue exports from its root and the archive from its tree; both are read in place.
        const TxdataNode& root = queue ? *context.Queue()->Root() : *context.Archive()->Tree();
        const QString file = args.Arg(1);
        // The core has shown the reason of a failure as a warning already.
        const TSmsFileResult result =
            RunSmsExport(root, file, format, context.Configuration(), profile.SendRunActive());
        if (!result.Ok)
            return profile.Finish(kExitFailed);
        // Ok without Written means the list had no records. That case gets its own message and
        // still exits 0.
        if (!result.Written) {
            cli.PrintLine(queue ? QStringLiteral("Kolejka jest pusta: nie zapisano pliku.")
                                : QStringLiteral("Archiwum jest puste: nie zapisano pliku."));
        } else {
            cli.PrintLine(QStringLiteral("Wyeksportowano %1 %2 do %3.")
                              .arg(result.Messages)
                              .arg(MessagesWord(result.Messages), file));
        }
        return profile.Finish();
    });
}

int ImportSmsCommand(TCliContext& cli, const TCliArgs& args, TSmsList list) {
    return WithFormatAndProfile(cli, args, [&](TSmsFileFormat format, TCliProfile& profile) {
        TProfileContext& context = profile.Context();
        // Read aside first; the list then takes the new records at its end, telling its listeners.
        auto incoming = TxdataNode::Create(list == TSmsList::Queue ? QStringLiteral("SMSy")
                                                                   : QStringLiteral("Wyslane"));
        const TSmsFileResult result =
            RunSmsImport(*incoming, args.Arg(1), format, profile.SendRunActive());
        // The records are appended whether or not the import succeeded, so those read before a bad
        // line are kept.
        if (list == TSmsList::Queue)
            context.Queue()->Append(incoming->TakeChildren());
        else
            context.Archive()->Append(incoming->TakeChildren());
        if (result.Ok) {
            cli.PrintLine(QStringLiteral("Zaimportowano %1 %2.")
                              .arg(result.Messages)
                              .arg(MessagesWord(result.Messages)));
        }
        // A failure still appends and finishes the profile, but exits with kExitFailed and prints
        // no count.
        return profile.Finish(result.Ok ? kExitOk : kExitFailed);
    });
}

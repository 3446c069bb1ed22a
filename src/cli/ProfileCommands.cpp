/*
 * Profile management commands: list the profiles under the profile root, add a profile as a copy
 * of the current one, export the current profile to a ZIP archive, and import an archive as a
 * named profile. list and import never open the current profile. add and export open it through
 * TCliProfile and return through Finish. When AddProfile, ExportProfile or ImportProfile returns
 * false, the handler returns kExitFailed without printing a message of its own.
 */
#include "cli/CliCommands.h"

#include <QFileInfo>

#include "cli/CliCommand.h"
#include "cli/CliProfile.h"
#include "store/ProfileManager.h"

namespace {

int ProfileList(TCliContext& cli, const TCliArgs&) {
    // The TCliProfile is used only to learn the profile root and is never opened.
    TCliProfile profile(cli);
    for (const QString& name : ListProfiles(profile.ProfileRoot()))
        cli.PrintLine(name);
    return kExitOk;
}

int ProfileAdd(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    // AddProfile works from the open profile's paths. On failure the handler returns kExitFailed
    // directly, without calling Finish.
    if (!AddProfile(profile.Context().Paths(), args.Arg(0)))
        return kExitFailed;
    cli.PrintLine(QStringLiteral("Dodano profil %1.").arg(args.Arg(0)));
    return profile.Finish();
}

int ProfileExport(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    // The archive path is made absolute before use, and the success line prints that absolute
    // path.
    const QString archive = QFileInfo(args.Arg(0)).absoluteFilePath();
    if (!ExportProfile(profile.Context().Paths().ProfileDir, archive,
                       args.Value(QStringLiteral("--zip-password")))) {
        return kExitFailed;
    }
    cli.PrintLine(QStringLiteral("Wyeksportowano profil %1 do %2.")
                      .arg(profile.Context().Paths().ProfileName, archive));
    return profile.Finish();
}

int ProfileImport(TCliContext& cli, const TCliArgs& args) {
    const QString archive = args.Arg(0);
    const QString name = args.Arg(1);
    TCliProfile target(cli);
    const QString root = target.ProfileRoot();
    // Replacing an existing profile needs the same access as opening it: not open elsewhere,
    // and its password when it has one.
    if (!name.isEmpty() && QFileInfo(root + name).isDir() && !target.OpenForAccess(name)) {
        return kExitFailed;
    }
    if (!QFileInfo(archive).isFile()) {
        return cli.Fail(QStringLiteral("Plik %1 nie istnieje.").arg(archive));
    }
    if (!ImportProfile(root, archive, name, args.Value(QStringLiteral("--zip-password")))) {
        return kExitFailed;
    }
    cli.PrintLine(QStringLiteral("Zaimportowano profil %1.").arg(name));
    return kExitOk;
}

// Shared by export and import: --zip-password takes one value, P. The final false makes it
// non-repeatable.
const TCliOption kZipPassword{QStringLiteral("--zip-password"),
                              {QStringLiteral("P")},
                              QStringLiteral("hasło archiwum ZIP"),
                              false};

}  // namespace

void RegisterProfileCommands(TCliRegistry& registry) {
    registry.Add({{QStringLiteral("profile"), QStringLiteral("list")},
                  {},
                  -1,
                  {},
                  QStringLiteral("nazwy profili"),
                  QString(),
                  ProfileList});
    registry.Add({{QStringLiteral("profile"), QStringLiteral("add")},
                  {QStringLiteral("NAME")},
                  -1,
                  {},
                  QStringLiteral("nowy profil jako kopia bieżącego (bez jego konfiguracji)"),
                  QString(),
                  ProfileAdd});
    registry.Add({{QStringLiteral("profile"), QStringLiteral("export")},
                  {QStringLiteral("ZIP")},
                  -1,
                  {kZipPassword},
                  QStringLiteral("eksportuje bieżący profil do archiwum ZIP"),
                  QString(),
                  ProfileExport});
    registry.Add({{QStringLiteral("profile"), QStringLiteral("import")},
                  {QStringLiteral("ZIP"), QStringLiteral("NAME")},
                  -1,
                  {kZipPassword},
                  QStringLiteral("rozpakowuje archiwum ZIP do profilu NAME (nie otwiera go)"),
                  QStringLiteral("Istniejący profil o tej nazwie zostaje zastąpiony plikami z "
                                 "archiwum; wymaga jego hasła."),
                  ProfileImport});
}

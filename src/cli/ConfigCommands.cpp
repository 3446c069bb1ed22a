/*
 * Three config commands read and write the open profile's configuration through a fixed key table:
 * list prints every key as KEY=VALUE, get prints one value, and set checks a value against its
 * key's type and stores it. Each handler opens the profile with TCliProfile, works on its
 * configuration and returns the status from profile.Finish(). get and set look the key up before
 * opening, so an unknown key fails without opening the profile. Values pass through Shown, which
 * masks secrets that are set, and list also passes them through OneLine so each key keeps to one
 * output line.
 */
#include "cli/CliCommands.h"

#include "cli/CliCommand.h"
#include "cli/CliProfile.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

const QString kHidden = QStringLiteral("********");

// Line breaks would split a KEY=VALUE line; they are shown as \r and \n.
QString OneLine(const QString& value) {
    QString out = value;
    // The backslash is doubled first so escapes stay unambiguous. A value holding the two
    // characters backslash and n prints as \\n, while a real line break prints as \n.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\r', QStringLiteral("\\r"));
    out.replace(u'\n', QStringLiteral("\\n"));
    return out;
}

// The value is read as a string for any key type. An empty secret is returned as it is, so the
// output tells an unset secret (empty) from a set one (the mask).
QString Shown(const TKonfiguracja& config, const TConfigKey& key) {
    const QString value = config.ConfigString(QLatin1String(key.Name));
    // Secrets are never shown; only whether one is set.
    if (key.Secret && !value.isEmpty())
        return kHidden;
    return value;
}

int ConfigList(TCliContext& cli, const TCliArgs&) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    const TKonfiguracja& config = profile.Context().Configuration();
    for (const TConfigKey& key : ConfigKeys()) {
        cli.PrintLine(QLatin1String(key.Name) + u'=' + OneLine(Shown(config, key)));
    }
    return profile.Finish();
}

int ConfigGet(TCliContext& cli, const TCliArgs& args) {
    const TConfigKey* key = FindConfigKey(args.Arg(0));
    if (!key)
        return cli.Fail(QStringLiteral("Nieznany klucz konfiguracji: %1").arg(args.Arg(0)));
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    // get prints the value without OneLine, so a value containing a line break spans several
    // output lines.
    cli.PrintLine(Shown(profile.Context().Configuration(), *key));
    return profile.Finish();
}

int ConfigSet(TCliContext& cli, const TCliArgs& args) {
    const TConfigKey* key = FindConfigKey(args.Arg(0));
    if (!key)
        return cli.Fail(QStringLiteral("Nieznany klucz konfiguracji: %1").arg(args.Arg(0)));
    const QString value = args.Arg(1);
    const QString name = QLatin1String(key->Name);
    // Bool keys accept only the exact strings 0 and 1. Texts such as true, or an empty value, are
    // refused before the profile is opened.
    if (key->Type == TConfigType::Bool && value != QLatin1String("0") &&
        value != QLatin1String("1")) {
        return cli.Fail(QStringLiteral("Klucz %1 przyjmuje tylko 0 albo 1.").arg(name));
    }
    if (key->Type == TConfigType::Int) {
        try {
            // The converted number is discarded: the call only proves the text parses, and
            // EConvertError is the refusal path. Keys of any other type are stored exactly as
            // given.
            StrToIntOrZero(value);
        } catch (const EConvertError&) {
            return cli.Fail(QStringLiteral("Klucz %1 przyjmuje tylko liczbę całkowitą.").arg(name));
        }
    }
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    profile.Context().Configuration().SetConfigString(name, value);
    return profile.Finish();
}

}  // namespace

void RegisterConfigCommands(TCliRegistry& registry) {
    // Each entry gives the command words, the positional argument names, a count field, the
    // options, a one-line summary, a longer help text and the handler.
    registry.Add({{QStringLiteral("config"), QStringLiteral("list")},
                  {},
                  -1,
                  {},
                  QStringLiteral("wszystkie klucze konfiguracji profilu jako KLUCZ=WARTOŚĆ"),
                  QStringLiteral("Podziały wierszy w wartościach są pokazane jako \\r i \\n; "
                                 "hasła tylko jako gwiazdki."),
                  ConfigList});
    registry.Add({{QStringLiteral("config"), QStringLiteral("get")},
                  {QStringLiteral("KEY")},
                  -1,
                  {},
                  QStringLiteral("wartość jednego klucza konfiguracji"),
                  QString(),
                  ConfigGet});
    registry.Add({{QStringLiteral("config"), QStringLiteral("set")},
                  {QStringLiteral("KEY"), QStringLiteral("VALUE")},
                  -1,
                  {},
                  QStringLiteral("zmienia klucz konfiguracji i zapisuje profil"),
                  QStringLiteral("Klucze logiczne przyjmują 0 albo 1, liczbowe liczbę całkowitą."),
                  ConfigSet});
}

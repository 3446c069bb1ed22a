/*
 * Implements the four accounts subcommands, which list, add, set as default and delete the user
 * accounts of one gateway in the open profile. AccountCommand wraps each action so that it runs
 * through OnGateway. OnGateway opens the profile, resolves the gateway named by the first
 * positional argument and checks that its definition names an account key field. It then hands the
 * action that gateway node and the profile's account book. Accounts are nodes under the gateway's
 * account container, whose Wybrany value holds the default account's key; add, default and delete
 * keep that value in step with the accounts.
 */
#include <functional>

#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/SmsFiles.h"
#include "reference/Accounts.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "xml/XmlNode.h"

namespace {

// The gateway named on the command line, with an account definition; prints why not.
TxdataNode* AccountGateway(TCliContext& cli, TProfileContext& context, const QString& id) {
    TxdataNode* gateway = FindGateway(context.Reference()->Bramki(), id);
    if (!gateway) {
        cli.Fail(QStringLiteral("Bramka %1 nie istnieje.").arg(id));
        return nullptr;
    }
    // An empty key field means the gateway's definition gives its accounts no key, so no account
    // command applies to it.
    if (context.Accounts()->Book().AccountKeyField(gateway).isEmpty()) {
        cli.Fail(QStringLiteral("Bramka %1 nie używa kont użytkowników.").arg(id));
        return nullptr;
    }
    return gateway;
}

// Opens the profile, finds the gateway named first on the command line and runs the action on
// it; the profile is saved whatever the action answers.
int OnGateway(TCliContext& cli, const TCliArgs& args,
              const std::function<int(TxdataNode*, const TAccountBook&)>& action) {
    // Once the profile has opened, every path returns through Finish, passing it either the
    // failure code or the action's code.
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TxdataNode* gateway = AccountGateway(cli, profile.Context(), args.Arg(0));
    if (!gateway)
        return profile.Finish(kExitFailed);
    return profile.Finish(action(gateway, profile.Context().Accounts()->Book()));
}

// Each line holds the account key, then "domyślne" or an empty field, then one NAME=VALUE per
// field definition with secret values masked. An example is jan, domyślne, Login=jan, Haslo=[nie
// pokazywane], joined by tabs.
int ListAccounts(TCliContext& cli, const TCliArgs&, TxdataNode* gateway, const TAccountBook& book) {
    const TxdataNode* chosen = book.DefaultAccount(gateway);
    for (TxdataNode* account : book.AccountList(gateway)) {
        QStringList fields{ListField(book.AccountKey(account, gateway->Name())),
                           account == chosen ? QStringLiteral("domyślne") : QString()};
        for (const TxdataNode* field : book.FieldDefinitions(gateway)) {
            const QString name = field->GetValue(QStringLiteral("Zrodlo"));
            const QString value = book.IsSecretValue(gateway, name)
                                      ? QStringLiteral("[nie pokazywane]")
                                      : book.AccountValue(account, gateway, name);
            fields << ListField(name + u'=' + value);
        }
        cli.PrintLine(fields.join(u'\t'));
    }
    return kExitOk;
}

int AddAccount(TCliContext& cli, const TCliArgs& args, TxdataNode* gateway,
               const TAccountBook& book) {
    QStringList known;
    for (const TxdataNode* field : book.FieldDefinitions(gateway))
        known << field->GetValue(QStringLiteral("Zrodlo"));
    QList<QPair<QString, QString>> values;
    // Every pair is checked before anything changes, so a bad pair leaves no half-made account.
    // The split is at the first '=', so "Haslo=a=b" stores "a=b", while "x" or "=x" has an empty
    // name and is a usage error.
    for (const QString& pair : args.Positional().mid(1)) {
        const qsizetype equals = pair.indexOf(u'=');
        const QString name = equals < 0 ? QString() : pair.left(equals);
        if (name.isEmpty())
            return cli.UsageError(QStringLiteral("\"%1\" nie ma postaci NAZWA=WARTOŚĆ").arg(pair));
        if (!known.contains(name)) {
            return cli.Fail(QStringLiteral("Konto bramki %1 nie ma pola %2; pola: %3")
                                .arg(gateway->Name(), name, known.join(u' ')));
        }
        values.append({name, pair.mid(equals + 1)});
    }
    const QString keyField = book.AccountKeyField(gateway);
    QString key;
    // If the key field is given twice, the last pair's value becomes the key.
    for (const auto& [name, value] : values) {
        if (name == keyField)
            key = value;
    }
    if (key.isEmpty())
        return cli.Fail(QStringLiteral("Podaj pole %1, które wyróżnia konto.").arg(keyField));
    if (book.AccountExists(key, gateway)) {
        return cli.Fail(
            QStringLiteral("Konto %1 bramki %2 już istnieje.").arg(key, gateway->Name()));
    }
    TxdataNode* container = book.EnsureAccountContainer(gateway, true);
    // The new account is appended under the container's Uzytkownicy child, which GetOrAddChild
    // creates when it is missing, and it takes the name from NewAccount.
    TxdataNode* account = container->GetOrAddChild(QStringLiteral("Uzytkownicy"))
                              ->AddChild(TAccountBook::NewAccount());
    for (const auto& [name, value] : values)
        book.SetAccountValue(account, gateway, name, value);
    // Only an account added while Wybrany is empty becomes the default: the first one, or the
    // first one after the default was deleted.
    if (container->GetValue(QStringLiteral("Wybrany")).isEmpty())
        container->SetValue(QStringLiteral("Wybrany"), key);
    cli.PrintLine(key);
    return kExitOk;
}

// The account named second on the command line; prints why there is none.
TxdataNode* NamedAccount(TCliContext& cli, const TCliArgs& args, const TxdataNode* gateway,
                         const TAccountBook& book) {
    // The account is looked up by the key given as the second positional argument.
    TxdataNode* account = book.FindAccount(args.Arg(1), gateway);
    if (!account) {
        cli.Fail(
            QStringLiteral("Konto %1 bramki %2 nie istnieje.").arg(args.Arg(1), gateway->Name()));
    }
    return account;
}

int SetDefaultAccount(TCliContext& cli, const TCliArgs& args, TxdataNode* gateway,
                      const TAccountBook& book) {
    if (!NamedAccount(cli, args, gateway, book))
        return kExitFailed;
    // The key is stored as typed, after NamedAccount has confirmed that an account with that key
    // exists.
    book.AccountContainer(gateway)->SetValue(QStringLiteral("Wybrany"), args.Arg(1));
    return kExitOk;
}

int DeleteAccount(TCliContext& cli, const TCliArgs& args, TxdataNode* gateway,
                  const TAccountBook& book) {
    TxdataNode* account = NamedAccount(cli, args, gateway, book);
    if (!account)
        return kExitFailed;
    // The container is fetched before the account node is deleted. If the deleted account was the
    // default, Wybrany is emptied, so the next added account takes its place.
    TxdataNode* container = book.AccountContainer(gateway);
    account->Delete();
    if (container->GetValue(QStringLiteral("Wybrany")) == args.Arg(1))
        container->SetValue(QStringLiteral("Wybrany"), QString());
    return kExitOk;
}

// The command for one of the actions above.
std::function<int(TCliContext&, const TCliArgs&)> AccountCommand(
    int (*action)(TCliContext&, const TCliArgs&, TxdataNode*, const TAccountBook&)) {
    // The inner lambda captures cli and args by reference, which holds because OnGateway calls it
    // before the outer lambda returns.
    return [action](TCliContext& cli, const TCliArgs& args) {
        return OnGateway(cli, args, [&](TxdataNode* gateway, const TAccountBook& book) {
            return action(cli, args, gateway, book);
        });
    };
}

}  // namespace

// Each entry gives the command words, argument names, a summary, a help text and the handler; only
// add also passes 1 and a trailing true.
void RegisterAccountCommands(TCliRegistry& registry) {
    const QString gateway = QStringLiteral("BRAMKA");
    registry.Add({{QStringLiteral("accounts"), QStringLiteral("list")},
                  {gateway},
                  -1,
                  {},
                  QStringLiteral("konta użytkownika bramki, jedno na wiersz"),
                  QStringLiteral("Pola rozdzielone tabulatorami: klucz konta, \"domyślne\" przy "
                                 "koncie domyślnym\n(inaczej puste), potem NAZWA=WARTOŚĆ każdego "
                                 "pola; hasła są\npokazane jako [nie pokazywane].\n"),
                  AccountCommand(ListAccounts)});
    registry.Add({{QStringLiteral("accounts"), QStringLiteral("add")},
                  {gateway, QStringLiteral("NAZWA=WARTOŚĆ...")},
                  1,
                  {},
                  QStringLiteral("dodaje konto bramki"),
                  QStringLiteral("NAZWA to nazwa pola w koncie (Zrodlo z definicji bramki, np. "
                                 "Login, Haslo).\nPierwsze konto bramki staje się domyślnym. "
                                 "Wypisuje klucz konta.\n"),
                  AccountCommand(AddAccount),
                  true});
    registry.Add({{QStringLiteral("accounts"), QStringLiteral("default")},
                  {gateway, QStringLiteral("KLUCZ")},
                  -1,
                  {},
                  QStringLiteral("ustawia konto domyślne bramki"),
                  {},
                  AccountCommand(SetDefaultAccount)});
    registry.Add({{QStringLiteral("accounts"), QStringLiteral("delete")},
                  {gateway, QStringLiteral("KLUCZ")},
                  -1,
                  {},
                  QStringLiteral("usuwa konto bramki"),
                  {},
                  AccountCommand(DeleteAccount)});
}

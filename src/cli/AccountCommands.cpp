#include "cli/CliCommand.h"
#include "cli/CliCommands.h"
#include "cli/CliProfile.h"
#include "cli/SmsFiles.h"
#include "reference/Accounts.h"
#include "reference/Bramki.h"
#include "reference/ReferenceData.h"
#include "reference/Uzytkownicy.h"
#include "xml/TxdataNode.h"

namespace {

// The gateway named on the command line, with an account definition; prints why not.
TxdataNode* AccountGateway(TCliContext& cli, TProfileContext& context, const QString& id) {
    TxdataNode* gateway = FindGateway(context.Find<TReferenceData>()->Bramki(), id);
    if (!gateway) {
        cli.Fail(QStringLiteral("Bramka %1 nie istnieje.").arg(id));
        return nullptr;
    }
    if (context.Find<TAccounts>()->Book().AccountKeyField(gateway).isEmpty()) {
        cli.Fail(QStringLiteral("Bramka %1 nie używa kont użytkowników.").arg(id));
        return nullptr;
    }
    return gateway;
}

int AccountsList(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    const TxdataNode* gateway = AccountGateway(cli, profile.Context(), args.Arg(0));
    if (!gateway)
        return profile.Finish(kExitFailed);
    const TAccountBook book = profile.Context().Find<TAccounts>()->Book();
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
    return profile.Finish();
}

int AccountsAdd(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TxdataNode* gateway = AccountGateway(cli, profile.Context(), args.Arg(0));
    if (!gateway)
        return profile.Finish(kExitFailed);
    const TAccountBook book = profile.Context().Find<TAccounts>()->Book();
    QStringList known;
    for (const TxdataNode* field : book.FieldDefinitions(gateway))
        known << field->GetValue(QStringLiteral("Zrodlo"));
    QList<QPair<QString, QString>> values;
    for (const QString& pair : args.Positional().mid(1)) {
        const qsizetype equals = pair.indexOf(u'=');
        const QString name = equals < 0 ? QString() : pair.left(equals);
        if (name.isEmpty()) {
            return profile.Finish(
                cli.UsageError(QStringLiteral("\"%1\" nie ma postaci NAZWA=WARTOŚĆ").arg(pair)));
        }
        if (!known.contains(name)) {
            return profile.Finish(
                cli.Fail(QStringLiteral("Konto bramki %1 nie ma pola %2; pola: %3")
                             .arg(gateway->Name(), name, known.join(u' '))));
        }
        values.append({name, pair.mid(equals + 1)});
    }
    const QString keyField = book.AccountKeyField(gateway);
    QString key;
    for (const auto& [name, value] : values) {
        if (name == keyField)
            key = value;
    }
    if (key.isEmpty()) {
        return profile.Finish(
            cli.Fail(QStringLiteral("Podaj pole %1, które wyróżnia konto.").arg(keyField)));
    }
    if (book.AccountExists(key, gateway)) {
        return profile.Finish(
            cli.Fail(QStringLiteral("Konto %1 bramki %2 już istnieje.").arg(key, gateway->Name())));
    }
    TxdataNode* container = book.EnsureAccountContainer(gateway, true);
    TxdataNode* account = container->GetOrAddChild(QStringLiteral("Uzytkownicy"))
                              ->AddChild(TAccountBook::NewAccount());
    for (const auto& [name, value] : values)
        book.SetAccountValue(account, gateway, name, value);
    if (container->GetValue(QStringLiteral("Wybrany")).isEmpty())
        container->SetValue(QStringLiteral("Wybrany"), key);
    cli.PrintLine(key);
    return profile.Finish();
}

int AccountsDefault(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TxdataNode* gateway = AccountGateway(cli, profile.Context(), args.Arg(0));
    if (!gateway)
        return profile.Finish(kExitFailed);
    const TAccountBook book = profile.Context().Find<TAccounts>()->Book();
    if (!book.AccountExists(args.Arg(1), gateway)) {
        return profile.Finish(cli.Fail(
            QStringLiteral("Konto %1 bramki %2 nie istnieje.").arg(args.Arg(1), gateway->Name())));
    }
    book.AccountContainer(gateway)->SetValue(QStringLiteral("Wybrany"), args.Arg(1));
    return profile.Finish();
}

int AccountsDelete(TCliContext& cli, const TCliArgs& args) {
    TCliProfile profile(cli);
    if (!profile.Open())
        return kExitFailed;
    TxdataNode* gateway = AccountGateway(cli, profile.Context(), args.Arg(0));
    if (!gateway)
        return profile.Finish(kExitFailed);
    const TAccountBook book = profile.Context().Find<TAccounts>()->Book();
    TxdataNode* account = book.FindAccount(args.Arg(1), gateway);
    if (!account) {
        return profile.Finish(cli.Fail(
            QStringLiteral("Konto %1 bramki %2 nie istnieje.").arg(args.Arg(1), gateway->Name())));
    }
    TxdataNode* container = book.AccountContainer(gateway);
    account->Delete();
    if (container->GetValue(QStringLiteral("Wybrany")) == args.Arg(1))
        container->SetValue(QStringLiteral("Wybrany"), QString());
    return profile.Finish();
}

}  // namespace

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
                  AccountsList});
    registry.Add({{QStringLiteral("accounts"), QStringLiteral("add")},
                  {gateway, QStringLiteral("NAZWA=WARTOŚĆ...")},
                  1,
                  {},
                  QStringLiteral("dodaje konto bramki"),
                  QStringLiteral("NAZWA to nazwa pola w koncie (Zrodlo z definicji bramki, np. "
                                 "Login, Haslo).\nPierwsze konto bramki staje się domyślnym. "
                                 "Wypisuje klucz konta.\n"),
                  AccountsAdd,
                  true});
    registry.Add({{QStringLiteral("accounts"), QStringLiteral("default")},
                  {gateway, QStringLiteral("KLUCZ")},
                  -1,
                  {},
                  QStringLiteral("ustawia konto domyślne bramki"),
                  {},
                  AccountsDefault});
    registry.Add({{QStringLiteral("accounts"), QStringLiteral("delete")},
                  {gateway, QStringLiteral("KLUCZ")},
                  -1,
                  {},
                  QStringLiteral("usuwa konto bramki"),
                  {},
                  AccountsDelete});
}

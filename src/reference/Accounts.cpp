#include "reference/Accounts.h"

#include "reference/NamedChild.h"
#include "reference/ReferenceData.h"
#include "xml/TxdataNode.h"

void TAccounts::Load(TProfileContext& ctx) {
    TxdataNode* root = ctx.Config().Root();
    const TAccountsMigration migration =
        MigrateOldAccounts(root, ctx.Paths().DataFile(QStringLiteral("uzytkownicy.xml")));
    m_accounts = GetOrAddNamedChild(root, QStringLiteral("Uzytkownicy"));
    m_reference = ctx.Find<TReferenceData>();
    m_secrets = &ctx.Secrets();
    // Passwords from an old file or an older version reach the disk sealed from now on.
    Book().SealPlainSecrets();
    if (migration.Migrated) {
        ctx.Config().SaveConfig(ctx.Paths().ConfigPath, ctx.Index(), ctx.Environment().Window);
    }
}

void TAccounts::Shutdown(TProfileContext&) {
    m_accounts = nullptr;
    m_reference = nullptr;
    m_secrets = nullptr;
}

TAccountBook TAccounts::Book() const {
    return TAccountBook(m_reference ? m_reference->Bramki() : nullptr, m_accounts, m_secrets);
}

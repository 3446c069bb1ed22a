#include "reference/Accounts.h"

#include "reference/NamedChild.h"
#include "reference/ReferenceData.h"
#include "xml/TxdataNode.h"

TAccounts::TAccounts(const TReferenceData& reference) : m_reference(reference) {}

void TAccounts::Load(TProfileContext& ctx) {
    TxdataNode* root = ctx.Configuration().Root();
    const TAccountsMigration migration =
        MigrateOldAccounts(root, ctx.Paths().DataFile(QStringLiteral("uzytkownicy.xml")));
    m_accounts = GetOrAddNamedChild(root, QStringLiteral("Uzytkownicy"));
    m_secrets = &ctx.Secrets();
    // Passwords from an old file or an older version reach the disk sealed from now on.
    Book().SealPlainSecrets();
    if (migration.Migrated) {
        ctx.Configuration().SaveConfig(ctx.Paths().ConfigPath, ctx.Index(),
                                       ctx.Environment().Window);
    }
}

void TAccounts::Shutdown(TProfileContext&) {
    m_accounts = nullptr;
    m_secrets = nullptr;
}

TAccountBook TAccounts::Book() const {
    // The catalogue counts only while the accounts are loaded.
    return TAccountBook(m_accounts ? m_reference.Bramki() : nullptr, m_accounts, m_secrets);
}

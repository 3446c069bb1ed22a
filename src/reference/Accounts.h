#pragma once

#include "reference/Uzytkownicy.h"
#include "store/ProfileContext.h"

class TReferenceData;
class TSecretBox;
class TxdataNode;

// The gateway accounts of the open profile: moves an old "uzytkownicy.xml" into the
// configuration, keeps the handle of "Uzytkownicy" and seals passwords an older version left in
// the clear. Loads after the reference data, whose catalogue defines the accounts.
class TAccounts : public TProfileSubsystem {
public:
    explicit TAccounts(const TReferenceData& reference);

    void Load(TProfileContext& ctx) override;
    void Shutdown(TProfileContext& ctx) override;

    // The configuration's "Uzytkownicy" element; none before Load and after Shutdown.
    TxdataNode* Accounts() const { return m_accounts; }
    // The account lookups over the profile's catalogue, accounts and secret box.
    TAccountBook Book() const;

private:
    TxdataNode* m_accounts = nullptr;
    const TReferenceData& m_reference;
    TSecretBox* m_secrets = nullptr;
};

#pragma once

#include <memory>
#include <vector>

#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include "store/ProfileContext.h"

class TReferenceData;
class TxdataNode;
class TSecretBox;

// The sending-state and session key of a message that has no account.
inline constexpr QLatin1String kDefaultAccountKey("Domyslny");

// The user's accounts at the gateways, kept in the configuration tree under "Uzytkownicy": one
// container per account source (a gateway, or the gateway whose accounts others share) with
// "Wybrany" (the default account's key), "Podpis" and the list "Uzytkownicy" of accounts.
// What an account holds is defined by the gateway's "Uzytkownik" element in the catalogue.
//
// Values of fields typed with the password mask (every "Typ" but "tekst", except the field
// that identifies an account) are kept sealed with the secret box when written through
// SetAccountValue, and come back opened from AccountValue and MessageAccountValue. A value
// stored in the clear by an older version still reads.
//
// The book is a view: it owns nothing, and every lookup works on the trees as they are now.
class TAccountBook {
public:
    // Any tree may be absent; lookups then find nothing. Without a secret box values are kept
    // as they are given and sealed values read as empty.
    TAccountBook(const TxdataNode* catalogue, TxdataNode* accounts, TSecretBox* secrets = nullptr);

    const TxdataNode* Catalogue() const { return m_catalogue; }
    TxdataNode* Accounts() const { return m_accounts; }

    // The gateway's account definition "Uzytkownik" (read from the entry itself), or none.
    static TxdataNode* AccountDefinition(const TxdataNode* gateway);
    // The container name: the definition's "Zrodlo", else the gateway's own identifier; empty
    // for a gateway without a definition.
    static QString AccountSource(const TxdataNode* gateway);

    TxdataNode* AccountContainer(const QString& gatewayId) const;
    TxdataNode* AccountContainer(const TxdataNode* gateway) const;
    // Creates the gateway's container when missing (with an empty "Uzytkownicy" list when
    // asked), as the compose and users windows do before they show the accounts. None for a
    // gateway without a definition.
    TxdataNode* EnsureAccountContainer(const TxdataNode* gateway, bool withList) const;
    // The accounts of the gateway's container in stored order.
    std::vector<TxdataNode*> AccountList(const TxdataNode* gateway) const;

    // The field definitions ("Pola" children) of the gateway, followed by those of its account
    // source when that is another gateway.
    std::vector<const TxdataNode*> FieldDefinitions(const TxdataNode* gateway) const;
    // The "Zrodlo" of the field whose "Nazwa" is the definition's "ID", or empty.
    QString AccountKeyField(const TxdataNode* gateway) const;

    // The first account in the container whose key equals keyValue exactly; none for an empty
    // key or when the gateway has no container or no key field.
    TxdataNode* FindAccount(const QString& keyValue, const TxdataNode* gateway) const;
    bool AccountExists(const QString& keyValue, const TxdataNode* gateway) const;
    // The account named by the container's "Wybrany", or none.
    TxdataNode* DefaultAccount(const TxdataNode* gateway) const;
    // The account a queue record is sent with: the one its "Uzytkownik" names, else the
    // default account of its gateway; none when the gateway has no "ID".
    TxdataNode* MessageAccount(const TxdataNode* message) const;
    // The account's key value for the gateway; "Domyslny" without an account, and also when
    // the account has no key there, so that the result can always name an element.
    QString AccountKey(const TxdataNode* account, const QString& gatewayId) const;

    // True for a value name that the gateway's definition asks for with the password mask.
    bool IsSecretValue(const TxdataNode* gateway, const QString& name) const;
    // The value stored under name, opened when sealed; empty when the account is absent or a
    // sealed value cannot be opened (the key of another computer).
    QString AccountValue(const TxdataNode* account, const TxdataNode* gateway,
                         const QString& name) const;
    // Stores a value, sealed when the field is secret. False when it had to be kept in the
    // clear because the secret box could not seal it (the value is never dropped).
    bool SetAccountValue(TxdataNode* account, const TxdataNode* gateway, const QString& name,
                         const QString& value) const;
    // AccountValue of MessageAccount: the script value "Uzytkownik".
    QString MessageAccountValue(const TxdataNode* message, const QString& name) const;
    // Seals every secret value still held in the clear; returns how many were sealed.
    int SealPlainSecrets() const;

    // Counts a message sent with its account when the gateway's "Uzytkownik/Logowanie" asks for
    // it ("IloscWyslanychSMS" with "Miesiac", "Tydzien", "Dzien"), and logs the new counts
    // whose element carries "Pokazuj" = "1". Nothing happens without an account.
    void CountSent(const TxdataNode* message, const QDateTime& now) const;
    void CountSent(const TxdataNode* message) const;
    // The same with the message's account already looked up (MessageAccount).
    void CountSent(const TxdataNode* message, TxdataNode* account, const QDateTime& now) const;

    // A new, unattached account element for the users window to fill and append.
    static std::unique_ptr<TxdataNode> NewAccount();

private:
    const TxdataNode* m_catalogue;
    TxdataNode* m_accounts;
    TSecretBox* m_secrets;
};

// The paths of the send counters of an account for a moment: month, ISO week (filed under the
// calendar year) and day, below "WyslaneSMSy/Lata/<year>".
struct TAccountCounterPaths {
    QString Month;
    QString Week;
    QString Day;
};
TAccountCounterPaths AccountCounterPaths(const QDate& date);
// The counter at such a path (0 when absent or not a number).
int AccountCounter(const TxdataNode* account, const QString& path);

// What moving an old "uzytkownicy.xml" into the configuration did.
struct TAccountsMigration {
    // The old file was found and its content (possibly partial) appended.
    bool Migrated = false;
    // The old file was read whole (the user was told it may be deleted).
    bool ReadWhole = false;
};

// When the configuration root has no "Uzytkownicy" and the old file exists: reads it, tells the
// user with MyWarning when the read succeeded, and appends what was read as "Uzytkownicy". The
// old file is left as it is. The caller saves the configuration after a migration.
TAccountsMigration MigrateOldAccounts(TxdataNode* configRoot, const QString& oldFilePath);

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

/*
 * Keeps the gateways' user accounts in the profile's configuration tree and reads and writes their
 * values, sealing secret fields through TSecretBox. TAccountBook is a view over three pointers:
 * the gateway catalogue, the "Uzytkownicy" element, and the secret box. A gateway's "Uzytkownik"
 * definition names the container holding its accounts ("Zrodlo", so gateways can share one) and,
 * through "ID", which field identifies an account. Sent-message counters live under each account,
 * one element per month, week and day. TAccounts holds the pointers between Load and Shutdown;
 * Load migrates an old accounts file, seals plain secrets, and saves the configuration after a
 * migration.
 */
#include "reference/Accounts.h"

#include <exception>

#include <QFileInfo>
#include <QStringTokenizer>

#include "platform/Clock.h"
#include "reference/GatewayCatalogue.h"
#include "reference/NamedChild.h"
#include "reference/ReferenceData.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "store/SecretBox.h"
#include "xml/XmlNode.h"

namespace {

// Name of the list element inside each account container; migrated accounts are also renamed to
// it.
const QLatin1String kAccountList("Uzytkownicy");

// Empty or non-numeric text counts as 0, so a damaged counter starts again from 1 instead of
// failing.
int ToCount(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Sets an element's text without losing its children: a month counter also holds the day
// counters below it, and a plain SetNodeValue would leave them out of the saved file.
void SetTextKeepingChildren(TxdataNode* node, const QString& text) {
    // Every child is detached and set aside, the text is set, and then the children are added
    // back.
    std::vector<std::unique_ptr<TxdataNode>> children;
    while (node->ChildCount() > 0)
        children.push_back(node->Child(1)->Detach());
    node->SetNodeValue(text);
    for (auto& child : children)
        node->AddChild(std::move(child));
}

// Walks the slash-separated path and adds each level that is missing; the first count under
// "WyslaneSMSy/Lata/2024/Miesiace/3" creates all five levels.
TxdataNode* CounterNode(TxdataNode* account, const QString& path) {
    TxdataNode* node = account;
    for (const QStringView segment : QStringTokenizer(path, u'/')) {
        TxdataNode* next = segment.isEmpty() ? nullptr : node->ChildNamed(segment);
        node = next ? next : node->AddChild(segment.toString());
    }
    return node;
}

// Never creates anything: a missing level or an empty segment gives null, so AccountCounter reads
// 0 for a period never counted.
const TxdataNode* FindCounterNode(const TxdataNode* account, const QString& path) {
    const TxdataNode* node = account;
    for (const QStringView segment : QStringTokenizer(path, u'/')) {
        if (!node || segment.isEmpty())
            return nullptr;
        node = node->ChildNamed(segment);
    }
    return node;
}

}  // namespace

TAccountBook::TAccountBook(const TxdataNode* catalogue, TxdataNode* accounts, TSecretBox* secrets)
    : m_catalogue(catalogue), m_accounts(accounts), m_secrets(secrets) {}

TxdataNode* TAccountBook::AccountDefinition(const TxdataNode* gateway) {
    return NamedChild(gateway, QStringLiteral("Uzytkownik"));
}

QString TAccountBook::AccountSource(const TxdataNode* gateway) {
    const TxdataNode* definition = AccountDefinition(gateway);
    if (!definition)
        return QString();
    const QString source = definition->GetValue(QStringLiteral("Zrodlo"));
    // A definition without "Zrodlo" uses the gateway's own name; no definition gives an empty
    // source, meaning the gateway has no accounts.
    return source.isEmpty() ? gateway->Name() : source;
}

TxdataNode* TAccountBook::AccountContainer(const QString& gatewayId) const {
    return AccountContainer(FindGateway(m_catalogue, gatewayId));
}

TxdataNode* TAccountBook::AccountContainer(const TxdataNode* gateway) const {
    return NamedChild(m_accounts, AccountSource(gateway));
}

// Returns null when the accounts element is missing or the gateway has no account definition;
// otherwise it creates the container, and with withList also its list.
TxdataNode* TAccountBook::EnsureAccountContainer(const TxdataNode* gateway, bool withList) const {
    const QString source = AccountSource(gateway);
    if (!m_accounts || source.isEmpty())
        return nullptr;
    TxdataNode* container = GetOrAddNamedChild(m_accounts, source);
    if (withList)
        GetOrAddNamedChild(container, kAccountList);
    return container;
}

std::vector<TxdataNode*> TAccountBook::AccountList(const TxdataNode* gateway) const {
    std::vector<TxdataNode*> accounts;
    // The result is empty when the container or its list is missing.
    if (const TxdataNode* list = NamedChild(AccountContainer(gateway), kAccountList)) {
        for (const auto& account : list->Children())
            accounts.push_back(account.get());
    }
    return accounts;
}

std::vector<const TxdataNode*> TAccountBook::FieldDefinitions(const TxdataNode* gateway) const {
    std::vector<const TxdataNode*> fields;
    auto addFieldsOf = [&fields](const TxdataNode* owner) {
        const TxdataNode* pola = NamedChild(AccountDefinition(owner), QStringLiteral("Pola"));
        if (!pola)
            return;
        for (const auto& field : pola->Children())
            fields.push_back(field.get());
    };
    // The gateway's own fields come first, then those of the gateway whose accounts it uses, so a
    // gateway sharing accounts sees both sets; duplicates are kept.
    addFieldsOf(gateway);
    const TxdataNode* source = FindGateway(m_catalogue, AccountSource(gateway));
    if (source && source != gateway)
        addFieldsOf(source);
    return fields;
}

QString TAccountBook::AccountKeyField(const TxdataNode* gateway) const {
    const TxdataNode* definition = AccountDefinition(gateway);
    if (!definition)
        return QString();
    const QString id = definition->GetValue(QStringLiteral("ID"));
    if (id.isEmpty())
        return QString();
    // The definition's "ID" names a field by its "Nazwa"; the key is stored under that field's
    // "Zrodlo". For example, ID "Login" matching a field with Zrodlo "login" gives "login". With
    // no match the result is empty.
    for (const TxdataNode* field : FieldDefinitions(gateway)) {
        if (field->GetValue(QStringLiteral("Nazwa")) == id) {
            return field->GetValue(QStringLiteral("Zrodlo"));
        }
    }
    return QString();
}

TxdataNode* TAccountBook::FindAccount(const QString& keyValue, const TxdataNode* gateway) const {
    if (keyValue.isEmpty())
        return nullptr;
    const QString keyField = AccountKeyField(gateway);
    if (keyField.isEmpty())
        return nullptr;
    // When two accounts share a key, the first in list order wins.
    for (TxdataNode* account : AccountList(gateway)) {
        if (account->GetValue(keyField) == keyValue)
            return account;
    }
    return nullptr;
}

bool TAccountBook::AccountExists(const QString& keyValue, const TxdataNode* gateway) const {
    return FindAccount(keyValue, gateway) != nullptr;
}

TxdataNode* TAccountBook::DefaultAccount(const TxdataNode* gateway) const {
    const TxdataNode* container = AccountContainer(gateway);
    if (!container)
        return nullptr;
    // The container's "Wybrany" holds the key of the selected account.
    return FindAccount(container->GetValue(QStringLiteral("Wybrany")), gateway);
}

TxdataNode* TAccountBook::MessageAccount(const TxdataNode* message) const {
    if (!message)
        return nullptr;
    const TxdataNode* gateway =
        FindGateway(m_catalogue, message->GetValue(QStringLiteral("Bramka")));
    const TxdataNode* definition = AccountDefinition(gateway);
    // A gateway whose definition has no "ID" has no key field, so its messages have no account.
    if (!definition || definition->GetValue(QStringLiteral("ID")).isEmpty())
        return nullptr;
    QString key = message->GetValue(QStringLiteral("Uzytkownik"));
    // A message that names no account uses the gateway's selected one.
    if (key.isEmpty()) {
        if (const TxdataNode* container = AccountContainer(gateway)) {
            key = container->GetValue(QStringLiteral("Wybrany"));
        }
    }
    return FindAccount(key, gateway);
}

QString TAccountBook::AccountKey(const TxdataNode* account, const QString& gatewayId) const {
    if (!account)
        return kDefaultAccountKey;
    const QString keyField = AccountKeyField(FindGateway(m_catalogue, gatewayId));
    const QString key = keyField.isEmpty() ? QString() : account->GetValue(keyField);
    // No account, no key field, or an empty key all give kDefaultAccountKey.
    return key.isEmpty() ? QString(kDefaultAccountKey) : key;
}

bool TAccountBook::IsSecretValue(const TxdataNode* gateway, const QString& name) const {
    if (name.isEmpty())
        return false;
    // The key is shown in every account list and stored in messages and "Wybrany"; it is
    // never sealed, so that lookups can compare it.
    if (SameIdentifier(name, AccountKeyField(gateway)))
        return false;
    // Every field whose "Zrodlo" matches the name counts as secret unless its Typ is "tekst"; a
    // field with no Typ is therefore secret too.
    for (const TxdataNode* field : FieldDefinitions(gateway)) {
        if (SameIdentifier(field->GetValue(QStringLiteral("Zrodlo")), name) &&
            field->GetValue(QStringLiteral("Typ")) != QLatin1String("tekst")) {
            return true;
        }
    }
    return false;
}

QString TAccountBook::AccountValue(const TxdataNode* account, const TxdataNode* gateway,
                                   const QString& name) const {
    if (!account || name.isEmpty())
        return QString();
    const QString stored = account->GetValue(name);
    if (!TSecretBox::IsSealed(stored))
        return stored;
    // A sealed value that opens is returned opened; one that does not open gives an empty string
    // for a secret field, so a broken seal never shows up as a password.
    if (std::optional<QString> opened = m_secrets ? m_secrets->Open(stored) : std::nullopt) {
        return *opened;
    }
    // A text field that merely looks sealed is the user's own text.
    return IsSecretValue(gateway, name) ? QString() : stored;
}

bool TAccountBook::SetAccountValue(TxdataNode* account, const TxdataNode* gateway,
                                   const QString& name, const QString& value) const {
    if (!account || name.isEmpty())
        return false;
    // Empty values and non-secret fields are stored plain and count as success.
    if (value.isEmpty() || !IsSecretValue(gateway, name)) {
        account->SetValue(name, value);
        return true;
    }
    const QString sealed = m_secrets ? m_secrets->Seal(value) : QString();
    // Without a box, or when sealing fails, the value is stored plain and false is returned;
    // SealPlainSecrets seals such values on a later run.
    account->SetValue(name, sealed.isEmpty() ? value : sealed);
    return !sealed.isEmpty();
}

QString TAccountBook::MessageAccountValue(const TxdataNode* message, const QString& name) const {
    const TxdataNode* account = MessageAccount(message);
    if (!account)
        return QString();
    const TxdataNode* gateway =
        FindGateway(m_catalogue, message->GetValue(QStringLiteral("Bramka")));
    return AccountValue(account, gateway, name);
}

int TAccountBook::SealPlainSecrets() const {
    // Returns how many values were newly sealed; empty and already sealed values are skipped, so a
    // second run over the same data seals nothing.
    if (!m_secrets || !m_catalogue || !m_accounts)
        return 0;
    int sealedCount = 0;
    // Every gateway, since a gateway sharing another's accounts may define fields of its own.
    for (const auto& gateway : m_catalogue->Children()) {
        const std::vector<TxdataNode*> accounts = AccountList(gateway.get());
        if (accounts.empty())
            continue;
        QStringList secretNames;
        for (const TxdataNode* field : FieldDefinitions(gateway.get())) {
            const QString name = field->GetValue(QStringLiteral("Zrodlo"));
            if (IsSecretValue(gateway.get(), name))
                secretNames << name;
        }
        for (TxdataNode* account : accounts) {
            for (const QString& name : secretNames) {
                const QString stored = account->GetValue(name);
                if (stored.isEmpty() || TSecretBox::IsSealed(stored))
                    continue;
                const QString sealed = m_secrets->Seal(stored);
                if (sealed.isEmpty())
                    continue;
                account->SetValue(name, sealed);
                ++sealedCount;
            }
        }
    }
    return sealedCount;
}

TAccountCounterPaths AccountCounterPaths(const QDate& date) {
    // Every message sent asks for the paths of the same day.
    thread_local QDate lastDate;
    thread_local TAccountCounterPaths last;
    // Each thread caches one date; an invalid date is never cached.
    if (date.isValid() && date == lastDate)
        return last;
    const QString year = QStringLiteral("WyslaneSMSy/Lata/") + QString::number(date.year());
    const QString month = year + QStringLiteral("/Miesiace/") + QString::number(date.month());
    // For 2024-03-05 this gives month ".../Lata/2024/Miesiace/3", week ".../Lata/2024/Tygodnie/10"
    // and day ".../Miesiace/3/Dni/5".
    TAccountCounterPaths paths{
        month, year + QStringLiteral("/Tygodnie/") + QString::number(date.weekNumber()),
        month + QStringLiteral("/Dni/") + QString::number(date.day())};
    lastDate = date;
    last = paths;
    return paths;
}

int AccountCounter(const TxdataNode* account, const QString& path) {
    const TxdataNode* node = FindCounterNode(account, path);
    // The text is decoded and parsed; a missing counter reads 0.
    return node ? ToCount(DecodeEntities(node->Value())) : 0;
}

void TAccountBook::CountSent(const TxdataNode* message, const QDateTime& now) const {
    CountSent(message, MessageAccount(message), now);
}

void TAccountBook::CountSent(const TxdataNode* message, TxdataNode* account,
                             const QDateTime& now) const {
    if (!message || !account)
        return;
    const TxdataNode* gateway =
        FindGateway(m_catalogue, message->GetValue(QStringLiteral("Bramka")));
    const TxdataNode* login = NamedChild(AccountDefinition(gateway), QStringLiteral("Logowanie"));
    // Only gateways whose account definition has "Logowanie" count anything.
    if (!login)
        return;
    const TAccountCounterPaths paths = AccountCounterPaths(now.date());
    struct TPeriod {
        QString Element;
        // The element's attribute (or child) that asks for the count in the log.
        QString Shown;
        // Selects which of the three paths this period uses.
        QString TAccountCounterPaths::*Path;
        const char* Caption;
    };
    // Every message sent goes through these.
    static const TPeriod kPeriods[] = {
        {QStringLiteral("Miesiac"), QStringLiteral("Miesiac/Pokazuj"), &TAccountCounterPaths::Month,
         " w tym miesiącu: "},
        {QStringLiteral("Tydzien"), QStringLiteral("Tydzien/Pokazuj"), &TAccountCounterPaths::Week,
         " w tym tygodniu: "},
        {QStringLiteral("Dzien"), QStringLiteral("Dzien/Pokazuj"), &TAccountCounterPaths::Day,
         " w tym dniu: "}};
    // Each "IloscWyslanychSMS" child adds one to every period it marks "1", so two such children
    // count a message twice.
    for (const auto& counting : login->Children()) {
        if (counting->Name() != QLatin1String("IloscWyslanychSMS"))
            continue;
        for (const TPeriod& period : kPeriods) {
            if (counting->GetValue(period.Element) != QLatin1String("1"))
                continue;
            TxdataNode* counter = CounterNode(account, paths.*period.Path);
            const int count = ToCount(DecodeEntities(counter->Value())) + 1;
            // The month counter holds the day counters, so its children must survive the new text.
            SetTextKeepingChildren(counter, QString::number(count));
            if (counting->GetValue(period.Shown) == QLatin1String("1")) {
                LogMessage(QStringLiteral("Wiadomości wysłane przez bramkę ") + gateway->Name() +
                           QString::fromUtf8(period.Caption) + QString::number(count));
            }
        }
    }
}

void TAccountBook::CountSent(const TxdataNode* message) const {
    // The day comes from CurrentClock, so tests decide which counters move.
    CountSent(message, CurrentClock().Now());
}

std::unique_ptr<TxdataNode> TAccountBook::NewAccount() {
    return TxdataNode::Create(QStringLiteral("Uzytkownik"));
}

TAccountsMigration MigrateOldAccounts(TxdataNode* configRoot, const QString& oldFilePath) {
    TAccountsMigration result;
    // Skips when there is no root, when the configuration already has accounts, or when there is
    // no old file.
    if (!configRoot || NamedChild(configRoot, kAccountList) || !QFileInfo::exists(oldFilePath)) {
        return result;
    }
    auto old = TxdataNode::Create(kAccountList);
    result.ReadWhole = true;
    try {
        old->LoadFromFile(oldFilePath);
    } catch (const std::exception&) {
        // A file that fails to load is still attached with whatever was read and counts as
        // migrated; only a complete read shows the warning.
        result.ReadWhole = false;
    }
    if (result.ReadWhole) {
        MyWarning(QStringLiteral(
            "Możesz usunąć plik uzytkownicy.xml.\r\nDane zostały przeniesione do nowego pliku "
            "konfiguracyjnego!"));
    }
    // Whatever the old root was called, the accounts are looked up as "Uzytkownicy"; under
    // another name they would be migrated again at every start.
    old->SetName(kAccountList);
    configRoot->AddChild(std::move(old));
    result.Migrated = true;
    return result;
}

TAccounts::TAccounts(const TReferenceData& reference) : m_reference(reference) {}

void TAccounts::Load(TProfileContext& ctx) {
    TxdataNode* root = ctx.Configuration().Root();
    const TAccountsMigration migration =
        MigrateOldAccounts(root, ctx.Paths().DataFile(QStringLiteral("uzytkownicy.xml")));
    m_accounts = GetOrAddNamedChild(root, QStringLiteral("Uzytkownicy"));
    // The box has to be set before Book() so that SealPlainSecrets has something to seal with.
    m_secrets = &ctx.Secrets();
    // Passwords from an old file or an older version reach the disk sealed from now on.
    Book().SealPlainSecrets();
    // Only a migration changes the configuration here, so only then is it saved.
    if (migration.Migrated) {
        ctx.Configuration().SaveConfig(ctx.Paths().ConfigPath, ctx.Index(),
                                       ctx.Environment().Window);
    }
}

void TAccounts::Shutdown(TProfileContext&) {
    // After this, Book() gives a view with no catalogue, accounts or box.
    m_accounts = nullptr;
    m_secrets = nullptr;
}

TAccountBook TAccounts::Book() const {
    // The catalogue counts only while the accounts are loaded.
    return TAccountBook(m_accounts ? m_reference.Bramki() : nullptr, m_accounts, m_secrets);
}

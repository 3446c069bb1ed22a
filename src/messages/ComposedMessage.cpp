/*
 * Turns the compose window's confirmed input into queue records. StoreComposedMessage works in
 * numbered stages: it checks that a gateway was chosen and collects unique recipients. When
 * sending to many, it asks for a gateway per operator and for accounts per gateway. It then builds
 * the addressees, checks the text, cuts it into parts and writes one record per part, addressee
 * and account through WriteRecord, and finally saves the queue. Validate picks the first gateway
 * requirement an addressee fails, and TChosenAccounts holds the account lists keyed by lower-cased
 * gateway identifier.
 */
#include "messages/ComposedMessage.h"

#include <algorithm>
#include <map>

#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "platform/Platform.h"
#include "reference/Accounts.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "rules/GatewayLimits.h"
#include "rules/MessageParts.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

// True only when the gateway's value equals "1"; any other text, such as "0" or "true", counts as
// false.
bool Flag(const TxdataNode* gateway, const char* name) {
    return GatewayValue(gateway, QLatin1String(name)) == QLatin1String("1");
}

// Hands ReadGatewayLimits two lookups into the gateway node, one for values and one for elements.
TGatewayLimits LimitsOf(const TxdataNode* gateway) {
    return ReadGatewayLimits([gateway](const QString& name) { return GatewayValue(gateway, name); },
                             [gateway](const QString& name) -> const TxdataNode* {
                                 return GatewayElement(gateway, name);
                             });
}

// Accounts chosen per gateway, in the order the gateways were first met.
class TChosenAccounts {
public:
    // Keys are lower-cased in every method, so "ABC" and "abc" name the same gateway.
    bool Has(const QString& gatewayId) const { return m_accounts.count(gatewayId.toLower()) > 0; }
    void Add(const QString& gatewayId, const QString& account) {
        // Add appends one account to the list, while Set replaces the whole list.
        m_accounts[gatewayId.toLower()].append(account);
    }
    void Set(const QString& gatewayId, const QStringList& accounts) {
        m_accounts[gatewayId.toLower()] = accounts;
    }
    QStringList Of(const QString& gatewayId) const {
        const auto it = m_accounts.find(gatewayId.toLower());
        // An unknown gateway gives an empty list, which the record loop treats as one unnamed
        // account unless the gateway requires an account.
        return it == m_accounts.end() ? QStringList() : it->second;
    }

private:
    std::map<QString, QStringList> m_accounts;
};

// One recipient after its number was split, with the sender text as stored for its gateway and the
// gateway node found in the catalogue.
struct TAddressee {
    QString Kraj;
    QString Numer;
    QString Nadawca;
    TxdataNode* Gateway = nullptr;
};

// Where storing one addressee failed, and what the user is told.
struct TValidation {
    TComposeFailure Failure = TComposeFailure::None;
    QString Warning;  // without "Wyślij do wielu"
    QString LogText;  // with it
};

// Checks sender, then account, then the additional field, and returns only the first failure. A
// default TValidation means the addressee passes.
TValidation Validate(const TComposeInput& in, const TxdataNode* gateway, int accountCount) {
    if (Flag(gateway, "WymaganyPodpis") && in.Nadawca.isEmpty()) {
        return {TComposeFailure::SenderMissing, QStringLiteral("Musisz wypełnić pole nadawcy!"),
                QStringLiteral("Nie wypełniono pola nadawcy!")};
    }
    if (Flag(gateway, "WymaganyUzytkownik") && accountCount == 0) {
        return {TComposeFailure::AccountMissing, QStringLiteral("Musisz wybrać użytkownika!"),
                QStringLiteral("Nie wybrano użytkownika bramki!")};
    }
    if (Flag(gateway, "WymaganeDodatkowe") && in.Dodatkowe.isEmpty()) {
        return {TComposeFailure::AdditionalMissing,
                QStringLiteral("Musisz wypełnić pole dodatkowe!"),
                QStringLiteral("Nie wypełniono pola dodatkowego!")};
    }
    return {};
}

void WriteRecord(TxdataNode* record, const TComposeInput& in, const TAddressee& addressee,
                 const QString& text, const QString& account) {
    // The order of the attributes is the order a new record lists them in.
    const struct {
        const char* name;
        QString value;
    } fields[] = {
        {"Kraj", addressee.Kraj},
        {"Numer", addressee.Numer},
        {"Nadawca", addressee.Nadawca},
        {"Dodatkowe", in.Dodatkowe},
        {"Bramka", addressee.Gateway->Name()},
        {"Termin", BoolToFlag(in.Termin)},
        {"TerminBramka", BoolToFlag(in.TerminBramka)},
        {"TerminTimer", BoolToFlag(in.TerminTimer)},
        {"TerminData", FormatDate(in.TerminData)},
        {"TerminGodzina", in.TerminGodzina},
        {"TylkoRaz", BoolToFlag(in.TylkoRaz)},
        {"TimerIloscProb", QStringLiteral("0")},
        {"Flash", BoolToFlag(in.Flash)},
        {"Unicode", BoolToFlag(in.Unicode)},
        {"Archiwizuj", BoolToFlag(in.Archiwizuj)},
        {"ArchiwizujNaBramce", BoolToFlag(in.ArchiwizujNaBramce)},
        {"Wyslany", QStringLiteral("0")},
        {"NieWysylaj", BoolToFlag(in.Zablokuj)},
    };
    // Writing an attribute removes a child element of the same name, so an edited record that
    // was sent or tried by the timer is unsent again.
    for (const auto& field : fields)
        record->SetValue(QLatin1String(field.name), field.value, true);
    record->SetValue(QStringLiteral("Tresc"), text);
    // The account goes last; an empty string is written when the addressee has no named account.
    record->SetValue(QStringLiteral("Uzytkownik"), account, true);
}

}  // namespace

void AddRecipient(std::vector<TComposeRecipient>& list, const QString& kraj, const QString& numer) {
    if (numer.isEmpty())
        return;
    // Matching is by number alone, so the same number under another country code updates the
    // existing entry's Kraj instead of adding a second one.
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&numer](const TComposeRecipient& r) { return r.Numer == numer; });
    if (kraj.isEmpty()) {
        if (it != list.end())
            list.erase(it);
    } else if (it != list.end()) {
        it->Kraj = kraj;
    } else {
        list.push_back({kraj, numer});
    }
}

std::vector<TComposeRecipient> RecipientsFromNumberFile(const QString& text) {
    std::vector<TComposeRecipient> list;
    QString all = text;
    // Turns CR LF and then lone CR into LF, so files with any of the three line endings give the
    // same lines.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (QString line : all.split(u'\n')) {
        line.remove(u'+');
        const qsizetype space = line.indexOf(u' ');
        // For example, "+44 12345" becomes "44 12345", giving country "44" and number "12345",
        // while "12345" alone gets "48". Any further spaces stay inside the number, and " 12345"
        // has an empty country and is skipped.
        const QString kraj = space >= 0 ? line.left(space) : QStringLiteral("48");
        const QString numer = space >= 0 ? line.mid(space + 1) : line;
        if (kraj.isEmpty() || numer.isEmpty())
            continue;
        // Goes through AddRecipient, so a repeated number replaces the earlier entry's country
        // code in place.
        AddRecipient(list, kraj, numer);
    }
    return list;
}

TComposeResult StoreComposedMessage(TProfileContext& context, const TComposeInput& in) {
    TComposeResult result;
    // Records the failure on the shared result and returns a copy of it, so every early return
    // carries Ok false.
    auto fail = [&result](TComposeFailure failure) {
        result.Failure = failure;
        return result;
    };
    auto* reference = context.Reference();
    auto* queue = context.Queue();
    auto* accounts = context.Accounts();
    auto* statistics = context.Statistics();
    auto* contacts = context.Contacts();
    // A missing reference, queue or accounts store is reported as NoGateway, without any prompt.
    if (!reference || !queue || !accounts)
        return fail(TComposeFailure::NoGateway);
    const TAccountBook book = accounts->Book();
    const bool editing = in.EditedRecord != nullptr;
    // This can be null even when Bramka is not empty. For a single message, stage 6 is then
    // skipped and stage 5 drops the recipient, so nothing is written but the queue is still saved
    // and Ok is set.
    TxdataNode* selected = reference->FindGateway(in.Bramka);

    // 1. A gateway must be chosen.
    if (!in.SendToMany && in.Bramka.isEmpty()) {
        MyWarning(QStringLiteral("Musisz wybrać bramkę!"));
        return fail(TComposeFailure::NoGateway);
    }

    // 2. Recipients, unique by number.
    std::vector<TComposeRecipient> recipients;
    // Keeps the first pair seen for each number and drops later pairs with the same number.
    if (in.SendToMany) {
        for (const TComposeRecipient& r : in.Recipients) {
            const bool seen =
                std::any_of(recipients.begin(), recipients.end(),
                            [&](const TComposeRecipient& k) { return k.Numer == r.Numer; });
            if (!seen)
                recipients.push_back(r);
        }
        // An empty list after removing duplicates counts as the multi-recipient window not being
        // confirmed.
        if (recipients.empty())
            return fail(TComposeFailure::Cancelled);
    } else {
        // Only the country code is required here; an empty number is not checked at this stage.
        if (in.Kraj.isEmpty())
            return fail(TComposeFailure::NoCountry);
        recipients.push_back({in.Kraj, in.Numer});
    }

    // 3. With "Wyślij do wielu" the user picks a gateway for every operator met.
    std::map<QString, QString> gatewayOfOperator;
    if (in.SendToMany) {
        for (const TComposeRecipient& r : recipients) {
            // Operators are keyed lower-cased, so each operator is asked about once, whatever its
            // letter case.
            const QString op = reference->NumberOperator(r.Kraj, r.Numer);
            if (gatewayOfOperator.count(op.toLower()))
                continue;
            const TxdataNode* opNode = reference->FindOperator(op);
            const TMyInputResult answer = MyChoiceBox(
                QStringLiteral("Wybór bramki"), QStringLiteral("Wybierz bramkę dla ") + op + u':',
                QString(), reference->OperatorDefaultGateway(opNode), 1, QStringLiteral("Opis"),
                reference->Bramki(),
                opNode ? opNode->FindChild(QStringLiteral("Bramki")) : nullptr);
            // The choice box's text is stored as it is, even when empty; recipients whose gateway
            // is then not found are passed over in stage 5.
            gatewayOfOperator[op.toLower()] = answer.Text;
        }
    }

    // 4. Accounts per gateway.
    TChosenAccounts chosen;
    if (in.SendToMany) {
        // Gateways are kept in the order their first recipient appears, so the account prompts
        // follow the recipient list. The comparison here is case-sensitive, while chosen is not.
        std::vector<QString> order;
        for (const TComposeRecipient& r : recipients) {
            const QString gatewayId =
                gatewayOfOperator[reference->NumberOperator(r.Kraj, r.Numer).toLower()];
            if (std::find(order.begin(), order.end(), gatewayId) == order.end())
                order.push_back(gatewayId);
        }
        for (const QString& gatewayId : order) {
            const TxdataNode* gateway = reference->FindGateway(gatewayId);
            // No prompt is shown for a gateway missing from the catalogue, one already handled
            // under another letter case, or one without an account definition.
            if (!gateway || chosen.Has(gatewayId) || !TAccountBook::AccountDefinition(gateway))
                continue;
            if (in.UseManyAccounts) {
                // With several accounts per gateway, the caller's callback picks them; without a
                // callback the list stays empty.
                chosen.Set(gatewayId,
                           in.ChooseManyAccounts ? in.ChooseManyAccounts(gateway) : QStringList());
                continue;
            }
            const TxdataNode* container = book.AccountContainer(gateway);
            const TMyInputResult answer = MyChoiceBox(
                QStringLiteral("Wybór użytkownika"),
                QStringLiteral("Wybierz użytkownika dla ") +
                    gateway->GetValue(QStringLiteral("Opis")) + u':',
                container ? container->GetValue(QStringLiteral("Wybrany")) : QString(), nullptr, 2,
                book.AccountKeyField(gateway), nullptr,
                container ? container->FindChild(QStringLiteral("Uzytkownicy")) : nullptr);
            // An answer that is not an existing account of that gateway is stored as an empty
            // name, which still counts as one chosen entry.
            chosen.Add(gatewayId,
                       book.AccountExists(answer.Text, gateway) ? answer.Text : QString());
        }
    } else if (in.UseManyAccounts) {
        chosen.Set(in.Bramka, in.Uzytkownicy);
    } else {
        // value(0) gives an empty string when no account is listed, so a single message always has
        // one entry for its gateway.
        chosen.Add(in.Bramka, in.Uzytkownicy.value(0));
    }

    // 5. Addressees; a recipient whose gateway is not in the catalogue is passed over.
    std::vector<TAddressee> addressees;
    for (const TComposeRecipient& r : recipients) {
        const QString gatewayId =
            in.SendToMany ? gatewayOfOperator[reference->NumberOperator(r.Kraj, r.Numer).toLower()]
                          : in.Bramka;
        TxdataNode* gateway = reference->FindGateway(gatewayId);
        if (!gateway)
            continue;
        const TNumerParts parts = reference->SplitNumber(r.Kraj, r.Numer);
        // The pair goes through SplitNumber, so the stored country code and number can differ from
        // the typed ones. The sender is adapted to the gateway's limits and to the Unicode
        // setting.
        addressees.push_back({parts.Kraj, parts.Numer,
                              StoredSender(LimitsOf(gateway), in.Nadawca, in.Unicode), gateway});
    }

    // 6. Text and signature checks of a single message.
    if (!in.SendToMany && selected) {
        // Only a single message whose gateway was found is checked here. With several recipients,
        // an empty text goes on to ComposeStoredParts.
        if (in.Tresc.isEmpty() && !Flag(selected, "DopuszczajPuste")) {
            MyWarning(QStringLiteral("Musisz wpisać treść SMSa!"));
            return fail(TComposeFailure::EmptyText);
        }
        if (!Flag(selected, "NieZapamietujPodpisu"))
            context.Configuration().RememberSignature(in.Nadawca);
    }

    // 7. One record per part, addressee and account.
    for (const TAddressee& addressee : addressees) {
        const TxdataNode* gateway = addressee.Gateway;
        const TGatewayLimits limits = LimitsOf(gateway);
        TMessageOptions options;
        options.Text = in.Tresc;
        options.Sender = in.Nadawca;
        // Numbering is off while editing, because every part overwrites the same record.
        options.Numbering = in.Numeruj && !editing;
        options.FillUp = in.Uzupelniaj;
        options.Compression = in.Kompresuj;
        options.Flash = in.Flash;
        options.Unicode = in.Unicode;
        const TStoredParts parts = ComposeStoredParts(limits, options, addressee.Nadawca);

        // The contact's Podpis is filled when it is empty, or every time when ZawszeZPodpis is on,
        // unless the gateway sets NieZapamietujPodpisu.
        if (contacts && !Flag(gateway, "NieZapamietujPodpisu")) {
            if (TxdataNode* contact =
                    contacts->FindContactByNumber(addressee.Kraj, addressee.Numer)) {
                if (contact->GetValue(QStringLiteral("Podpis")).isEmpty() ||
                    context.Configuration().ConfigBool(QStringLiteral("ZawszeZPodpis"))) {
                    contact->SetValue(QStringLiteral("Podpis"), in.Nadawca);
                }
            }
        }

        QStringList names = chosen.Of(gateway->Name());
        // With no chosen accounts and no required account this is 1, giving one record with an
        // empty account. If an account is required it is 0, which Validate rejects. Two names give
        // two records per part.
        const int accountCount =
            names.isEmpty() ? (Flag(gateway, "WymaganyUzytkownik") ? 0 : 1) : int(names.size());
        TValidation check = Validate(in, gateway, accountCount);
        // Parts are checked only after the gateway requirements pass, so a missing sender is
        // reported before a text that does not fit.
        if (check.Failure == TComposeFailure::None && !parts.Ok()) {
            check = {TComposeFailure::PartsRefused, parts.Error, parts.Error};
        }
        if (check.Failure != TComposeFailure::None) {
            // A single message stops at the first failure with a warning and writes nothing. With
            // several recipients, the addressee is logged and skipped and the others are still
            // written.
            if (!in.SendToMany) {
                MyWarning(check.Warning);
                return fail(check.Failure);
            }
            LogMessage(QStringLiteral("SMS do ") + addressee.Kraj + addressee.Numer +
                       QStringLiteral(" nie zostanie zapisany. ") + check.LogText);
            continue;
        }

        // In edit mode every part and account overwrites the one record; the counters rise
        // only for new records.
        for (const QString& text : parts.Parts) {
            for (int j = 0; j < accountCount; ++j) {
                TxdataNode* record = in.EditedRecord;
                // In edit mode the same record is rewritten for each part and each account, so the
                // last part with the last account is what remains.
                if (!editing) {
                    record = queue->NewMessage();
                    if (statistics)
                        statistics->CountWritten(1);
                }
                WriteRecord(record, in, addressee, text, names.value(j));
                queue->NotifyMessageChanged(record);
                // Each record is listed once, so editing gives one entry however many times it was
                // rewritten.
                if (std::find(result.Records.begin(), result.Records.end(), record) ==
                    result.Records.end()) {
                    result.Records.push_back(record);
                    result.Positions.append(queue->PositionOf(record));
                }
            }
        }
    }

    // The list shows the records and the due-time scheduler re-arms.
    queue->NotifyChanged();
    // 8. The queue reaches the disk at once.
    const TDataFileResult saved = queue->Save();
    // Records written above are not removed on a failed save, and the returned result still lists
    // them alongside NotSaved.
    if (!saved.Ok) {
        context.ReportSaveProblem(saved.Error);
        MyWarning(QStringLiteral("Nie udało się zapisać kolejki SMSów: ") + saved.Error);
        return fail(TComposeFailure::NotSaved);
    }
    result.Ok = true;
    // Only new messages start a send run; an edit never does, whatever AutoWysylanie says.
    result.StartSendRun =
        !editing && context.Configuration().ConfigBool(QStringLiteral("AutoWysylanie"));
    return result;
}

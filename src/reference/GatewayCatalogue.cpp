/*
 * Answers questions about gateway catalogue entries and records run-time state on them.
 * GatewayValue and GatewayElement resolve every read through ActiveSource, so the entry's
 * "Konfiguracja" value decides whether a named configuration's values come first.
 * MergeUserGateways reads the user's file and passes the readable part to MergeUserGatewayTree,
 * which moves new entries into the catalogue and links them into the operators' "Bramki" lists.
 * Send times are written with FormatDateTime under "Wyslane"/account key, which the write path
 * creates on demand; the Last… readers use NamedChild and ParseDateTime, so reading never adds
 * elements.
 */
#include "reference/GatewayCatalogue.h"

#include <exception>

#include <QFileInfo>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reference/NamedChild.h"
#include "reference/Numbers.h"
#include "xml/XmlNode.h"

namespace {

// An empty account key is filed under this name, so a message without an account and an account
// whose key is this name (in any ASCII case) share one send state.
const QLatin1String kDefaultAccount("Domyslny");

QString StateKey(const QString& accountKey) {
    return accountKey.isEmpty() ? QString(kDefaultAccount) : accountKey;
}

// The named configuration in force: the entry itself (no configuration), the configuration's
// element, or none at all when the name is unknown.
enum class Source { Entry, Configuration, Missing };

// Writes *configuration only for a named configuration, so callers must start it at null.
// "Domyslna" gives Entry. A name such as "Tanio" with no "Konfiguracje" child gives Missing,
// because NamedChild of a null parent is null.
Source ActiveSource(const TxdataNode* entry, const TxdataNode** configuration) {
    const QString name = ActiveConfiguration(entry);
    if (name.isEmpty() || name == kDefaultConfiguration)
        return Source::Entry;
    *configuration = NamedChild(NamedChild(entry, QStringLiteral("Konfiguracje")), name);
    return *configuration ? Source::Configuration : Source::Missing;
}

// The read-only twin of GatewaySendState: NamedChild never creates "Wyslane" or the key element,
// and a null entry gives null.
const TxdataNode* SendState(const TxdataNode* entry, const QString& accountKey) {
    return NamedChild(NamedChild(entry, QStringLiteral("Wyslane")), StateKey(accountKey));
}

}  // namespace

TxdataNode* FindGateway(const TxdataNode* catalogue, const QString& id) {
    return NamedChild(catalogue, id);
}

// A null entry counts as enabled here.
bool IsGatewayDisabled(const TxdataNode* entry) {
    return entry && FlagToBool(entry->GetValue(QStringLiteral("Wylaczona")));
}

std::vector<TxdataNode*> WithoutDisabled(const std::vector<TxdataNode*>& gateways) {
    std::vector<TxdataNode*> kept;
    // Null pointers in the input are dropped as well as switched-off entries.
    for (TxdataNode* entry : gateways) {
        if (entry && !IsGatewayDisabled(entry))
            kept.push_back(entry);
    }
    return kept;
}

std::vector<TxdataNode*> EnabledGateways(const TxdataNode* catalogue) {
    std::vector<TxdataNode*> all;
    if (!catalogue)
        return all;
    // The pointers are borrowed; the catalogue keeps owning its children.
    for (const auto& entry : catalogue->Children())
        all.push_back(entry.get());
    return WithoutDisabled(all);
}

QString ActiveConfiguration(const TxdataNode* entry) {
    return entry ? entry->GetValue(QStringLiteral("Konfiguracja")) : QString();
}

void SetActiveConfiguration(TxdataNode* entry, const QString& name) {
    if (entry)
        entry->SetValue(QStringLiteral("Konfiguracja"), name);
}

QString GatewayValue(const TxdataNode* entry, const QString& name) {
    // An empty name gives the empty text before any configuration is looked up.
    if (!entry || name.isEmpty())
        return QString();
    const TxdataNode* configuration = nullptr;
    switch (ActiveSource(entry, &configuration)) {
        case Source::Entry:
            return entry->GetValue(name);
        case Source::Configuration: {
            const QString own = configuration->GetValue(name);
            return own.isEmpty() ? entry->GetValue(name) : own;
        }
        case Source::Missing:
            break;
    }
    return QString();
}

TxdataNode* GatewayElement(const TxdataNode* entry, const QString& name) {
    if (!entry || name.isEmpty())
        return nullptr;
    const TxdataNode* configuration = nullptr;
    switch (ActiveSource(entry, &configuration)) {
        case Source::Entry:
            return entry->FindNode(name);
        case Source::Configuration:
            // Unlike GatewayValue, an element the configuration holds wins even when it is empty;
            // the entry's element is used only when the configuration has none.
            if (TxdataNode* own = configuration->FindNode(name))
                return own;
            return entry->FindNode(name);
        case Source::Missing:
            break;
    }
    return nullptr;
}

TUserGatewayMerge MergeUserGateways(TxdataNode* catalogue, TxdataNode* operatorzy,
                                    const QString& path) {
    // An absent file returns zero counts with ReadError false.
    if (!QFileInfo::exists(path))
        return {};
    auto userTree = TxdataNode::Create(QStringLiteral("BramkiUzytkownika"));
    bool readError = false;
    try {
        userTree->LoadFromFile(path);
    } catch (const std::exception&) {
        readError = true;
    }
    // The fault came before any entry was read, so nothing is merged.
    if (readError && userTree->ChildCount() == 0) {
        TUserGatewayMerge none;
        none.ReadError = true;
        return none;
    }
    // A fault can cut the entry it stopped in; that one is left out rather than half-merged.
    const int count = readError ? userTree->ChildCount() - 1 : -1;
    TUserGatewayMerge result = MergeUserGatewayTree(catalogue, operatorzy, userTree.get(), count);
    result.ReadError = readError;
    return result;
}

TUserGatewayMerge MergeUserGatewayTree(TxdataNode* catalogue, TxdataNode* operatorzy,
                                       TxdataNode* userTree, int count) {
    TUserGatewayMerge result;
    if (!catalogue || !userTree)
        return result;
    // The entries are collected first because Detach removes each child from userTree, which would
    // disturb a loop over its Children.
    std::vector<TxdataNode*> entries;
    for (const auto& child : userTree->Children()) {
        if (count >= 0 && int(entries.size()) >= count)
            break;
        entries.push_back(child.get());
    }
    for (TxdataNode* entry : entries) {
        const QString id = entry->Name();
        // The match ignores ASCII case, so a user entry "orange" is skipped when the catalogue has
        // "Orange". The skipped entry stays in userTree.
        if (FindGateway(catalogue, id)) {
            ++result.Ignored;
            continue;
        }
        TxdataNode* added = catalogue->AddChild(entry->Detach());
        ++result.Added;
        const TxdataNode* reaches = NamedChild(added, QStringLiteral("Operatorzy"));
        if (!reaches)
            continue;
        for (const auto& reach : reaches->Children()) {
            // Each listed operator name is decoded and matched without regard to case. An operator
            // the tree does not hold is skipped.
            TxdataNode* op = FindOperator(operatorzy, DecodeEntities(reach->Value()));
            if (!op)
                continue;
            TxdataNode* list = GetOrAddNamedChild(op, QStringLiteral("Bramki"));
            bool listed = false;
            for (const auto& bramka : list->Children()) {
                // Once a match is found, the || short-circuits, so the remaining values are
                // neither decoded nor compared. This keeps an operator from listing the same
                // identifier twice.
                listed = listed || SameIdentifier(DecodeEntities(bramka->Value()), id);
            }
            if (!listed)
                list->AddChild(QStringLiteral("Bramka"))->SetNodeValue(id);
        }
    }
    return result;
}

TxdataNode* GatewaySendState(TxdataNode* entry, const QString& accountKey) {
    if (!entry)
        return nullptr;
    TxdataNode* sent = GetOrAddNamedChild(entry, QStringLiteral("Wyslane"));
    return GetOrAddNamedChild(sent, StateKey(accountKey));
}

QString RecordGatewaySend(TxdataNode* entry, const QString& accountKey, const QString& kraj,
                          const QString& numer, const QDateTime& when) {
    // The text is built before the state is looked up, so it is returned even for a null entry,
    // though nothing is recorded then.
    const QString text = FormatDateTime(when);
    TxdataNode* state = GatewaySendState(entry, accountKey);
    if (!state)
        return text;
    GetOrAddNamedChild(state, QStringLiteral("OstatniSMS"))->SetNodeValue(text);
    // The recipient's element is named by kraj and numer joined, e.g. "48" + "600123456" gives
    // "48600123456". When both are empty only "OstatniSMS" is written.
    const QString recipient = kraj + numer;
    if (!recipient.isEmpty()) {
        TxdataNode* sentTo = GetOrAddNamedChild(state, QStringLiteral("WyslanoDo"));
        GetOrAddNamedChild(sentTo, recipient)->SetNodeValue(text);
    }
    return text;
}

QString RecordGatewaySend(TxdataNode* entry, const QString& accountKey, const QString& kraj,
                          const QString& numer) {
    return RecordGatewaySend(entry, accountKey, kraj, numer, CurrentClock().Now());
}

QString LastGatewaySendText(const TxdataNode* entry, const QString& accountKey) {
    const TxdataNode* state = SendState(entry, accountKey);
    return state ? state->GetValue(QStringLiteral("OstatniSMS")) : QString();
}

QString LastGatewaySendToText(const TxdataNode* entry, const QString& accountKey,
                              const QString& kraj, const QString& numer) {
    const TxdataNode* sentTo =
        NamedChild(SendState(entry, accountKey), QStringLiteral("WyslanoDo"));
    // The key must be joined the same way as in RecordGatewaySend, or the recorded time is not
    // found.
    const TxdataNode* recipient = NamedChild(sentTo, kraj + numer);
    return recipient ? DecodeEntities(recipient->Value()) : QString();
}

QDateTime LastGatewaySend(const TxdataNode* entry, const QString& accountKey) {
    const QString text = LastGatewaySendText(entry, accountKey);
    // An empty text yields an invalid QDateTime without being parsed.
    return text.isEmpty() ? QDateTime() : ParseDateTime(text);
}

QDateTime LastGatewaySendTo(const TxdataNode* entry, const QString& accountKey, const QString& kraj,
                            const QString& numer) {
    const QString text = LastGatewaySendToText(entry, accountKey, kraj, numer);
    return text.isEmpty() ? QDateTime() : ParseDateTime(text);
}

void ApplyFieldConfigurationChoice(TxdataNode* entry, const QString& listName,
                                   const QString& text) {
    // The list is read through the active configuration. When that configuration does not exist
    // this returns early, and the active name is left as it is.
    const TxdataNode* list = GatewayElement(entry, listName);
    if (!list)
        return;
    for (const auto& choice : list->Children()) {
        const QString configuration = choice->GetValue(QStringLiteral("ZmienKonfig"));
        // The name must match exactly, letter case included. A matching entry without
        // "ZmienKonfig" is passed over, and the search goes on.
        if (choice->GetValue(QStringLiteral("Nazwa")) == text && !configuration.isEmpty()) {
            if (configuration != ActiveConfiguration(entry))
                SetActiveConfiguration(entry, configuration);
            return;
        }
    }
    // Clearing writes the empty text, which ActiveSource then treats as no configuration.
    if (!ActiveConfiguration(entry).isEmpty())
        SetActiveConfiguration(entry, QString());
}

/*
 * Splits phone numbers by the prefix table and maps them to operators and gateways. SplitNumber
 * picks the longest matching prefix under the country element; OperatorOf turns that prefix, or
 * the "*" element, into an operator name. GatewaysForRecipient chains these: number, then operator
 * name, then the operator's element, then its gateway list and default gateway. Every lookup goes
 * through NamedChild, so names match without regard to ASCII case and an absent tree simply gives
 * nothing.
 */
#include "reference/Numbers.h"

#include <algorithm>

#include "reference/GatewayCatalogue.h"
#include "reference/NamedChild.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

TNumerParts SplitNumber(const TxdataNode* prefiksy, const QString& kraj, const QString& numer) {
    // The parts start as the input with empty Prefiks and Sufiks, which is also the result when
    // nothing matches.
    TNumerParts parts{kraj, QString(), QString(), numer};
    if (kraj.isEmpty() || numer.isEmpty())
        return parts;
    const TxdataNode* country = FindCountry(prefiksy, kraj);
    if (!country)
        return parts;
    qsizetype best = 0;
    for (const auto& prefix : country->Children()) {
        const QString& name = prefix->Name();
        // Of two matching prefixes of the same length the first in the file wins.
        if (name.size() > best && numer.startsWith(name)) {
            best = name.size();
            parts.Prefiks = name;
            parts.Sufiks = numer.mid(best);
        }
    }
    return parts;
}

QString OperatorOf(const TxdataNode* prefiksy, const QString& kraj, const QString& prefiks) {
    const TxdataNode* country = FindCountry(prefiksy, kraj);
    if (!country)
        return kUnknownOperator;
    // An empty prefiks finds no element (NamedChild rejects empty names), so an unsplit number
    // falls through to "*".
    if (const TxdataNode* prefix = NamedChild(country, prefiks)) {
        return prefix->GetValue(QStringLiteral("Operator"));
    }
    if (const TxdataNode* rest = NamedChild(country, QStringLiteral("*"))) {
        return rest->GetValue(QStringLiteral("Operator"));
    }
    return kUnknownOperator;
}

QString NumberOperator(const TxdataNode* prefiksy, const QString& kraj, const QString& numer) {
    const TNumerParts parts = SplitNumber(prefiksy, kraj, numer);
    // parts.Kraj is the input kraj, so only the prefix found by the split changes the lookup.
    return OperatorOf(prefiksy, parts.Kraj, parts.Prefiks);
}

QString NumberPrefix(const TxdataNode* prefiksy, const QString& kraj, const QString& numer) {
    return SplitNumber(prefiksy, kraj, numer).Prefiks;
}

QString NumberSuffix(const TxdataNode* prefiksy, const QString& kraj, const QString& numer) {
    return SplitNumber(prefiksy, kraj, numer).Sufiks;
}

TxdataNode* FindCountry(const TxdataNode* prefiksy, const QString& kraj) {
    return NamedChild(prefiksy, kraj);
}

QStringList CountryCodes(const TxdataNode* prefiksy) {
    QStringList codes;
    if (!prefiksy)
        return codes;
    for (const auto& country : prefiksy->Children())
        codes << country->Name();
    return codes;
}

QString CountryLogo(const TxdataNode* prefiksy, const QString& kraj) {
    const TxdataNode* country = FindCountry(prefiksy, kraj);
    // An attribute, since every child element of a country is a prefix.
    return country ? DecodeEntities(country->Attribute(QStringLiteral("Logo"))) : QString();
}

TxdataNode* FindOperator(const TxdataNode* operatorzy, const QString& id) {
    return NamedChild(operatorzy, id);
}

TxdataNode* OperatorDefaultGateway(const TKonfiguracja* config, const TxdataNode* catalogue,
                                   const TxdataNode* operatorNode) {
    if (!operatorNode)
        return nullptr;
    // The operator's own "DomyslnaBramka" is read here only when no configuration is given.
    const QString id = config ? config->DefaultGatewayName(operatorNode)
                              : operatorNode->GetValue(QStringLiteral("DomyslnaBramka"));
    return FindGateway(catalogue, id);
}

std::vector<TxdataNode*> OperatorGateways(const TxdataNode* operatorNode,
                                          const TxdataNode* catalogue) {
    std::vector<TxdataNode*> gateways;
    const TxdataNode* list = NamedChild(operatorNode, QStringLiteral("Bramki"));
    if (!list)
        return gateways;
    for (const auto& bramka : list->Children()) {
        TxdataNode* entry = FindGateway(catalogue, DecodeEntities(bramka->Value()));
        // Duplicates are caught by entry pointer, so "Orange" and "orange" in the list, which
        // resolve to the same entry, are offered once.
        if (entry && std::find(gateways.begin(), gateways.end(), entry) == gateways.end()) {
            gateways.push_back(entry);
        }
    }
    return gateways;
}

TRecipientGateways GatewaysForRecipient(const TxdataNode* prefiksy, const TxdataNode* operatorzy,
                                        const TxdataNode* catalogue, const TKonfiguracja* config,
                                        const QString& kraj, const QString& numer) {
    TRecipientGateways result;
    // Each step tolerates a failed one before it. An unknown number gives "Nieznany", and unless
    // "Operatorzy" holds that name, Operator is null, Gateways is empty and Default is null.
    result.OperatorId = NumberOperator(prefiksy, kraj, numer);
    result.Operator = FindOperator(operatorzy, result.OperatorId);
    result.Gateways = OperatorGateways(result.Operator, catalogue);
    result.Default = OperatorDefaultGateway(config, catalogue, result.Operator);
    return result;
}

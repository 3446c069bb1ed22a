#pragma once

#include <vector>

#include <QLatin1String>
#include <QString>
#include <QStringList>

class TxdataNode;
class TKonfiguracja;

// What the operator recognition gives for a number that no prefix covers.
inline constexpr QLatin1String kUnknownOperator("Nieznany");

// A phone number split by the prefix table ("prefiksy.xml").
struct TNumerParts {
    // Country code and national number, copied from the input.
    QString Kraj;
    // The longest prefix listed for the country that the number starts with, or empty.
    QString Prefiks;
    // The rest of the number after that prefix; empty when no prefix matched.
    QString Sufiks;
    QString Numer;

    bool operator==(const TNumerParts&) const = default;
};

// The functions below work on the loaded trees ("Prefiksy", "Operatorzy", the gateway catalogue
// "Bramki") and never fail: an absent tree, country, prefix or operator gives empty parts,
// "Nieznany" or none.

TNumerParts SplitNumber(const TxdataNode* prefiksy, const QString& kraj, const QString& numer);
// The "Operator" of the country's prefix element, else of its "*" element, else "Nieznany". A
// listed prefix with an empty "Operator" gives the empty text.
QString OperatorOf(const TxdataNode* prefiksy, const QString& kraj, const QString& prefiks);
QString NumberOperator(const TxdataNode* prefiksy, const QString& kraj, const QString& numer);
// The script values "Prefiks" and "Sufiks".
QString NumberPrefix(const TxdataNode* prefiksy, const QString& kraj, const QString& numer);
QString NumberSuffix(const TxdataNode* prefiksy, const QString& kraj, const QString& numer);

TxdataNode* FindCountry(const TxdataNode* prefiksy, const QString& kraj);
// The country codes in file order: the order of every country choice list.
QStringList CountryCodes(const TxdataNode* prefiksy);
// The picture file name drawn before a country code (the country's attribute "Logo").
QString CountryLogo(const TxdataNode* prefiksy, const QString& kraj);

TxdataNode* FindOperator(const TxdataNode* operatorzy, const QString& id);
// The catalogue entry of the operator's default gateway: the user's choice under
// "DomyslneBramki" (when a configuration is given), else the operator's "DomyslnaBramka". None
// for an absent operator or a gateway the catalogue does not hold.
TxdataNode* OperatorDefaultGateway(const TKonfiguracja* config, const TxdataNode* catalogue,
                                   const TxdataNode* operatorNode);
// The catalogue entries of the operator's "Bramki" list in list order. Entries the catalogue
// does not hold are skipped, and a gateway listed twice is offered once. Switched-off and blocked
// gateways are included: each list applies its own filters.
std::vector<TxdataNode*> OperatorGateways(const TxdataNode* operatorNode,
                                          const TxdataNode* catalogue);

// The gateways that can reach a recipient, from the operator the number belongs to.
struct TRecipientGateways {
    QString OperatorId;
    // The operator's element in "Operatorzy", or none.
    TxdataNode* Operator = nullptr;
    std::vector<TxdataNode*> Gateways;
    TxdataNode* Default = nullptr;
};

TRecipientGateways GatewaysForRecipient(const TxdataNode* prefiksy, const TxdataNode* operatorzy,
                                        const TxdataNode* catalogue, const TKonfiguracja* config,
                                        const QString& kraj, const QString& numer);

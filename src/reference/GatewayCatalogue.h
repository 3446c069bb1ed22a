#pragma once

#include <vector>

#include <QDateTime>
#include <QLatin1String>
#include <QString>

class TxdataNode;

// The gateway catalogue: the tree "Bramki" whose children are the gateways, each named by its
// identifier. It is built from the shipped "bramki.xml" and the user's own "bramkiu.xml" and
// never written back; the values set on it at run time ("Konfiguracja", "Wyslane") live only
// while the program runs.

// The configuration name that means "no named configuration".
inline constexpr QLatin1String kDefaultConfiguration("Domyslna");

// The entry of that identifier (letter case does not matter), or none.
TxdataNode* FindGateway(const TxdataNode* catalogue, const QString& id);

// "Wylaczona" = "1": the gateway is left out of every list and choice.
bool IsGatewayDisabled(const TxdataNode* entry);
std::vector<TxdataNode*> WithoutDisabled(const std::vector<TxdataNode*>& gateways);
// Every entry of the catalogue that is not switched off, in catalogue order.
std::vector<TxdataNode*> EnabledGateways(const TxdataNode* catalogue);

// The active named configuration (the run-time value "Konfiguracja"); empty or "Domyslna" means
// none. The compose window sets it when a sender or additional-field choice asks for one.
QString ActiveConfiguration(const TxdataNode* entry);
void SetActiveConfiguration(TxdataNode* entry, const QString& name);
// The compose window's configuration choice for a field with ready-made choices ("Nadawcy" or
// "Dodatkowe"): the first entry whose "Nazwa" is the field's text and that names a
// configuration ("ZmienKonfig") makes it the active one; without such an entry an active
// configuration is dropped.
void ApplyFieldConfigurationChoice(TxdataNode* entry, const QString& listName, const QString& text);

// A value read through the active configuration: the configuration's own value when it has a
// non-empty one, else the entry's. A configuration the entry does not define yields the empty
// text, not the entry's value. An absent entry gives the empty text.
QString GatewayValue(const TxdataNode* entry, const QString& name);
// The same for child elements: none when the active configuration does not exist.
TxdataNode* GatewayElement(const TxdataNode* entry, const QString& name);

// What merging the user's own gateways did.
struct TUserGatewayMerge {
    // Gateways appended to the catalogue.
    int Added = 0;
    // Gateways whose identifier the catalogue already held (the shipped definition wins).
    int Ignored = 0;
    // The file existed but could not be read whole; the entries read before the fault were
    // merged (never the one the fault cut off).
    bool ReadError = false;
};

// Appends the gateways of "bramkiu.xml" to the catalogue and each to the "Bramki" lists of the
// operators its "Operatorzy" names. A missing file merges nothing; an unknown operator is
// skipped. Nothing is reported to the user.
TUserGatewayMerge MergeUserGateways(TxdataNode* catalogue, TxdataNode* operatorzy,
                                    const QString& path);
// The same for a tree already read; only its first `count` children are merged (-1: all).
TUserGatewayMerge MergeUserGatewayTree(TxdataNode* catalogue, TxdataNode* operatorzy,
                                       TxdataNode* userTree, int count = -1);

// The sending state the sender keeps under an entry: "Wyslane" / account key, created when
// absent. An empty key means the message has no account ("Domyslny").
TxdataNode* GatewaySendState(TxdataNode* entry, const QString& accountKey);
// Records a message sent through the gateway and account to kraj + numer: "OstatniSMS" and
// "WyslanoDo" / kraj + numer become the time as date-time text. Returns that text.
QString RecordGatewaySend(TxdataNode* entry, const QString& accountKey, const QString& kraj,
                          const QString& numer, const QDateTime& when);
// The same at the current clock time.
QString RecordGatewaySend(TxdataNode* entry, const QString& accountKey, const QString& kraj,
                          const QString& numer);
// The recorded texts; empty when nothing was sent since the catalogue was loaded.
QString LastGatewaySendText(const TxdataNode* entry, const QString& accountKey);
QString LastGatewaySendToText(const TxdataNode* entry, const QString& accountKey,
                              const QString& kraj, const QString& numer);
// The same read back as date and time; invalid when empty or not readable in the date formats.
QDateTime LastGatewaySend(const TxdataNode* entry, const QString& accountKey);
QDateTime LastGatewaySendTo(const TxdataNode* entry, const QString& accountKey, const QString& kraj,
                            const QString& numer);

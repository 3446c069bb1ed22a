#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "reference/GatewayCatalogue.h"
#include "reference/Numbers.h"
#include "store/ProfileContext.h"

class TxdataNode;
class TKonfiguracja;

// Asks whether to update the program after a shipped file could not be read. "Tak" starts the
// updater (when there is one) and gives true: loading goes on with what was read. "Nie" tells
// the user that the program ends and gives false.
bool ConfirmBrokenShippedFile(const QString& fileName, const std::function<void()>& startUpdater);

// The reference data of the open profile: the prefix table, the operators and the gateway
// catalogue (with the user's own gateways merged in). Loaded in that order, never saved, freed
// at shut-down. The members forward to the free functions of Numbers.h and GatewayCatalogue.h.
class TReferenceData : public TProfileSubsystem {
public:
    TReferenceData();
    ~TReferenceData() override;

    void Load(TProfileContext& ctx) override;
    void Shutdown(TProfileContext& ctx) override;

    // The load without a profile context: "prefiksy.xml", "operatorzy.xml" and "bramki.xml"
    // from the shared data directory, then "bramkiu.xml" from the profile data directory
    // (directories end with "/"). False when a shipped file was broken and the user refused the
    // update; the files after it are then not read, and the reason says which file it was.
    bool LoadFiles(const QString& sharedDataDir, const QString& profileDataDir,
                   const std::function<void()>& startUpdater, QString* terminateReason = nullptr);
    // The configuration whose "DomyslneBramki" the default gateways follow (none: only the
    // operators' own defaults). Load sets the profile's.
    void SetConfig(const TKonfiguracja* config) { m_config = config; }

    TxdataNode* Prefiksy() const { return m_prefiksy.get(); }
    TxdataNode* Operatorzy() const { return m_operatorzy.get(); }
    TxdataNode* Bramki() const { return m_bramki.get(); }
    // What merging "bramkiu.xml" did at the last load.
    const TUserGatewayMerge& UserGateways() const { return m_userGateways; }

    TNumerParts SplitNumber(const QString& kraj, const QString& numer) const;
    QString OperatorOf(const QString& kraj, const QString& prefiks) const;
    QString NumberOperator(const QString& kraj, const QString& numer) const;
    QString NumberPrefix(const QString& kraj, const QString& numer) const;
    QString NumberSuffix(const QString& kraj, const QString& numer) const;
    QStringList CountryCodes() const;
    TxdataNode* FindOperator(const QString& id) const;
    TxdataNode* FindGateway(const QString& id) const;
    TxdataNode* OperatorDefaultGateway(const TxdataNode* operatorNode) const;
    TRecipientGateways GatewaysForRecipient(const QString& kraj, const QString& numer) const;

private:
    void release();

    std::unique_ptr<TxdataNode> m_prefiksy;
    std::unique_ptr<TxdataNode> m_operatorzy;
    std::unique_ptr<TxdataNode> m_bramki;
    TUserGatewayMerge m_userGateways;
    const TKonfiguracja* m_config = nullptr;
};

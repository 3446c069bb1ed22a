#pragma once

#include <memory>

#include "store/ProfileContext.h"

class TxdataNode;

// The column catalogue "kolumny.xml" and the chosen columns "WybraneKolumny" of the queue list.
class TQueueColumns : public TProfileSubsystem {
public:
    TQueueColumns();
    ~TQueueColumns() override;

    // Reads the catalogue (asking about an update when it is broken) and gives a profile without
    // chosen columns the catalogue's default set.
    void Load(TProfileContext& context) override;
    void Shutdown(TProfileContext& context) override;

    // The catalogue tree "Kolumny" ("Lista", "DomyslneWybraneKolumny").
    TxdataNode* Catalogue() const { return m_catalogue.get(); }
    // "WybraneKolumny" of the configuration: one "Kolumna" per column, left to right.
    TxdataNode* Chosen() const { return m_chosen; }

private:
    std::unique_ptr<TxdataNode> m_catalogue;
    TxdataNode* m_chosen = nullptr;
};

#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "store/ProfileContext.h"

class TContacts;
class TxdataNode;

// Where the texts of the queue list look up what a record only names: the gateway catalogue, the
// address book, the profile directory and the picture list of the program.
struct TQueueTextSources {
    // The catalogue "Bramki"; null: no gateway is known.
    const TxdataNode* Gateways = nullptr;
    const TContacts* Contacts = nullptr;
    // The profile directory, ending in the platform's separator.
    QString ProfileDir;
    // The index of a picture file name in the picture list, -1 when it has none.
    std::function<int(const QString& fileName)> PictureIndex;
};

// The sources of the open profile.
TQueueTextSources QueueTextSources(const TProfileContext& context);

// What a column of "WybraneKolumny" shows for the record at file position: "[AutoNumer]",
// "[OpisBramki]", "[Odbiorca]" or the record's value under the path in "Zrodlo", formatted
// ("Tak/Nie") and made one line (CR LF becomes a space, other tabs and line breaks go).
QString QueueCellText(const TxdataNode* column, const TxdataNode* record, int position,
                      const TQueueTextSources& sources);
// The width of a column in pixels: the whole part of "Szerokosc", 0 when it is no number or
// negative, at most 100000.
int QueueColumnWidth(const TxdataNode* column);

// The hint template with the placeholders %lb %pr %n %o %N %u %b %t %w replaced for the record,
// in that order (so "%n" never eats the start of "%N").
QString ExpandQueueHint(const QString& hintTemplate, const TxdataNode* record,
                        const TQueueTextSources& sources);
// The hint of the queue list for a record: empty when "PokazujDymki" is off or there is no
// record, else "SzablonDymkow" expanded.
QString QueueHintText(TProfileContext& context, const TxdataNode* record);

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

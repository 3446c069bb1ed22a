#include "messages/QueueColumns.h"

#include <exception>

#include "reference/ReferenceData.h"
#include "xml/XmlNode.h"

TQueueColumns::TQueueColumns() = default;
TQueueColumns::~TQueueColumns() = default;

void TQueueColumns::Load(TProfileContext& context) {
    const QString fileName = QStringLiteral("kolumny.xml");
    m_catalogue = TxdataNode::Create(QStringLiteral("Kolumny"));
    try {
        m_catalogue->LoadFromFile(context.Paths().SharedFile(fileName));
    } catch (const std::exception&) {
        if (!ConfirmBrokenShippedFile(fileName, context.Environment().StartUpdater)) {
            context.RequestTerminate(
                QStringLiteral("Błąd w pliku konfiguracyjnym (%1).").arg(fileName));
            return;
        }
    }
    TxdataNode* root = context.Configuration().Root();
    TxdataNode* chosen = root->FindChild(QStringLiteral("WybraneKolumny"));
    const TxdataNode* defaults = m_catalogue->FindChild(QStringLiteral("DomyslneWybraneKolumny"));
    if ((!chosen || chosen->ChildCount() == 0) && defaults) {
        if (chosen)
            chosen->Delete();
        auto copy = defaults->Clone();
        copy->SetName(QStringLiteral("WybraneKolumny"));
        root->AddChild(std::move(copy));
    }
    m_chosen = root->GetOrAddChild(QStringLiteral("WybraneKolumny"));
}

void TQueueColumns::Shutdown(TProfileContext&) {
    m_chosen = nullptr;
    m_catalogue.reset();
}

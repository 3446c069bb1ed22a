/*
 * Turns queue records into the text of the queue list: the cell of each column, column widths and
 * the hover hint filled from a configured template. QueueTextSources gathers from the profile
 * context the gateway list, contacts, profile directory and picture lookup that the cell and hint
 * functions read. Each of those functions copes when the gateway list, the contacts or the lookup
 * is absent, falling back to the record's number or an empty value. TQueueColumns loads the
 * shipped column catalogue and makes sure the configuration holds a non-empty "WybraneKolumny"
 * list when the catalogue has defaults.
 */
#include "messages/QueueColumns.h"

#include <exception>

#include <QDir>

#include "messages/Contacts.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

const TxdataNode* RecordGateway(const TxdataNode* record, const TQueueTextSources& sources) {
    if (!sources.Gateways)
        return nullptr;
    return FindGateway(sources.Gateways, record->GetValue(QStringLiteral("Bramka")));
}

QString GatewayDescription(const TxdataNode* record, const TQueueTextSources& sources) {
    const TxdataNode* gateway = RecordGateway(record, sources);
    return gateway ? gateway->GetValue(QStringLiteral("Opis")) : QString();
}

// Matched by the record's country code and number together; null when no contacts are available.
const TxdataNode* RecordContact(const TxdataNode* record, const TQueueTextSources& sources) {
    if (!sources.Contacts)
        return nullptr;
    return sources.Contacts->FindContactByNumber(record->GetValue(QStringLiteral("Kraj")),
                                                 record->GetValue(QStringLiteral("Numer")));
}

QString FullNumber(const TxdataNode* record) {
    return record->GetValue(QStringLiteral("Kraj")) + record->GetValue(QStringLiteral("Numer"));
}

QString YesNo(bool yes) {
    return yes ? QStringLiteral("Tak") : QStringLiteral("Nie");
}

// One line of a cell: CR LF reads as a space, any other tab or line break is dropped.
QString OneLine(QString text) {
    // Most cells hold no breaks, so the text is returned untouched. Example: "a\r\nb\tc" becomes
    // "a b\tc" after the CR LF step and "a bc" once the tab is removed.
    if (!text.contains(u'\r') && !text.contains(u'\n') && !text.contains(u'\t'))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.remove(u'\t');
    text.remove(u'\n');
    text.remove(u'\r');
    return text;
}

}  // namespace

TQueueTextSources QueueTextSources(const TProfileContext& context) {
    TQueueTextSources sources;
    if (const TReferenceData* reference = context.Reference())
        sources.Gateways = reference->Bramki();
    sources.Contacts = context.Contacts();
    sources.ProfileDir = QDir::toNativeSeparators(context.Paths().ProfileDir);
    // A trailing separator lets a hint template write "%pr" straight before a file name; an empty
    // directory stays empty.
    if (!sources.ProfileDir.isEmpty() && !sources.ProfileDir.endsWith(QDir::separator()))
        sources.ProfileDir += QDir::separator();
    // The lookup holds a reference to the context, so these sources may be used only while the
    // context lives.
    sources.PictureIndex = [&context](const QString& fileName) {
        return context.PictureIndex(fileName);
    };
    return sources;
}

int QueueColumnWidth(const TxdataNode* column) {
    // Beyond this a width only overflows the sums of the painting.
    constexpr int kWidest = 100000;
    const QString text = column->GetValue(QStringLiteral("Szerokosc")).trimmed();
    bool ok = false;
    // Only the program's own whole numbers are expected; a fraction keeps its whole part.
    const double width = text.toDouble(&ok);
    // The negated comparison also rejects NaN. Examples: "250.7" gives 250, "-3" or "abc" gives 0,
    // "1e9" gives 100000.
    if (!ok || !(width > 0))
        return 0;
    return width >= kWidest ? kWidest : static_cast<int>(width);
}

QString QueueCellText(const TxdataNode* column, const TxdataNode* record, int position,
                      const TQueueTextSources& sources) {
    const QString source = column->GetValue(QStringLiteral("Zrodlo"));
    QString text;
    // A bracketed source is computed; any other source names an attribute of the record, and an
    // unknown one yields empty text.
    if (source == QLatin1String("[AutoNumer]")) {
        text = QString::number(position);
    } else if (source == QLatin1String("[OpisBramki]")) {
        text = GatewayDescription(record, sources);
    } else if (source == QLatin1String("[Odbiorca]")) {
        const TxdataNode* contact = RecordContact(record, sources);
        // With a matching contact the column shows its short name, otherwise the country code
        // followed by the number.
        text = contact
                   ? sources.Contacts->ShortContactName(contact->GetValue(QStringLiteral("Nazwa")))
                   : FullNumber(record);
    } else {
        text = record->GetValue(source);
    }
    // "Tak/Nie" columns show "Tak" only for "1"; an empty or other value shows "Nie".
    if (column->GetValue(QStringLiteral("Format")) == QLatin1String("Tak/Nie"))
        text = YesNo(text == QLatin1String("1"));
    return OneLine(std::move(text));
}

QString ExpandQueueHint(const QString& hintTemplate, const TxdataNode* record,
                        const TQueueTextSources& sources) {
    QString hint = hintTemplate;
    const TxdataNode* gateway = RecordGateway(record, sources);
    // Stays -1 when there is no gateway, no picture lookup or no logo name, and is written into
    // the hint as "-1".
    int logo = -1;
    if (gateway && sources.PictureIndex) {
        const QString logoName = gateway->GetValue(QStringLiteral("Logo"));
        if (!logoName.isEmpty())
            logo = sources.PictureIndex(logoName);
    }
    hint.replace(QLatin1String("%lb"), QString::number(logo));
    hint.replace(QLatin1String("%pr"), sources.ProfileDir);
    const QString number = FullNumber(record);
    hint.replace(QLatin1String("%n"), number);
    const TxdataNode* contact = RecordContact(record, sources);
    // "%o" falls back to the full number when no contact matches.
    hint.replace(QLatin1String("%o"),
                 contact ? contact->GetValue(QStringLiteral("Nazwa")) : number);
    hint.replace(QLatin1String("%N"), record->GetValue(QStringLiteral("Nadawca")));
    hint.replace(QLatin1String("%u"), record->GetValue(QStringLiteral("Uzytkownik")));
    hint.replace(QLatin1String("%b"),
                 gateway ? gateway->GetValue(QStringLiteral("Opis")) : QString());
    hint.replace(QLatin1String("%t"), record->GetValue(QStringLiteral("Tresc")));
    hint.replace(QLatin1String("%w"),
                 YesNo(record->GetValue(QStringLiteral("Wyslany")) == QLatin1String("1")));
    return hint;
}

QString QueueHintText(TProfileContext& context, const TxdataNode* record) {
    if (!record)
        return QString();
    const TKonfiguracja& config = context.Configuration();
    // Hints appear only when "PokazujDymki" is exactly "1"; otherwise, and for a null record, the
    // hint is empty.
    if (config.ConfigString(QStringLiteral("PokazujDymki")) != QLatin1String("1"))
        return QString();
    return ExpandQueueHint(config.ConfigString(QStringLiteral("SzablonDymkow")), record,
                           QueueTextSources(context));
}

TQueueColumns::TQueueColumns() = default;
TQueueColumns::~TQueueColumns() = default;

void TQueueColumns::Load(TProfileContext& context) {
    const QString fileName = QStringLiteral("kolumny.xml");
    m_catalogue = TxdataNode::Create(QStringLiteral("Kolumny"));
    try {
        m_catalogue->LoadFromFile(context.Paths().SharedFile(fileName));
    } catch (const std::exception&) {
        // When the user does not accept the broken file, termination is requested and the method
        // returns before m_chosen is set; on acceptance it carries on with the catalogue as
        // loaded.
        if (!ConfirmBrokenShippedFile(fileName, context.Environment().StartUpdater)) {
            context.RequestTerminate(
                QStringLiteral("Błąd w pliku konfiguracyjnym (%1).").arg(fileName));
            return;
        }
    }
    TxdataNode* root = context.Configuration().Root();
    TxdataNode* chosen = root->FindChild(QStringLiteral("WybraneKolumny"));
    const TxdataNode* defaults = m_catalogue->FindChild(QStringLiteral("DomyslneWybraneKolumny"));
    // A missing or empty selection is replaced by a copy of the catalogue defaults, and an empty
    // element is deleted first so only one "WybraneKolumny" remains. Without defaults,
    // GetOrAddChild keeps the existing element or adds an empty one.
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
    // The pointer into the configuration tree is cleared along with the catalogue, so nothing
    // reads the column list after shut-down.
    m_chosen = nullptr;
    m_catalogue.reset();
}

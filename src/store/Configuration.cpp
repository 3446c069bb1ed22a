/*
 * Keeps every per-profile setting in one TxdataNode tree rooted at "Konfiguracja", with the
 * ConfigKeys table giving each scalar key its type, its default and whether it is secret. Load
 * rebuilds the tree from the file through the encrypted index, fills empty keys with defaults,
 * hands the stored geometry to the window and fetches the list sub-trees again. SaveConfig
 * reverses this: it emits AboutToSave, records the geometry, seals any plain secrets and writes
 * the file. Secret keys pass through the secret box when one is set, and the signature, template
 * and gateway lists are child nodes of the same root, so they are saved with it.
 */
#include "store/Configuration.h"

#include "store/DataFiles.h"
#include "store/SecretBox.h"
#include "xml/XmlNode.h"

namespace {

// RememberSignature trims the list so that, with the new entry added, it holds no more than this
// many.
constexpr int kMaxSignatures = 10;

}  // namespace

IWindowGeometry::~IWindowGeometry() = default;

// The table is built once, as a function-local static, and never changes afterwards, so the
// pointers FindConfigKey returns into it stay valid for the life of the program.
const std::vector<TConfigKey>& ConfigKeys() {
    using T = TConfigType;
    // Each row gives the name, the type, whether it has a default, the default text and, for
    // ProxyPass alone, the secret flag. Rows without a default, such as Autostart or PlikCA, are
    // never created by applyDefaults and stay absent until something sets them.
    static const std::vector<TConfigKey> keys = {
        {"AutoWysylanie", T::Bool, true, "0"},
        {"KasujPoWyslaniu", T::Bool, true, "0"},
        {"Numeruj", T::Bool, true, "1"},
        {"Uzupelniaj", T::Bool, true, "1"},
        {"Proxy", T::Bool, true, "0"},
        {"ProxyHost", T::String, true, ""},
        {"ProxyPort", T::String, true, ""},
        {"ProxyUser", T::String, true, ""},
        {"ProxyPass", T::String, true, "", true},
        {"MainFormWidth", T::Int, true, "584"},
        {"MainFormHeight", T::Int, true, "490"},
        {"MainFormMaxed", T::Bool, true, "0"},
        {"KrotkiKontakt", T::Bool, true, "1"},
        {"KrotkiKontaktLimit", T::Int, true, "16"},
        {"PokazujDymki", T::Bool, true, "1"},
        {"SzablonDymkow", T::String, true, "Odbiorca: %o\r\nTresc:\r\n%t"},
        {"ZawszeDomyslna", T::Bool, true, "0"},
        {"HotKey", T::Bool, true, "1"},
        {"ZawszeZPodpis", T::Bool, true, "0"},
        {"Skrot", T::Int, true, "24645"},
        {"TimerWszystkie", T::Bool, true, "0"},
        {"LogujPolaczenia", T::Bool, true, "1"},
        {"PokazCzasWysylania", T::Bool, true, "1"},
        {"Kompresuj", T::Bool, true, "0"},
        {"Statystyki", T::Bool, true, "1"},
        {"Tlo", T::String, true, ""},
        {"SprawdzajWersje", T::Bool, true, "1"},
        {"SaveChecksum", T::Bool, true, "0"},
        {"TabTxtWarn", T::Bool, true, "0"},
        {"SprawdzajWersjePo", T::Bool, true, "0"},
        {"DoOdbiorcy", T::Bool, true, "0"},
        {"Autostart", T::Bool, false, ""},
        {"WysylajStat", T::Bool, false, ""},
        // An extra certificate authority file trusted for HTTPS next to the system's.
        {"PlikCA", T::String, false, ""},
        // The vendor's web server ("host" or "host:port"); nothing goes to the vendor while
        // it is empty.
        {"SerwerProducenta", T::String, false, ""},
        // The vendor's mail server ("host" or "host:port") and support mailbox for the support
        // window; while either is empty the window has nowhere to send.
        {"SerwerPocztyProducenta", T::String, false, ""},
        {"SkrzynkaProducenta", T::String, false, ""},
        // The vendor's Ed25519 public key (base64 of its 32 bytes) that every update list must
        // be signed with; while it is empty no update is installed.
        {"KluczProducenta", T::String, false, ""},
        // How long one whole request of a gateway script may take, in seconds, however slowly
        // the gateway keeps answering; then the message ends as a connection failure.
        {"LimitCzasuZapytania", T::Int, true, "180"},
    };
    return keys;
}

const TConfigKey* FindConfigKey(const QString& name) {
    // Scripts and the sender ask for keys many times per message: most names differ in length,
    // which is cheap to see before comparing the letters.
    for (const TConfigKey& key : ConfigKeys()) {
        // The match ignores case, so "proxypass" finds the ProxyPass row and is handled as a
        // secret; any name not in the table gives null.
        const QLatin1String keyName(key.Name);
        if (name.size() == keyName.size() && name.compare(keyName, Qt::CaseInsensitive) == 0)
            return &key;
    }
    return nullptr;
}

// The root exists from construction, so the getters work before Load; the three list pointers stay
// null until Load or the methods that create the lists.
TKonfiguracja::TKonfiguracja() : m_root(TxdataNode::Create(QStringLiteral("Konfiguracja"))) {}

TKonfiguracja::~TKonfiguracja() = default;

TDataFileResult TKonfiguracja::Load(const QString& path, const TEncryptedIndex& index,
                                    IWindowGeometry* window) {
    // A fresh root means nothing from the previous profile or from earlier setters survives into
    // the newly loaded configuration.
    m_root = TxdataNode::Create(QStringLiteral("Konfiguracja"));
    const TDataFileResult result = LoadDataFile(*m_root, path, index);
    // Defaults are applied whatever the read returned, so a missing or unreadable file still gives
    // every key that has a default a value; the read's result is passed back unchanged.
    applyDefaults(window);
    if (window) {
        window->ApplyGeometry(ConfigInt(QStringLiteral("MainFormWidth")),
                              ConfigInt(QStringLiteral("MainFormHeight")),
                              ConfigBool(QStringLiteral("MainFormMaxed")));
    }
    // The list pointers are fetched again from the new root, because the old ones pointed into the
    // tree that was just discarded.
    m_signatures = m_root->GetOrAddChild(QStringLiteral("OstatniePodpisy"));
    m_templates = m_root->GetOrAddChild(QStringLiteral("Szablony"));
    m_blocked = m_root->GetOrAddChild(QStringLiteral("ZablokowaneBramki"));
    return result;
}

void TKonfiguracja::applyDefaults(const IWindowGeometry* window) {
    for (const TConfigKey& key : ConfigKeys()) {
        if (!key.HasDefault)
            continue;
        const QString name = QLatin1String(key.Name);
        // Only an empty value is replaced, so a stored "0" survives; a key that is present but
        // empty is treated the same as a missing one.
        if (!m_root->GetValue(name).isEmpty())
            continue;
        QString value = QString::fromUtf8(key.Default);
        // With a window, the two size defaults come from its current size rather than the table,
        // so an empty MainFormHeight becomes the window's height instead of 490.
        if (window && name == QLatin1String("MainFormWidth"))
            value = QString::number(window->Width());
        if (window && name == QLatin1String("MainFormHeight"))
            value = QString::number(window->Height());
        m_root->SetValue(name, value);
    }
}

bool TKonfiguracja::SaveConfig(const QString& path, TEncryptedIndex& index,
                               const IWindowGeometry* window, QString* error) {
    // Emitted first, so listeners can write changes they have held back into the tree before it is
    // written.
    Q_EMIT AboutToSave();
    if (window) {
        // A maximized window reports the screen's size, so only the flag is stored and the last
        // normal width and height are kept.
        if (!window->IsMaximized()) {
            SetConfigInt(QStringLiteral("MainFormWidth"), window->Width());
            SetConfigInt(QStringLiteral("MainFormHeight"), window->Height());
        }
        SetConfigBool(QStringLiteral("MainFormMaxed"), window->IsMaximized());
    }
    // Runs after the geometry setters and just before writing, so that when a box is set no secret
    // reaches the file in the clear.
    sealPlainSecrets();
    const TDataFileResult result = SaveDataFile(m_root.get(), path, index);
    // error is changed only on failure; after a successful save it still holds whatever the caller
    // put there.
    if (!result.Ok && error)
        *error = result.Error;
    return result.Ok;
}

void TKonfiguracja::sealPlainSecrets() {
    // Without a secret box nothing is sealed, and secrets are written exactly as they are stored.
    if (!m_secrets)
        return;
    // A secret an older file held in the clear is sealed before the file is written again.
    for (const TConfigKey& key : ConfigKeys()) {
        if (!key.Secret)
            continue;
        const QString name = QLatin1String(key.Name);
        const QString stored = m_root->GetValue(name);
        if (stored.isEmpty() || TSecretBox::IsSealed(stored))
            continue;
        const QString sealed = m_secrets->Seal(stored);
        // A seal that fails leaves the plain value where it is, rather than losing the secret.
        if (sealed.isEmpty())
            continue;
        m_root->SetValue(name, sealed);
        m_root->SetAttribute(name, QString());
    }
}

bool TKonfiguracja::ConfigBool(const QString& key) const {
    return FlagToBool(ConfigString(key));
}

int TKonfiguracja::ConfigInt(const QString& key) const {
    // StrToIntOrZero throws EConvertError for text that is not a number; the table default is
    // parsed instead, so "abc" stored in KrotkiKontaktLimit reads as 16, while an unknown key or
    // one without a default reads as 0.
    try {
        return StrToIntOrZero(ConfigString(key));
    } catch (const EConvertError&) {
        const TConfigKey* known = FindConfigKey(key);
        if (!known || !known->HasDefault)
            return 0;
        bool ok = false;
        const int value = QString::fromUtf8(known->Default).toInt(&ok);
        return ok ? value : 0;
    }
}

QString TKonfiguracja::ConfigString(const QString& key) const {
    const QString value = m_root->GetValue(key);
    const TConfigKey* known = FindConfigKey(key);
    // For a secret key with a box set, the stored text is opened, and text that does not open
    // reads as empty rather than as the sealed form. Without a box the stored text is returned as
    // it is.
    if (known && known->Secret && m_secrets)
        return m_secrets->Open(value).value_or(QString());
    return value;
}

void TKonfiguracja::SetConfigBool(const QString& key, bool value) {
    // Every setter emits ValueChanged after writing, even when the value is the same as before, so
    // the options take effect at once.
    m_root->SetValue(key, BoolToFlag(value));
    Q_EMIT ValueChanged(key);
}

void TKonfiguracja::SetConfigInt(const QString& key, int value) {
    m_root->SetValue(key, QString::number(value));
    Q_EMIT ValueChanged(key);
}

void TKonfiguracja::SetConfigString(const QString& key, const QString& value) {
    const TConfigKey* known = FindConfigKey(key);
    // Sealing happens here only when a box is set; otherwise the plain text is stored, and
    // sealPlainSecrets seals it at the next save that has a box.
    if (known && known->Secret && m_secrets)
        m_root->SetValue(key, m_secrets->Seal(value));
    else
        m_root->SetValue(key, value);
    Q_EMIT ValueChanged(key);
}

void TKonfiguracja::RememberSignature(const QString& text) {
    // Empty text and text already in the list are ignored, so a signature used again keeps its old
    // place instead of moving to the end.
    if (text.isEmpty() || FindSignature(text))
        return;
    // The list is fetched or created and the cached pointer updated, so this works even before
    // Load has run.
    TxdataNode* list = m_root->GetOrAddChild(QStringLiteral("OstatniePodpisy"));
    m_signatures = list;
    // Entries are deleted through Child(1) until fewer than ten remain; with ten stored, one goes
    // and the appended text makes ten again.
    while (list->ChildCount() >= kMaxSignatures)
        list->Child(1)->Delete();
    list->AddChild(QStringLiteral("Podpis"))->SetValue(QStringLiteral("Nazwa"), text);
}

TxdataNode* TKonfiguracja::FindSignature(const QString& text) const {
    // FindChild is used rather than GetOrAddChild, so a lookup never creates the list; the first
    // entry whose Nazwa matches exactly, case included, is returned.
    const TxdataNode* list = m_root->FindChild(QStringLiteral("OstatniePodpisy"));
    if (!list)
        return nullptr;
    for (const auto& podpis : list->Children()) {
        if (podpis->GetValue(QStringLiteral("Nazwa")) == text)
            return podpis.get();
    }
    return nullptr;
}

QStringList TKonfiguracja::Signatures() const {
    QStringList out;
    if (const TxdataNode* list = m_root->FindChild(QStringLiteral("OstatniePodpisy"))) {
        for (const auto& podpis : list->Children())
            out << podpis->GetValue(QStringLiteral("Nazwa"));
    }
    return out;
}

void TKonfiguracja::ClearSignatures() {
    // Only the list's contents are cleared; the node itself stays, so the cached m_signatures
    // pointer remains usable.
    if (TxdataNode* list = m_root->FindChild(QStringLiteral("OstatniePodpisy")))
        list->Clear();
}

TxdataNode* TKonfiguracja::NewTemplate() {
    // Szablony is fetched or created first, so a template can be added before Load; each call
    // appends a new, empty Szablon.
    m_templates = m_root->GetOrAddChild(QStringLiteral("Szablony"));
    return m_templates->AddChild(QStringLiteral("Szablon"));
}

bool TKonfiguracja::IsGatewayBlocked(const QString& gatewayId) const {
    const TxdataNode* list = m_root->FindChild(QStringLiteral("ZablokowaneBramki"));
    // An empty id is never blocked; any other id is blocked when the list has a child with that
    // name.
    return list && !gatewayId.isEmpty() && list->FindChild(gatewayId);
}

void TKonfiguracja::SetGatewayBlocked(const QString& gatewayId, bool blocked) {
    if (gatewayId.isEmpty())
        return;
    m_blocked = m_root->GetOrAddChild(QStringLiteral("ZablokowaneBramki"));
    TxdataNode* existing = m_blocked->FindChild(gatewayId);
    // Blocking an id that is already blocked, or unblocking one that is not, does nothing, so this
    // method never adds the same id twice.
    if (blocked && !existing)
        m_blocked->AddChild(gatewayId);
    if (!blocked && existing)
        existing->Delete();
}

QString TKonfiguracja::DefaultGatewayName(const TxdataNode* operatorNode) const {
    if (!operatorNode)
        return QString();
    // The user's choice is stored at DomyslneBramki/<operator name> and takes priority; the
    // operator's own DomyslnaBramka is used only when that choice is empty.
    const QString chosen =
        m_root->GetValue(QStringLiteral("DomyslneBramki/") + operatorNode->Name());
    if (!chosen.isEmpty())
        return chosen;
    return operatorNode->GetValue(QStringLiteral("DomyslnaBramka"));
}

void TKonfiguracja::SetDefaultGateway(const TxdataNode* operatorNode, const QString& gatewayId) {
    if (!operatorNode)
        return;
    TxdataNode* list = m_root->GetOrAddChild(QStringLiteral("DomyslneBramki"));
    // Each operator gets a single child named after it, and its value is overwritten on every
    // call; an empty id stores an empty choice, which DefaultGatewayName then treats as unset.
    list->GetOrAddChild(operatorNode->Name())->SetNodeValue(gatewayId);
}

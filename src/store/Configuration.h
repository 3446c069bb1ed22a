#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "store/DataFiles.h"

class TxdataNode;
class TSecretBox;

enum class TConfigType { Bool, Int, String };

// One scalar key of "kurinosr2.xml".
struct TConfigKey {
    const char* Name;
    TConfigType Type;
    // Written when the key's value is empty at load; a key without one is not created.
    bool HasDefault;
    const char* Default;
    // Kept sealed (see TSecretBox) instead of in the clear.
    bool Secret = false;
};

// The keys in the order a new profile's file lists them.
const std::vector<TConfigKey>& ConfigKeys();
const TConfigKey* FindConfigKey(const QString& name);

// The main window's size as the configuration stores it; the desktop window implements it.
class IWindowGeometry {
public:
    virtual ~IWindowGeometry();
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool IsMaximized() const = 0;
    virtual void ApplyGeometry(int width, int height, bool maximized) = 0;
};

// The per-profile configuration tree "Konfiguracja": every user setting, and the small lists
// that ride in the same file (signatures, templates, blocked and default gateways).
class TKonfiguracja : public QObject {
    Q_OBJECT

public:
    TKonfiguracja();
    ~TKonfiguracja() override;

    // Reads the file through the index, applies the defaults, applies the stored geometry to
    // the window (when there is one) and gets or creates the list sub-trees. An unreadable file
    // gives the defaults.
    TDataFileResult Load(const QString& path, const TEncryptedIndex& index,
                         IWindowGeometry* window);
    // Stores the window geometry (when there is a window) and writes the tree through the index.
    bool SaveConfig(const QString& path, TEncryptedIndex& index, const IWindowGeometry* window,
                    QString* error = nullptr);

    bool ConfigBool(const QString& key) const;
    // A value that is not a decimal number reads as the key's default (0 for keys without one).
    int ConfigInt(const QString& key) const;
    QString ConfigString(const QString& key) const;
    void SetConfigBool(const QString& key, bool value);
    void SetConfigInt(const QString& key, int value);
    void SetConfigString(const QString& key, const QString& value);
    // Secrets are sealed before they reach the tree when a secret box is set.
    void SetSecretBox(TSecretBox* box) { m_secrets = box; }

    // Signatures most recently used, oldest first, at most ten.
    void RememberSignature(const QString& text);
    TxdataNode* FindSignature(const QString& text) const;
    QStringList Signatures() const;
    void ClearSignatures();

    // Appends an empty "Szablon" to "Szablony" and returns it.
    TxdataNode* NewTemplate();

    bool IsGatewayBlocked(const QString& gatewayId) const;
    void SetGatewayBlocked(const QString& gatewayId, bool blocked);

    // The user's default gateway for the operator element of "operatorzy.xml", else the
    // operator's own "DomyslnaBramka"; empty when neither is set.
    QString DefaultGatewayName(const TxdataNode* operatorNode) const;
    void SetDefaultGateway(const TxdataNode* operatorNode, const QString& gatewayId);

    TxdataNode* Root() const { return m_root.get(); }
    TxdataNode* OstatniePodpisy() const { return m_signatures; }
    TxdataNode* Szablony() const { return m_templates; }
    TxdataNode* ZablokowaneBramki() const { return m_blocked; }

    // Designed size of the main window, used as the geometry defaults.
    static constexpr int kDesignedWidth = 584;
    static constexpr int kDesignedHeight = 490;

Q_SIGNALS:
    // A key was set through one of the setters above (the options take effect at once).
    void ValueChanged(const QString& key);
    // SaveConfig is about to write the tree: whoever holds back changes to it makes them now.
    void AboutToSave();

private:
    void applyDefaults(const IWindowGeometry* window);
    void sealPlainSecrets();

    std::unique_ptr<TxdataNode> m_root;
    TxdataNode* m_signatures = nullptr;
    TxdataNode* m_templates = nullptr;
    TxdataNode* m_blocked = nullptr;
    TSecretBox* m_secrets = nullptr;
};

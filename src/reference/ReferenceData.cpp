/*
 * Loads three shipped XML trees (prefix table, operators, gateway catalogue) from the shared data
 * directory, merges the profile's own gateway file into them, and answers number and gateway
 * queries by passing those trees to free functions. LoadFiles first drops any earlier trees, then
 * reads the files in a fixed order. A file that cannot be read goes to ConfirmBrokenShippedFile;
 * if the user refuses the update, loading stops and Load passes the returned reason to the
 * context's terminate request. The configuration pointer that Load sets is shared by the
 * default-gateway and recipient-gateway queries, and Shutdown clears it together with the trees.
 */
#include "reference/ReferenceData.h"

#include <exception>

#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

// Reads a shipped file into a fresh tree of that root name. False when the file is missing or
// cannot be parsed; the tree keeps what was read.
bool ReadShippedFile(TxdataNode& tree, const QString& path) {
    // Only a std::exception from LoadFromFile counts as failure; anything not derived from it
    // propagates to the caller.
    bool ok = true;
    try {
        tree.LoadFromFile(path);
    } catch (const std::exception&) {
        ok = false;
    }
    return ok;
}

}  // namespace

bool ConfirmBrokenShippedFile(const QString& fileName, const std::function<void()>& startUpdater) {
    const QString question =
        QStringLiteral("Wystapił błąd w pliku konfiguracyjnym (") + fileName +
        QStringLiteral("). Zaleca się aktualizację programu. Czy chcesz ją wykonać?");
    if (MyQuestion(question, QStringLiteral("Błąd"))) {
        if (startUpdater)
            startUpdater();
        return true;
    }
    // This branch only informs the user. Ending the program is left to the caller, which LoadFiles
    // does by returning false.
    MyMessage(QStringLiteral("Program Kurinos R2 zakończy teraz swoje działanie. Uruchom go "
                             "ponownie i jeżeli problem się powtórzy - dokonaj aktualizacji lub "
                             "skontaktuj się z autorem."),
              QStringLiteral("Informacja"));
    return false;
}

TReferenceData::TReferenceData() = default;
TReferenceData::~TReferenceData() = default;

void TReferenceData::Load(TProfileContext& ctx) {
    // The pointer is set before the files are read, so it refers to the profile's configuration
    // even when loading stops. It does not own the configuration.
    m_config = &ctx.Configuration();
    QString reason;
    if (!LoadFiles(ctx.Paths().SharedDataDir, ctx.Paths().ProfileDataDir,
                   ctx.Environment().StartUpdater, &reason)) {
        // Load does not throw on a refused update; it hands the reason, naming the broken file, to
        // the context.
        ctx.RequestTerminate(reason);
    }
}

void TReferenceData::Shutdown(TProfileContext&) {
    release();
    // After this, OperatorDefaultGateway and GatewaysForRecipient get a null configuration until
    // Load or SetConfig sets one again.
    m_config = nullptr;
}

void TReferenceData::release() {
    m_prefiksy.reset();
    m_operatorzy.reset();
    m_bramki.reset();
    m_userGateways = {};
}

bool TReferenceData::LoadFiles(const QString& sharedDataDir, const QString& profileDataDir,
                               const std::function<void()>& startUpdater,
                               QString* terminateReason) {
    // Every load starts from empty trees. If a load stops early, the files before the broken one
    // keep their trees and the later ones stay null.
    release();
    struct TShipped {
        // This is a reference to the member unique_ptr, so assigning shipped.tree below replaces
        // the member itself.
        std::unique_ptr<TxdataNode>& tree;
        const char* root;
        const char* file;
    };
    // Operators before the catalogue: the user's gateways are added to the operators' lists.
    const TShipped files[] = {{m_prefiksy, "Prefiksy", "prefiksy.xml"},
                              {m_operatorzy, "Operatorzy", "operatorzy.xml"},
                              {m_bramki, "Bramki", "bramki.xml"}};
    for (const TShipped& shipped : files) {
        const QString root = QString::fromLatin1(shipped.root);
        const QString file = QString::fromLatin1(shipped.file);
        // The tree is created before reading, so it exists even when reading fails, and queries
        // see whatever part of it was parsed.
        shipped.tree = TxdataNode::Create(root);
        const bool read = ReadShippedFile(*shipped.tree, sharedDataDir + file);
        // The file's root name is not examined; in memory the tree keeps its own.
        shipped.tree->SetName(root);
        // The user is asked only on a failed read. Accepting the update continues with the next
        // file, keeping the partial tree.
        if (!read && !ConfirmBrokenShippedFile(file, startUpdater)) {
            if (terminateReason) {
                *terminateReason =
                    QStringLiteral("Wystapił błąd w pliku konfiguracyjnym (") + file + u')';
            }
            return false;
        }
    }
    // The merge runs only after all three shipped trees exist. Its result is kept for
    // UserGateways().
    m_userGateways = MergeUserGateways(m_bramki.get(), m_operatorzy.get(),
                                       profileDataDir + QStringLiteral("bramkiu.xml"));
    return true;
}

// Each query member reads the trees as they are at call time; none of them caches a result.
TNumerParts TReferenceData::SplitNumber(const QString& kraj, const QString& numer) const {
    return ::SplitNumber(Prefiksy(), kraj, numer);
}

QString TReferenceData::OperatorOf(const QString& kraj, const QString& prefiks) const {
    return ::OperatorOf(Prefiksy(), kraj, prefiks);
}

QString TReferenceData::NumberOperator(const QString& kraj, const QString& numer) const {
    return ::NumberOperator(Prefiksy(), kraj, numer);
}

QString TReferenceData::NumberPrefix(const QString& kraj, const QString& numer) const {
    return ::NumberPrefix(Prefiksy(), kraj, numer);
}

QString TReferenceData::NumberSuffix(const QString& kraj, const QString& numer) const {
    return ::NumberSuffix(Prefiksy(), kraj, numer);
}

QStringList TReferenceData::CountryCodes() const {
    return ::CountryCodes(Prefiksy());
}

TxdataNode* TReferenceData::FindOperator(const QString& id) const {
    return ::FindOperator(Operatorzy(), id);
}

TxdataNode* TReferenceData::FindGateway(const QString& id) const {
    return ::FindGateway(Bramki(), id);
}

TxdataNode* TReferenceData::OperatorDefaultGateway(const TxdataNode* operatorNode) const {
    return ::OperatorDefaultGateway(m_config, Bramki(), operatorNode);
}

TRecipientGateways TReferenceData::GatewaysForRecipient(const QString& kraj,
                                                        const QString& numer) const {
    return ::GatewaysForRecipient(Prefiksy(), Operatorzy(), Bramki(), m_config, kraj, numer);
}

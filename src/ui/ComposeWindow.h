#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QIcon>
#include <QList>
#include <QWidget>

class QLabel;
class TNodeListModel;
class TProfileContext;
class TxdataNode;
struct TGatewayLimits;
struct TMessageOptions;

namespace Ui {
class TSMSForm;
}
struct TBannerCheck;

// The compose window: writes a new message, or edits one queue record, and stores it in the
// queue on "&OK". It is not modal, several can be open at once, and each frees itself when
// closed. The rules (counters, parts, storing) live in the core; the window only gathers what
// its controls hold and shows the answers.
class TSMSForm : public QWidget {
    Q_OBJECT

public:
    // startSendRun is the main window's "Wyślij", for "AutoWysylanie".
    TSMSForm(TProfileContext& context, std::function<void()> startSendRun,
             QWidget* parent = nullptr);
    ~TSMSForm() override;

    // Edit mode for a queue record; call once, right after construction.
    void EditRecord(TxdataNode* record);
    TxdataNode* EditedRecord() const { return m_edited; }

    // The compose windows open now, oldest first.
    static QList<TSMSForm*> OpenWindows();
    // Closes every open compose window without storing (the profile they write into closes).
    static void CloseAll();

    // A contact is about to be freed: it leaves the contacts list.
    void ContactDeleted(TxdataNode* contact);

    // "&OK": stores the message; the window closes when it was stored.
    void OkBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBanner(const TBannerCheck& check);
    TxdataNode* selectedGateway() const;
    TxdataNode* selectedContact() const;
    TGatewayLimits limitsOf(const TxdataNode* gateway) const;
    TMessageOptions messageOptions() const;

    // A picture of the program's picture folder by file name; empty when there is none.
    QIcon picture(const QString& fileName);

    void fillGroups();
    void fillContacts();
    void fillCountries();
    void recipientChanged();
    void fillGateways(const TxdataNode* operatorNode);
    void applyDefaultGateway(const TxdataNode* operatorNode);
    void gatewayChosen();
    void refreshGatewayFields();
    void layoutFields(TxdataNode* gateway);
    void applyConfigurationChoice(const QString& listName, const QString& text);
    void fillAccounts();
    void updateUserInfoBtn();
    void signatureFromContact();
    void updateCounters();
    void contactChosen(int row);

    void doWieluClick(bool checked);
    void przezWieluClick(bool checked);
    void terminClick(bool checked);
    void terminRadioClick(bool gateway);
    void unicodeClick();
    void userInfoClick();

    void trescMenu(const QPoint& at);
    void nadawcaMenu(const QPoint& at);
    void kontaktyMenu(const QPoint& at);
    void insertTemplate();
    void appendAccountSignature();
    void appendToText(const QString& text);

    TProfileContext& m_context;
    std::function<void()> m_startSendRun;
    std::unique_ptr<Ui::TSMSForm> m_ui;
    // The window's own state: the last operator, group and contact taken over, and the inputs of
    // the last counter computation.
    std::unique_ptr<TxdataNode> m_state;
    TNodeListModel* m_contacts = nullptr;
    QHash<QString, QIcon> m_pictures;
    QLabel* m_smsCount = nullptr;
    QLabel* m_remaining = nullptr;
    QLabel* m_operator = nullptr;
    QLabel* m_realSms = nullptr;
    TxdataNode* m_edited = nullptr;
    bool m_chosenByHand = false;
    bool m_contactsFilled = false;
    bool m_shown = false;
    // Set while the window changes its own controls, so that their change signals do not run
    // the user's rules again.
    int m_busy = 0;
};

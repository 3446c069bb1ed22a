#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

#include "ui/models/LogoPictures.h"

class QAction;
class QMenu;
class TAccountBook;
class TProfileContext;
class TxdataNode;

namespace Ui {
class TUzytkownicyForm;
}

// The gateway users window "Kurinos R2 - Użytkownicy": per gateway the accounts the user has
// there, with the fields the gateway's definition asks for, the default account and the
// signatures. Changes go straight into the account tree; passwords are stored sealed.
class TUzytkownicyForm : public QDialog {
    Q_OBJECT

public:
    explicit TUzytkownicyForm(TProfileContext& context, QWidget* parent = nullptr);
    ~TUzytkownicyForm() override;

    // The gateway chosen in the list, and the account of the grid's selected row; none
    // without.
    TxdataNode* SelectedGateway() const;
    TxdataNode* SelectedAccount() const;
    // Chooses the gateway of that identifier in the list; false when it is not listed.
    bool SelectGateway(const QString& id);

    // Handlers, named after the control and its event.
    void BramkaComboChange();
    void SzczegolyBtnClick();
    void WWWBtnClick();
    // The grid's menu.
    void DodajUzytkownikaClick();
    void EdytujUzytkownikaClick();
    void UstawDomyslnegoClick();
    void UstawBrakDomyslnegoClick();
    void UsunUzytkownikaClick();
    void ZmienPodpisUzytkownikaClick();
    // The gateway list's menu.
    void ZmienPodpisBramkiClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TAccountBook book() const;
    void buildMenus();
    QAction* addMenuAction(QMenu* menu, const char* name, const QString& text,
                           void (TUzytkownicyForm::*handler)());
    void fillGateways();
    void refreshGrid();
    // Asks for every field of the gateway in order, each answer stored as soon as it is
    // confirmed (pre-filled with the stored value when asked); false when the user cancelled.
    bool askFields(TxdataNode* account, const TxdataNode* gateway, const QString& title,
                   bool prefill);

    std::unique_ptr<Ui::TUzytkownicyForm> m_ui;
    TProfileContext& m_context;
    TLogoPictures m_logos;
    std::vector<TxdataNode*> m_rowAccounts;
    QMenu* m_gridMenu = nullptr;
    QMenu* m_gatewayMenu = nullptr;
};

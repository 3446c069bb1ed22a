#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include "ui/models/LogoPictures.h"

class QAction;
class QLabel;
class QListWidgetItem;
class QMenu;
class QModelIndex;
class TContactItemDelegate;
class TContactListModel;
class TContacts;
class TProfileContext;
class TxdataNode;

namespace Ui {
class TKontaktyForm;
}
struct TBannerCheck;

// The contacts window "Kurinos R2 - Kontakty": the user's editor of the address book. It adds,
// changes, renames and deletes contacts, manages groups and their members, sets a contact's
// default signature and gateway and exports the address book. Every change goes straight into
// the configuration tree through the address book, whose signals keep other windows current.
class TKontaktyForm : public QDialog {
    Q_OBJECT

public:
    explicit TKontaktyForm(TProfileContext& context, QWidget* parent = nullptr);
    ~TKontaktyForm() override;

    // The five-line details of a contact as the list's hint shows them (lines end in CR LF).
    QString ContactHint(const TxdataNode* contact) const;
    // The contact the list has selected, or none.
    TxdataNode* SelectedContact() const;
    TContactListModel* Model() const { return m_model; }

    // Handlers, named after the control and its event.
    void NazwaEditChange();
    void KontaktyListBoxClick(const QModelIndex& index);
    void GrupyCheckListBoxClick();
    void DodajBtnClick();
    void ZmienBtnClick();
    void UsunBtnClick();
    void ImportBtnClick();
    void EksportBtnClick();
    // The contact list's menu.
    void PrzypiszPodpisClick();
    void UstawDomyslnaBramkeClick();
    void UsunDomyslnaBramkeClick();
    void UsunKontaktClick();
    void UsunWszystkieKontaktyClick();
    void ZmienNazweClick();
    // The group list's menu.
    void DodajGrupeClick();
    void PrzypisaneKontaktyClick();
    void UsunGrupeClick();

private:
    void showBanner(const TBannerCheck& check);
    void buildMenus();
    QAction* addMenuAction(QMenu* menu, const char* name, const QString& text,
                           void (TKontaktyForm::*handler)());
    void fillCountries();
    void fillGroups();
    void showCount();
    void setResult(const QString& text);
    void setEditMode(bool edit);
    void clearGroupTicks();
    QStringList tickedGroups() const;
    void showHintOf(const TxdataNode* contact);
    QPixmap operatorLogo(const TxdataNode* contact) const;

    std::unique_ptr<Ui::TKontaktyForm> m_ui;
    TProfileContext& m_context;
    TContacts& m_contacts;
    TLogoPictures m_logos;
    TContactListModel* m_model = nullptr;
    TContactItemDelegate* m_delegate = nullptr;
    QLabel* m_countPanel = nullptr;
    QLabel* m_resultPanel = nullptr;
    QMenu* m_contactMenu = nullptr;
    QMenu* m_groupMenu = nullptr;
};

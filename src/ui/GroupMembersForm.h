#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class TContactListModel;
class TContacts;

namespace Ui {
class TPrzypiszKDoGForm;
}

// "Kurinos R2 - Przypisane kontakty": ticks the members of one group among all contacts. The
// contacts change only when the user confirms with "Zmień".
class TPrzypiszKDoGForm : public QDialog {
    Q_OBJECT

public:
    TPrzypiszKDoGForm(TContacts& contacts, const QString& groupName, QWidget* parent = nullptr);
    ~TPrzypiszKDoGForm() override;

    // Shows the window for the group; true when the user confirmed. Nothing for an empty name.
    static bool Assign(TContacts& contacts, const QString& groupName, QWidget* parent = nullptr);

    TContactListModel* Model() const { return m_model; }
    void ZmienBtnClick();

private:
    void showCount();

    std::unique_ptr<Ui::TPrzypiszKDoGForm> m_ui;
    TContacts& m_contacts;
    QString m_group;
    TContactListModel* m_model = nullptr;
};

#pragma once

#include <memory>

#include <QDialog>
#include <QStringList>

class QListView;
class TAccountBook;
class TNodeListModel;
class TxdataNode;

namespace Ui {
class TPrzezWieluForm;
}

// Chooses several accounts of one gateway to send a message through.
class TPrzezWieluForm : public QDialog {
    Q_OBJECT

public:
    TPrzezWieluForm(const TAccountBook& book, const TxdataNode* gateway, QWidget* parent = nullptr);
    ~TPrzezWieluForm() override;

    // The key values of the checked accounts, in list order.
    QStringList CheckedAccounts() const;

    // Shows the window for the gateway when its account group has accounts, and gives the
    // accounts checked when it closed with OK (nothing otherwise, and when no window was shown).
    static QStringList ChooseAccounts(const TAccountBook& book, const TxdataNode* gateway,
                                      QWidget* parent = nullptr);

private:
    std::unique_ptr<Ui::TPrzezWieluForm> m_ui;
    TNodeListModel* m_model = nullptr;
    QString m_keyField;
};

// "Odznacz wszystko" and "Zaznacz wszysko" on a check list, and its "Zaznaczono: " status line.
void AddCheckListMenu(QListView* list, TNodeListModel* model);

#pragma once

#include <memory>

#include <QDialog>

class TxdataNode;

namespace Ui {
class TUserInfoForm;
}

// "Kurinos R2 - Informacje o użytkowniku": what the gateway scripts recorded about one account
// (its "Info" entries), read-only.
class TUserInfoForm : public QDialog {
    Q_OBJECT

public:
    explicit TUserInfoForm(const TxdataNode* account, QWidget* parent = nullptr);
    ~TUserInfoForm() override;

    // Shows the window modally; nothing when the account has no "Info" entries. True when it
    // was shown.
    static bool ShowAccount(const TxdataNode* account, QWidget* parent = nullptr);
    static bool HasInfo(const TxdataNode* account);

private:
    std::unique_ptr<Ui::TUserInfoForm> m_ui;
};

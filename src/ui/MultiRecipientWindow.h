#pragma once

#include <memory>
#include <vector>

#include <QDialog>

#include "messages/ComposedMessage.h"

class TContacts;
class TNodeListModel;

namespace Ui {
class TDoWieluForm;
}

// Chooses many recipients at once: checked contacts, the contacts of checked groups, or the
// numbers of a text file.
class TDoWieluForm : public QDialog {
    Q_OBJECT

public:
    explicit TDoWieluForm(TContacts& contacts, QWidget* parent = nullptr);
    ~TDoWieluForm() override;

    const std::vector<TComposeRecipient>& Recipients() const { return m_recipients; }

    // The window, modal; true (with the list filled) when it closed with OK.
    static bool Choose(TContacts& contacts, std::vector<TComposeRecipient>* recipients,
                       QWidget* parent = nullptr);

private:
    void choiceChanged(int choice);
    void updateStatus();
    void okClick();

    TContacts& m_contacts;
    std::unique_ptr<Ui::TDoWieluForm> m_ui;
    TNodeListModel* m_model = nullptr;
    std::vector<TComposeRecipient> m_recipients;
};

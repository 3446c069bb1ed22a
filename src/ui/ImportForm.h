#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class TContacts;
class TProfileContext;

namespace Ui {
class TImportForm;
}

// "Kurinos R2 - Import kontaktów": picks the address book of another program (or our own
// export), asks for its file and adds its contacts to the profile's address book. Ends with
// Accepted once a file was read to its end.
class TImportForm : public QDialog {
    Q_OBJECT

public:
    explicit TImportForm(TProfileContext& context, QWidget* parent = nullptr);
    ~TImportForm() override;

    void OKBtnClick();

private:
    // An open dialog of our own widgets; empty when cancelled. filter is "description|pattern".
    QString chooseFile(const char* objectName, const QString& title, const QString& directory,
                       const QString& fileName, const QString& extension, const QString& filter);

    std::unique_ptr<Ui::TImportForm> m_ui;
    TProfileContext& m_context;
    TContacts& m_contacts;
};

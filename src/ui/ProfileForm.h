#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QString>
#include <QStringList>

namespace Ui {
class TProfilForm;
}

// The profile selection window "Kurinos R2 - Profil": an editable list of the profile root's
// entries, the first one selected, and "OK" as both the default and the cancel button, so that
// Enter and Escape both take the list's text; only the close box leaves the choice unmade.
class TProfilForm : public QDialog {
    Q_OBJECT

public:
    explicit TProfilForm(const QStringList& profiles, QWidget* parent = nullptr);
    ~TProfilForm() override;

    // The list's text after OK; none when the window was closed any other way.
    static std::optional<QString> Choose(const QStringList& profiles, QWidget* parent = nullptr);

    // The list's text; what OK takes.
    QString ChosenProfile() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OKBtnClick();

    std::unique_ptr<Ui::TProfilForm> m_ui;
};

#pragma once

#include <memory>

#include <QString>
#include <QWidget>

class QAction;
class TMainForm;
class TProfileContext;

namespace Ui {
class TProfilePage;
}

// The "Profile" tab of the configuration window: the user's profiles, adding one as a copy of
// the current profile, switching to another, the password, file encryption, the profiles root,
// and export to and import from a ZIP archive. The page keeps no profile data of its own: a
// switch replaces the open profile, so everything is reached through the main window each time.
class TProfilePage : public QWidget {
    Q_OBJECT

public:
    explicit TProfilePage(TMainForm& main, QWidget* parent = nullptr);
    ~TProfilePage() override;

    // Handlers, named after the control and its event.
    void DodajBtnClick();
    void PrzelaczItemClick();
    void AutoLoginCheckBoxClick();
    void OtworzKatalogBtnClick();
    void ZmienHasloBtnClick();
    void SzyfrujCheckBoxClick();
    void KatalogRadioClick();
    void ZapiszBtnClick();
    void EksportujBtnClick();
    void ImportujBtnClick();

Q_SIGNALS:
    // The profile was switched: the configuration window closes.
    void CloseRequested();

private:
    TProfileContext* context() const;
    void loadControls();
    void fillProfileList();
    QString selectedProfile() const;
    // The archive the user picks in a file dialog; empty when none was chosen.
    QString chooseArchive(bool forSaving);

    TMainForm& m_main;
    std::unique_ptr<Ui::TProfilePage> m_ui;
    QAction* m_przelaczItem = nullptr;
};

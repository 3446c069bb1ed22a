#pragma once

#include <QWidget>

class TMainForm;

// The "Profile" tab of the configuration window: the user's profiles, adding one as a copy of
// the current profile, switching to another, the password, file encryption, the profiles root,
// and export to and import from a ZIP archive.
class TProfilePage : public QWidget {
    Q_OBJECT

public:
    explicit TProfilePage(TMainForm& main, QWidget* parent = nullptr);
    ~TProfilePage() override;

Q_SIGNALS:
    // The profile was switched: the configuration window closes.
    void CloseRequested();

private:
    TMainForm& m_main;
};

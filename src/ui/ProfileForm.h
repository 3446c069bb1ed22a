#pragma once

#include <optional>

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;

// The profile selection window "Kurinos R2 - Profil": an editable list of the profile root's
// entries, the first one selected, and "OK" as both the default and the cancel button.
class TProfilForm : public QDialog {
    Q_OBJECT

public:
    explicit TProfilForm(const QStringList& profiles, QWidget* parent = nullptr);
    // The list's text after OK; none when the window was closed any other way.
    static std::optional<QString> Choose(const QStringList& profiles, QWidget* parent = nullptr);

private:
    QComboBox* m_combo = nullptr;
};

#include "ui/ProfileForm.h"

#include <QComboBox>

TProfilForm::TProfilForm(const QStringList& profiles, QWidget* parent) : QDialog(parent) {
    m_combo = new QComboBox(this);
    m_combo->addItems(profiles);
}
std::optional<QString> TProfilForm::Choose(const QStringList& profiles, QWidget* parent) {
    if (profiles.isEmpty())
        return std::nullopt;
    TProfilForm form(profiles, parent);
    return std::nullopt;
}

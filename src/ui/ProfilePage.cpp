#include "ui/ProfilePage.h"

#include "ui/MainForm.h"

TProfilePage::TProfilePage(TMainForm& main, QWidget* parent) : QWidget(parent), m_main(main) {
    setObjectName(QStringLiteral("ProfilePage"));
}

TProfilePage::~TProfilePage() = default;

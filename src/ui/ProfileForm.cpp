/*
 * Builds the profile selection dialog, with a fixed font and the given names in its combo box.
 * Choose runs the dialog modally and returns the combo's text after OK, or nothing otherwise;
 * Escape is routed to the same OK button.
 */
#include "ui/ProfileForm.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "ui/prompts/EnterConfirms.h"
#include "ui_ProfileForm.h"

TProfilForm::TProfilForm(const QStringList& profiles, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TProfilForm>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("ProfilForm"));
    // Sets a fixed-size dialog with a title bar, system menu and close box; no minimize or
    // maximize hint is set.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    m_ui->ProfilCombo->addItems(profiles);
    // With no profiles the combo starts blank at -1, so OK returns an empty text unless a name is
    // typed.
    m_ui->ProfilCombo->setCurrentIndex(profiles.isEmpty() ? -1 : 0);
    connect(m_ui->OKBtn, &QPushButton::clicked, this, &TProfilForm::OKBtnClick);
    EnterConfirms(m_ui->ProfilCombo, m_ui->OKBtn);
    m_ui->ProfilCombo->setFocus(Qt::OtherFocusReason);
}

TProfilForm::~TProfilForm() = default;

std::optional<QString> TProfilForm::Choose(const QStringList& profiles, QWidget* parent) {
    TProfilForm form(profiles, parent);
    // Without a parent there is no window to centre on. The dialog goes to the centre of the
    // screen under the mouse pointer, falling back to the primary screen.
    if (!parent) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            // adjustSize first, so that width() and height() give the laid-out size; a 300×120
            // dialog is then moved 150 px left and 60 px up from the screen's centre.
            form.adjustSize();
            form.move(screen->availableGeometry().center() -
                      QPoint(form.width() / 2, form.height() / 2));
        }
    }
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.ChosenProfile();
}

QString TProfilForm::ChosenProfile() const {
    return m_ui->ProfilCombo->currentText();
}

void TProfilForm::keyPressEvent(QKeyEvent* event) {
    // "OK" is also the cancel button: Escape chooses as OK does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_ui->OKBtn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TProfilForm::OKBtnClick() {
    accept();
}

/*
 * Installs one event filter, on a combo box and on its line edit, that turns a plain Enter or
 * Return into a click on the given button. The filter is the combo's child, so it is deleted with
 * the combo.
 */
#include "ui/prompts/EnterConfirms.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

class TEnterFilter : public QObject {
public:
    TEnterFilter(QComboBox* combo, QPushButton* button) : QObject(combo), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad flag is dropped so that the keypad's Enter counts as plain, while Enter with
        // Shift or Ctrl passes on untouched.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        auto* combo = static_cast<QComboBox*>(parent());
        if (!enter || modifiers != Qt::NoModifier || combo->view()->isVisible() || !m_button ||
            !m_button->isEnabled())
            return QObject::eventFilter(watched, event);
        // The text shown, completion included, is what counts.
        m_button->click();
        // Returning true consumes the key, so the line edit never handles it.
        return true;
    }

private:
    // Becomes null if the button is deleted, and the filter then lets Enter through.
    QPointer<QPushButton> m_button;
};

}  // namespace

void EnterConfirms(QComboBox* combo, QPushButton* defaultButton) {
    auto* filter = new TEnterFilter(combo, defaultButton);
    combo->installEventFilter(filter);
    // An editable combo's key presses reach its line edit, so the filter is installed there too.
    if (combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
}

#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The one window of every prompt box: a word-wrapping label with the prompt, then the controls
// of the kind of prompt, built at run time for one use. It stays on top, cannot be resized and
// is centred on the screen when shown. Accepted means OK or "Tak"; the close box, Escape (where
// there is a cancel button), "Anuluj" and "Nie" reject it.
class TMyInputBoxForm : public QDialog {
    Q_OBJECT

public:
    TMyInputBoxForm(const QString& title, const QString& prompt, QWidget* parent = nullptr);

    // Each kind is built once, right after construction.
    void MakeInput(const QString& initialText, bool password, const QImage& picture);
    void MakeQuestion();
    void MakeMessage();
    void MakeChoice(const QString& initialText, const QStringList& entries, int preselected);

    // Shows the window modally, centred on the screen, with the focus on its first control.
    int Run();

    QLineEdit* Edit() const { return m_edit; }
    QComboBox* Combo() const { return m_combo; }
    // The chosen entry: the current one when the list's text is still its text, else the entry
    // whose text was typed exactly, else -1.
    int ChosenIndex() const;

    // The picture the way it is shown: decoded by its type ("jpg", "gif", "png", "bmp"); a null
    // image for another type or data that does not decode.
    static QImage DecodePicture(const QByteArray& data, const QString& type);

private:
    QPushButton* addButton(const QString& name, const QString& text, bool accepts);
    // Fixes the window's size to what its controls need.
    void fixSize();
    void centreOnScreen();

    QVBoxLayout* m_layout = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QComboBox* m_combo = nullptr;
    QLabel* m_picture = nullptr;
    QWidget* m_focus = nullptr;
    int m_contentWidth = 0;
};

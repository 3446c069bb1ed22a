/*
 * Builds the prompt window in two steps. The constructor sets the flags, the font and the label,
 * and derives the content width from the prompt's words. One Make method then adds that kind's
 * controls, the button row and, for input, a picture, and ends in fixSize. Run centres the sized
 * window on the screen under the mouse pointer and runs it modally, after which Edit, Combo and
 * ChosenIndex read the answer. m_contentWidth is shared by the label, the edit or list and the
 * picture, so they line up.
 */
#include "ui/prompts/MyInputBoxForm.h"

#include <algorithm>

#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include "store/Prompts.h"
#include "ui/prompts/EnterConfirms.h"

namespace {

// The window's client area is 300 pixels wide unless the prompt or the picture needs more.
constexpr int kClientWidth = 300;
constexpr int kMargin = 10;
constexpr int kButtonWidth = 75;
// The edit and the list have a light grey background.
const QColor kFieldColour(0xEF, 0xEF, 0xEF);

// Prefers the screen under the mouse pointer and falls back to the primary screen; either can be
// null when no screen is present.
QScreen* PromptScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

QRect AvailableArea() {
    const QScreen* screen = PromptScreen();
    // The fixed 1024 by 768 rectangle stands for the area when no screen was found.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Texts of the program break lines with CR LF.
QString LabelText(QString text) {
    // CR LF is replaced first: replacing lone CRs first would turn each CR LF into two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void PaintFieldGrey(QWidget* field) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, kFieldColour);
    field->setPalette(palette);
}

}  // namespace

TMyInputBoxForm::TMyInputBoxForm(const QString& title, const QString& prompt, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("MyInputBoxForm"));
    // A fixed border and only the close box; above every other window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Blocks input to every other window of the program until the prompt closes.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(PromptCaption(title));
    // Tahoma where it exists; elsewhere the system's sans-serif face stands in for it.
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_layout->setSpacing(0);
    // SetFixedSize holds the window at its layout's size hint, so the user cannot resize it and
    // fixSize alone decides its size.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Etykieta"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setText(LabelText(prompt));
    m_layout->addWidget(m_label);

    // A word too long for the line (a folder, an address) widens the window rather than being cut.
    const QFontMetrics metrics(m_label->font());
    int widest = 0;
    const QStringList words =
        m_label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& word : words)
        widest = std::max(widest, metrics.horizontalAdvance(word) + 2 * metrics.averageCharWidth());
    // For example, a widest word of 500 pixels on a 1920-pixel-wide area gives 500. Short words
    // give the floor of 280, which is 300 less both margins. The ceiling is 90% of the area's
    // width, 1728 there.
    m_contentWidth =
        std::clamp(widest, kClientWidth - 2 * kMargin, AvailableArea().width() * 9 / 10);

    // The row is created here but added to the window only by a Make method, after that kind's
    // controls.
    m_buttons = new QHBoxLayout();
    m_buttons->setSpacing(5);
}

void TMyInputBoxForm::MakeInput(const QString& initialText, bool password, const QImage& picture) {
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("Pole"));
    PaintFieldGrey(m_edit);
    if (password) {
        m_edit->setEchoMode(QLineEdit::Password);
        // An asterisk for every typed character.
        m_edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    m_edit->setText(initialText);
    // The whole initial text is selected, so typing replaces it.
    m_edit->selectAll();
    m_layout->addSpacing(5);
    m_layout->addWidget(m_edit);
    m_layout->addSpacing(15);
    m_buttons->addStretch();
    addButton(QStringLiteral("OKBtn"), QStringLiteral("OK"), true)->setDefault(true);
    addButton(QStringLiteral("AnulujBtn"), QStringLiteral("Anuluj"), false);
    m_layout->addLayout(m_buttons);
    if (!picture.isNull()) {
        // A picture larger than the screen would push the buttons out of reach.
        const QRect area = AvailableArea();
        QPixmap pixmap = QPixmap::fromImage(picture);
        // For example, a 2000 by 1000 picture on a 1920 by 1080 area meets a room of 1728 by 648.
        // Keeping its 2:1 shape, it shrinks to 1296 by 648.
        const QSize room(area.width() * 9 / 10, area.height() * 6 / 10);
        if (pixmap.width() > room.width() || pixmap.height() > room.height())
            pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_picture = new QLabel(this);
        m_picture->setObjectName(QStringLiteral("Obrazek"));
        m_picture->setPixmap(pixmap);
        m_picture->setFixedSize(pixmap.size());
        // A wider picture widens the content, so the label and the edit grow to its width in
        // fixSize.
        m_contentWidth = std::max(m_contentWidth, pixmap.width());
        m_layout->addSpacing(kMargin);
        m_layout->addWidget(m_picture, 0, Qt::AlignHCenter | Qt::AlignBottom);
    }
    // Run gives this control the focus.
    m_focus = m_edit;
    fixSize();
}

void TMyInputBoxForm::MakeQuestion() {
    m_layout->addSpacing(15);
    m_buttons->addStretch();
    QPushButton* yes = addButton(QStringLiteral("TakBtn"), QStringLiteral("Tak"), true);
    yes->setDefault(true);
    addButton(QStringLiteral("NieBtn"), QStringLiteral("Nie"), false);
    m_layout->addLayout(m_buttons);
    m_focus = yes;
    fixSize();
}

void TMyInputBoxForm::MakeMessage() {
    m_layout->addSpacing(15);
    m_buttons->addStretch();
    // Both the default and the cancel button: Enter and Escape close the message alike.
    QPushButton* ok = addButton(QStringLiteral("OKBtn"), QStringLiteral("OK"), true);
    ok->setDefault(true);
    // A stretch on each side centres the single button.
    m_buttons->addStretch();
    m_layout->addLayout(m_buttons);
    m_focus = ok;
    fixSize();
}

void TMyInputBoxForm::MakeChoice(const QString& initialText, const QStringList& entries,
                                 int preselected) {
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("Lista"));
    m_combo->setEditable(true);
    // Enter confirms the window; it must not add the typed text to the list.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setMaxVisibleItems(16);
    PaintFieldGrey(m_combo);
    m_combo->addItems(entries);
    // An index outside the entries, -1 included, leaves no entry chosen and shows initialText
    // instead.
    if (preselected >= 0 && preselected < entries.size()) {
        m_combo->setCurrentIndex(preselected);
    } else {
        // The index is cleared before the text is set, so that setting it does not replace the
        // text.
        m_combo->setCurrentIndex(-1);
        m_combo->setEditText(initialText);
    }
    m_layout->addSpacing(5);
    m_layout->addWidget(m_combo);
    m_layout->addSpacing(15);
    m_buttons->addStretch();
    QPushButton* ok = addButton(QStringLiteral("OKBtn"), QStringLiteral("OK"), true);
    ok->setDefault(true);
    addButton(QStringLiteral("AnulujBtn"), QStringLiteral("Anuluj"), false);
    m_layout->addLayout(m_buttons);
    // Called after the OK button exists, since the filter clicks that button.
    EnterConfirms(m_combo, ok);
    m_focus = m_combo;
    fixSize();
}

int TMyInputBoxForm::Run() {
    // Centred only here, because the Make method's fixSize gives the window its final width and
    // height.
    centreOnScreen();
    if (m_focus)
        m_focus->setFocus(Qt::OtherFocusReason);
    return exec();
}

int TMyInputBoxForm::ChosenIndex() const {
    if (!m_combo)
        return -1;
    const QString text = m_combo->currentText();
    const int current = m_combo->currentIndex();
    // For example, with entries "a" and "b" and "a" current, the text "a" gives 0 and "b" typed
    // over it gives 1 through findText. "B" or "c" give -1, because the match is exact and
    // case-sensitive.
    if (current >= 0 && m_combo->itemText(current) == text)
        return current;
    return m_combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

QImage TMyInputBoxForm::DecodePicture(const QByteArray& data, const QString& type) {
    static const QStringList kTypes{QStringLiteral("jpg"), QStringLiteral("gif"),
                                    QStringLiteral("png"), QStringLiteral("bmp")};
    // The type is lowercased first, so "PNG" is accepted as well.
    const QString lower = type.toLower();
    // Empty data returns a null image without trying to decode it.
    if (data.isEmpty() || !kTypes.contains(lower))
        return {};
    // Decoded as the type says, not by sniffing the bytes.
    return QImage::fromData(data, lower.toUpper().toLatin1().constData());
}

QPushButton* TMyInputBoxForm::addButton(const QString& name, const QString& text, bool accepts) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // A button without auto-default does not take over Enter when it has the focus, so Enter still
    // presses the default button (OK or Tak).
    button->setAutoDefault(false);
    button->setMinimumWidth(kButtonWidth);
    // OK and Tak accept, Anuluj and Nie reject; exec returns that result.
    connect(button, &QPushButton::clicked, this, accepts ? &QDialog::accept : &QDialog::reject);
    m_buttons->addWidget(button);
    return button;
}

void TMyInputBoxForm::fixSize() {
    // heightForWidth gives the height of the wrapped prompt at exactly this width.
    m_label->setFixedSize(m_contentWidth, m_label->heightForWidth(m_contentWidth));
    if (m_edit)
        m_edit->setFixedWidth(m_contentWidth);
    if (m_combo)
        m_combo->setFixedWidth(m_contentWidth);
    // activate applies the new fixed sizes before adjustSize reads the size hint; without it, the
    // window could keep its old size.
    m_layout->activate();
    adjustSize();
}

void TMyInputBoxForm::centreOnScreen() {
    const QRect area = AvailableArea();
    // Uses the window's current size, so it must run after fixSize.
    move(area.center() - QPoint(width() / 2, height() / 2));
}

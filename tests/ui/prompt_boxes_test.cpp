// The prompt boxes as real windows: every kind opened through the store's prompt functions,
// answered with the mouse and the keyboard, and photographed.
#include <memory>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "store/Prompts.h"
#include "ui/ProfileForm.h"
#include "ui/prompts/MyInputBoxForm.h"
#include "ui/prompts/PromptBoxWindows.h"
#include "ui/support/ModalWindows.h"
#include "xml/XmlNode.h"

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A picture password as a gateway sends it.
QImage PicturePassword(int width = 160, int height = 50) {
    // The picture is an opaque RGB image of the requested size; the picture tests expect the shown
    // pixmap to have exactly this size, e.g. 160 x 50 by default or 520 x 60 for the wide case.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xEE, 0xD8));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x99, 0x88, 0x77), 2));
    // Each line runs at 45 degrees from the bottom edge up to the top edge. It starts at x =
    // -height so the left corner is covered too. For 160 x 50 the loop draws lines at x = -50,
    // -36, ..., 146, which is 15 lines.
    for (int x = -height; x < width; x += 14)
        painter.drawLine(x, height, x + height, 0);
    QFont font(QStringLiteral("DejaVu Sans"), 22, QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x30, 0x80));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("k7Xp2"));
    return image;
}

// Turns an image into file bytes of the given format in memory, so the input box gets the same
// kind of data a download would give. The result of save is not checked, so the tests only see the
// bytes.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 2 x 2 GIF (Qt reads GIF but cannot write it).
QByteArray SmallGif() {
    static const unsigned char kGif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00,
        0x00, 0x00, 0x00, 0xFF, 0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
        0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x44, 0x02, 0x05, 0x00, 0x3B};
    // sizeof on the array gives its byte count, so the QByteArray copies the whole static table.
    return QByteArray(reinterpret_cast<const char*>(kGif), sizeof kGif);
}

class PromptBoxes : public ::testing::Test {
protected:
    // m_windows must be declared before m_installed. Members are built in declaration order and
    // destroyed in reverse, so the pointer handed to m_installed stays valid for its whole life.
    TPromptBoxWindows m_windows;
    TScopedPromptBoxes m_installed{&m_windows};
};

// What every prompt box shares: the caption, the label, a fixed size, on top, centred.
void ExpectPromptWindow(QDialog* window, const QString& caption, const QString& prompt) {
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_TRUE(window->isModal());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window can be resized";
    // When the window has no label with this name, the label checks are skipped and only the
    // window checks apply.
    auto* label = Control<QLabel>(window, "Etykieta");
    if (label) {
        EXPECT_EQ(label->text(), prompt);
        EXPECT_TRUE(label->wordWrap());
    }
    // The frame centre must be within 4 pixels (summed over x and y) of the available screen
    // area's centre. An offset of (3, 1) passes, while (3, 2) with a length of 5 fails.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = window->frameGeometry().center() - screen.center();
    EXPECT_LE(offset.manhattanLength(), 4) << "not centred on the screen";
}

// The button names of a window, in their order from left to right.
QStringList ButtonNames(QWidget* window) {
    // findChildren gives no positional order, so the buttons are sorted by x to compare them as
    // the user sees them.
    QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList names;
    // Each entry reads objectName=text, with a trailing * on the default button, e.g. "OKBtn=OK*".
    // One string comparison then covers names, captions, order and which button Enter presses.
    for (QPushButton* button : buttons)
        names.append(button->objectName() + u'=' + button->text() +
                     (button->isDefault() ? QStringLiteral("*") : QString()));
    return names;
}

// How the user leaves a box.
enum class TLeave { OkButton, Enter, CancelButton, Escape, CloseBox };

// The default button names fit the input and choice boxes. The question box passes its own pair,
// TakBtn and NieBtn.
void Leave(QDialog* window, TLeave how, const char* okName = "OKBtn",
           const char* cancelName = "AnulujBtn") {
    switch (how) {
        case TLeave::OkButton:
            QTest::mouseClick(Control<QPushButton>(window, okName), Qt::LeftButton);
            break;
        case TLeave::Enter:
            // The key goes to the focused control, as a real key press would, so the check
            // includes that control passing Enter on to the window. If nothing has focus, the
            // window itself gets the key.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                            Qt::Key_Return);
            break;
        case TLeave::CancelButton:
            QTest::mouseClick(Control<QPushButton>(window, cancelName), Qt::LeftButton);
            break;
        case TLeave::Escape:
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                            Qt::Key_Escape);
            break;
        case TLeave::CloseBox:
            // close() is what the title bar's close box does. The tests expect it to count as a
            // cancel, not as OK.
            window->close();
            break;
    }
}

struct TInputCase {
    const char* name;
    const char* initialText;
    const char* typed;  // replaces the selected initial text; nullptr types nothing
    TLeave leave;
    // Compared with TMyInputResult::ModalResult; these cases use mrOk or mrCancel.
    int modalResult;
    // The expected result text. Every cancelled case expects "", even when text was typed or an
    // initial text was given.
    const char* text;
};

class InputBoxAnswers : public PromptBoxes, public ::testing::WithParamInterface<TInputCase> {};

TEST_P(InputBoxAnswers, GiveTheTypedTextOnlyAfterOk) {
    const TInputCase& c = GetParam();
    const QString prompt = QStringLiteral("Podaj nazwę kontaktu (np. Kalmir):");
    // The answer is set up before MyInputBox is called. The result checks below run only once the
    // box has been left.
    AnswerNextModal([&](QDialog* window) {
        ExpectPromptWindow(window, QStringLiteral("Kurinos R2 - Nowy kontakt"), prompt);
        EXPECT_EQ(ButtonNames(window),
                  QStringList({QStringLiteral("OKBtn=OK*"), QStringLiteral("AnulujBtn=Anuluj")}));
        auto* edit = Control<QLineEdit>(window, "Pole");
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0xEF, 0xEF, 0xEF));
        EXPECT_EQ(QApplication::focusWidget(), edit);
        // With no picture data passed, the box must not create a picture label at all.
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Obrazek")), nullptr);
        if (c.typed)
            TypeText(edit, QString::fromUtf8(c.typed));
        Leave(window, c.leave);
    });
    const TMyInputResult result =
        MyInputBox(QStringLiteral("Nowy kontakt"), prompt, QString::fromUtf8(c.initialText));
    EXPECT_EQ(result.ModalResult, c.modalResult);
    EXPECT_EQ(result.Text, QString::fromUtf8(c.text));
}

// The generator turns each case's name into the test name, so the names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Leaving, InputBoxAnswers,
    ::testing::Values(
        TInputCase{"TypedThenOk", "", "Zażółć Gęślą", TLeave::OkButton, mrOk, "Zażółć Gęślą"},
        TInputCase{"TypedOverInitialThenEnter", "stary", "nowy", TLeave::Enter, mrOk, "nowy"},
        TInputCase{"InitialKeptByOk", "Kalmir", nullptr, TLeave::OkButton, mrOk, "Kalmir"},
        TInputCase{"EmptyOk", "", nullptr, TLeave::Enter, mrOk, ""},
        TInputCase{"Cancelled", "Kalmir", "x", TLeave::CancelButton, mrCancel, ""},
        TInputCase{"Escape", "", "abc", TLeave::Escape, mrCancel, ""},
        TInputCase{"CloseBox", "Kalmir", "abc", TLeave::CloseBox, mrCancel, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromptBoxes, PasswordInputShowsAsterisksAndGivesTheText) {
    AnswerNextModal([&](QDialog* window) {
        auto* edit = Control<QLineEdit>(window, "Pole");
        ASSERT_TRUE(edit);
        // The last argument of the call below is true, and it is what switches the field to
        // Password echo mode.
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        TypeText(edit, QStringLiteral("Tajne1ż"));
        // There is one asterisk per character, including the non-ASCII one. Seven characters show
        // as seven asterisks.
        EXPECT_EQ(edit->displayText(), QStringLiteral("*******"));
        Leave(window, TLeave::Enter);
    });
    const TMyInputResult result =
        MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło do profilu Ogólny"),
                   QString(), {}, {}, false, true);
    EXPECT_EQ(result.ModalResult, mrOk);
    EXPECT_EQ(result.Text, QStringLiteral("Tajne1ż"));
}

struct TPictureCase {
    const char* name;
    // Made when the test runs: pictures need the application's fonts.
    QByteArray (*data)();
    const char* type;
    bool showPicture;
    QSize shown;  // empty: no picture
};

class InputBoxPictures : public PromptBoxes, public ::testing::WithParamInterface<TPictureCase> {};

TEST_P(InputBoxPictures, ShowOnlyPicturesThatDecodeByTheirType) {
    const TPictureCase& c = GetParam();
    AnswerNextModal([&](QDialog* window) {
        auto* picture = window->findChild<QLabel*>(QStringLiteral("Obrazek"));
        auto* ok = Control<QPushButton>(window, "OKBtn");
        // An empty expected size means the data must be rejected, and no picture label may exist.
        if (c.shown.isEmpty()) {
            EXPECT_EQ(picture, nullptr);
        } else if (picture && ok) {
            EXPECT_TRUE(picture->isVisible());
            // The pixmap keeps the image's own size, unscaled. This holds even for the
            // 520-pixel-wide case, where the window has to grow instead.
            EXPECT_EQ(picture->pixmap().size(), c.shown);
            // Below the buttons, centred, and the window wide enough for it.
            EXPECT_GT(picture->y(), ok->geometry().bottom());
            // The tolerance of 1 pixel allows for the rounding of an odd width when halving.
            EXPECT_LE(std::abs(picture->geometry().center().x() - window->width() / 2), 1);
            EXPECT_GE(window->width(), c.shown.width());
            EXPECT_LE(picture->geometry().bottom(), window->height());
        } else {
            ADD_FAILURE() << "no picture";
        }
        // The field is filled even when no picture is shown, so every case leaves through OK with
        // the same text.
        TypeText(Control<QLineEdit>(window, "Pole"), QStringLiteral("k7Xp2"));
        Leave(window, TLeave::OkButton);
    });
    const TMyInputResult result =
        MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło z obrazka:"), QString(),
                   c.data(), QString::fromLatin1(c.type), c.showPicture, false);
    EXPECT_EQ(result.Text, QStringLiteral("k7Xp2"));
}

// A picture is shown only when it is asked for, the type names a format that decodes, and the
// bytes really are of that type. A PNG labelled "jpg" or "tif", HTML text, and empty data must all
// give no picture.
INSTANTIATE_TEST_SUITE_P(
    Types, InputBoxPictures,
    ::testing::Values(TPictureCase{"Png", [] { return Encoded(PicturePassword(), "PNG"); }, "png",
                                   true, QSize(160, 50)},
                      TPictureCase{"Jpg", [] { return Encoded(PicturePassword(), "JPG"); }, "jpg",
                                   true, QSize(160, 50)},
                      TPictureCase{"Bmp", [] { return Encoded(PicturePassword(), "BMP"); }, "bmp",
                                   true, QSize(160, 50)},
                      TPictureCase{"Gif", SmallGif, "gif", true, QSize(2, 2)},
                      TPictureCase{"WiderThanTheWindow",
                                   [] { return Encoded(PicturePassword(520, 60), "PNG"); }, "png",
                                   true, QSize(520, 60)},
                      TPictureCase{"NotAskedFor", [] { return Encoded(PicturePassword(), "PNG"); },
                                   "png", false, QSize()},
                      TPictureCase{"OtherType", [] { return Encoded(PicturePassword(), "PNG"); },
                                   "tif", true, QSize()},
                      TPictureCase{"TypeDoesNotMatchTheData",
                                   [] { return Encoded(PicturePassword(), "PNG"); }, "jpg", true,
                                   QSize()},
                      TPictureCase{"Garbage", [] { return QByteArray("<html>Błąd 500</html>"); },
                                   "png", true, QSize()},
                      TPictureCase{"NoData", [] { return QByteArray(); }, "bmp", true, QSize()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromptBoxes, PictureMakesTheWindowTallerAndWider) {
    QSize plain;
    AnswerNextModal([&](QDialog* window) {
        // The first box has no picture and gives the baseline size to compare against.
        plain = window->size();
        Leave(window, TLeave::Escape);
    });
    MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło z obrazka:"), QString());
    QSize withPicture;
    AnswerNextModal([&](QDialog* window) {
        withPicture = window->size();
        Leave(window, TLeave::Escape);
    });
    MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło z obrazka:"), QString(),
               Encoded(PicturePassword(520, 60), "PNG"), QStringLiteral("png"), true);
    // The window must grow by at least the picture's 60 pixels of height. It must also become
    // wider than the 520-pixel picture, while the plain box was narrower than that.
    EXPECT_GE(withPicture.height(), plain.height() + 60);
    EXPECT_GT(withPicture.width(), 520);
    EXPECT_LT(plain.width(), 520);
}

struct TQuestionCase {
    const char* name;
    TLeave leave;
    bool yes;
};

class QuestionAnswers : public PromptBoxes, public ::testing::WithParamInterface<TQuestionCase> {};

TEST_P(QuestionAnswers, AreYesOnlyForTak) {
    const TQuestionCase& c = GetParam();
    const QString prompt = QStringLiteral("Błędne hasło. Chcesz spróbować ponownie?");
    AnswerNextModal([&](QDialog* window) {
        ExpectPromptWindow(window, QStringLiteral("Kurinos R2 - Uwaga"), prompt);
        EXPECT_EQ(ButtonNames(window),
                  QStringList({QStringLiteral("TakBtn=Tak*"), QStringLiteral("NieBtn=Nie")}));
        // Leaving by the "OK" or "Cancel" kinds here means pressing Tak or Nie.
        Leave(window, c.leave, "TakBtn", "NieBtn");
    });
    // MyQuestion gives a bool. Only Tak and Enter, where Tak is the default, are expected to give
    // true; Nie, Escape and the close box give false.
    EXPECT_EQ(MyQuestion(prompt, QStringLiteral("Uwaga")), c.yes);
}

INSTANTIATE_TEST_SUITE_P(Leaving, QuestionAnswers,
                         ::testing::Values(TQuestionCase{"Tak", TLeave::OkButton, true},
                                           TQuestionCase{"EnterIsTak", TLeave::Enter, true},
                                           TQuestionCase{"Nie", TLeave::CancelButton, false},
                                           TQuestionCase{"Escape", TLeave::Escape, false},
                                           TQuestionCase{"CloseBox", TLeave::CloseBox, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromptBoxes, MessagesAndWarningsCloseWithTheirOneButtonEnterOrEscape) {
    // There is no CancelButton here because the warning box has only the OK button. Each pass
    // registers a new answer for the next box.
    for (const TLeave leave : {TLeave::OkButton, TLeave::Enter, TLeave::Escape, TLeave::CloseBox}) {
        bool shown = false;
        AnswerNextModal([&](QDialog* window) {
            // The shown flag makes the test fail if MyWarning returns without ever opening a
            // window, since then the answer's checks would never run.
            shown = true;
            // MyWarning is given only the text. The expected caption comes from the box itself.
            ExpectPromptWindow(window, QStringLiteral("Kurinos R2 - Uwaga!"),
                               QStringLiteral("Plik nie istnieje!"));
            EXPECT_EQ(ButtonNames(window), QStringList({QStringLiteral("OKBtn=OK*")}));
            auto* ok = Control<QPushButton>(window, "OKBtn");
            ASSERT_TRUE(ok);
            // The one button stands in the middle.
            EXPECT_LE(std::abs(ok->geometry().center().x() - window->width() / 2), 1);
            Leave(window, leave);
        });
        MyWarning(QStringLiteral("Plik nie istnieje!"));
        EXPECT_TRUE(shown);
    }
}

TEST_F(PromptBoxes, LongTextIsWrappedAndNothingIsCutOff) {
    // The compatibility notice: CR LF line breaks and a long folder name without a blank.
    const QString folder =
        QStringLiteral("/home/użytkownik/.local/share/Kurinos R2/profile/Ogólny/dane/ąęśćżźńół/");
    const QString text = QStringLiteral(
                             "Nowa wersja programu wymaga pewnych zmian:\r\n\r\nPrzenieś pliki i "
                             "katalogi z\r\n") +
                         folder +
                         QStringLiteral(
                             "\r\n\r\ndo\r\n/tmp/nowe\r\n\r\ni naciśnij OK. Zażółć gęślą jaźń, "
                             "źdźbło żółwia męczy ćmę, a łódź płynie przez żwir.");
    AnswerNextModal([&](QDialog* window) {
        auto* label = Control<QLabel>(window, "Etykieta");
        ASSERT_TRUE(label);
        // The CR LF breaks must reach the label without the CR characters.
        EXPECT_FALSE(label->text().contains(u'\r'));
        const QFontMetrics metrics(label->font());
        // Splitting on whitespace also splits the folder path at its one space. Every other part
        // of the path must fit on a single line of the label.
        const QStringList words =
            label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& word : words)
            EXPECT_LE(metrics.horizontalAdvance(word), label->contentsRect().width())
                << word.toStdString();
        // heightForWidth gives the height the wrapped text needs at the label's current width. A
        // smaller actual height would cut off the last lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_LE(label->geometry().right(), window->width());
        SaveScreenshot(window, QStringLiteral("prompt_long_message"));
        Leave(window, TLeave::OkButton);
    });
    MyMessage(text, QStringLiteral("Kompatybilność"));
}

// Gateways as the catalogue holds them, and the list of those the user may choose from.
std::unique_ptr<TxdataNode> Tree(const char* xml) {
    auto node = TxdataNode::Create();
    // The result of LoadFromText is not checked. A malformed constant would show up as missing
    // entries in the tests that use it.
    node->LoadFromText(QByteArray(xml));
    return node;
}

// Descriptions are held either in an Opis child element or in an Opis attribute. The choice box is
// expected to read both.
const char* const kGateways =
    "<Bramki><Orange><Opis>Orange SMS</Opis></Orange><Era Opis=\"Era Omnix\"/>"
    "<Plus><Opis>Plus Bramka</Opis></Plus><Demo><Opis>Demo (lokalna)</Opis></Demo></Bramki>";
// This lists three of the four catalogue elements by name, so the first gateway in the catalogue
// is never offered.
const char* const kByText = "<Lista><B>Era</B><B>Plus</B><B>Demo</B></Lista>";
// In mode 2 the entries are the Tekst values themselves, with no catalogue lookup.
const char* const kOwnTexts =
    "<Podpisy><P><Tekst>Pozdrawiam, Jan</Tekst></P><P><Tekst>Do zobaczenia!</Tekst></P></Podpisy>";

// How the user answers a choice box.
enum class TChoose { Keep, PickSecond, TypeDisplayText, TypeUnknown, Cancel, CloseBox };

struct TChoiceCase {
    const char* name;
    int mode;
    const char* preselect;  // in the lookup tree (modes 0/1) or the list (mode 2); "" for none
    TChoose choose;
    int modalResult;
    const char* text;
};

class ChoiceBoxAnswers : public PromptBoxes, public ::testing::WithParamInterface<TChoiceCase> {};

TEST_P(ChoiceBoxAnswers, GiveTheChosenElementOrText) {
    const TChoiceCase& c = GetParam();
    const auto gateways = Tree(kGateways);
    const auto list = Tree(c.mode == 2 ? kOwnTexts : kByText);
    // The field holding the text to show is named Tekst in the list of own texts and Opis in the
    // catalogue.
    const QString valueName = c.mode == 2 ? QStringLiteral("Tekst") : QStringLiteral("Opis");
    const TxdataNode* preselected = nullptr;
    // An empty preselect string leaves preselected null. The first character of "" is the
    // terminating zero.
    if (*c.preselect)
        preselected =
            (c.mode == 2 ? list.get() : gateways.get())->FindNode(QString::fromLatin1(c.preselect));
    AnswerNextModal([&](QDialog* window) {
        ExpectPromptWindow(window, QStringLiteral("Kurinos R2 - Bramka"),
                           QStringLiteral("Wybierz bramkę:"));
        EXPECT_EQ(ButtonNames(window),
                  QStringList({QStringLiteral("OKBtn=OK*"), QStringLiteral("AnulujBtn=Anuluj")}));
        auto* combo = Control<QComboBox>(window, "Lista");
        ASSERT_TRUE(combo);
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->palette().color(QPalette::Base), QColor(0xEF, 0xEF, 0xEF));
        switch (c.choose) {
            case TChoose::Keep:
                Leave(window, TLeave::Enter);
                break;
            case TChoose::PickSecond:
                // Down, then up to the first entry, then down to the second.
                for (const Qt::Key key :
                     {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down})
                    QTest::keyClick(combo, key);
                Leave(window, TLeave::OkButton);
                break;
            case TChoose::TypeDisplayText:
            case TChoose::TypeUnknown:
                // Selecting all and deleting clears whatever the combo shows first, for example a
                // preselected description, so the typed text stands alone.
                combo->lineEdit()->selectAll();
                QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
                // Typing a description that is in the list is expected to map back to its element
                // name. A text not in the list gives "" in mode 1, but is returned as typed in
                // mode 2.
                TypeText(combo->lineEdit(), c.choose == TChoose::TypeUnknown
                                                ? QStringLiteral("Własny tekst")
                                                : QStringLiteral("Plus Bramka"));
                Leave(window, TLeave::Enter);
                break;
            case TChoose::Cancel:
                Leave(window, TLeave::CancelButton);
                break;
            case TChoose::CloseBox:
                Leave(window, TLeave::CloseBox);
                break;
        }
    });
    // The initial text is returned only in mode 2, when nothing else is chosen. In mode 1 with no
    // preselection the result is "".
    const TMyInputResult result = MyChoiceBox(
        QStringLiteral("Bramka"), QStringLiteral("Wybierz bramkę:"), QStringLiteral("początkowy"),
        preselected, c.mode, valueName, gateways.get(), list.get());
    EXPECT_EQ(result.ModalResult, c.modalResult);
    EXPECT_EQ(result.Text, QString::fromUtf8(c.text));
}

// In mode 1 the result is the element name, not the description shown. That is why picking or
// typing the description "Plus Bramka" gives "Plus".
INSTANTIATE_TEST_SUITE_P(
    Modes, ChoiceBoxAnswers,
    ::testing::Values(
        TChoiceCase{"ByTextKeepsPreselected", 1, "Plus", TChoose::Keep, mrOk, "Plus"},
        TChoiceCase{"ByTextPicksSecond", 1, "Demo", TChoose::PickSecond, mrOk, "Plus"},
        TChoiceCase{"ByTextTypedDisplayText", 1, "", TChoose::TypeDisplayText, mrOk, "Plus"},
        TChoiceCase{"ByTextTypedUnknown", 1, "Era", TChoose::TypeUnknown, mrOk, ""},
        TChoiceCase{"ByTextNothingChosen", 1, "", TChoose::Keep, mrOk, ""},
        TChoiceCase{"ByTextCancelled", 1, "Plus", TChoose::Cancel, mrCancel, ""},
        TChoiceCase{"ByTextCloseBox", 1, "Plus", TChoose::CloseBox, mrCancel, ""},
        TChoiceCase{"OwnTextsInitialText", 2, "", TChoose::Keep, mrOk, "początkowy"},
        TChoiceCase{"OwnTextsPicked", 2, "", TChoose::PickSecond, mrOk, "Do zobaczenia!"},
        TChoiceCase{"OwnTextsTyped", 2, "", TChoose::TypeUnknown, mrOk, "Własny tekst"},
        TChoiceCase{"OwnTextsCancelled", 2, "", TChoose::Cancel, mrCancel, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromptBoxes, ChoiceBoxListsTheEntriesWithThePreselectedOneShown) {
    const auto gateways = Tree(kGateways);
    const auto list = Tree(kByText);
    AnswerNextModal([&](QDialog* window) {
        auto* combo = Control<QComboBox>(window, "Lista");
        ASSERT_TRUE(combo);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        // Only the listed elements appear, in the list's order, each shown by its description.
        // This includes the one whose description is an attribute.
        EXPECT_EQ(items, QStringList({QStringLiteral("Era Omnix"), QStringLiteral("Plus Bramka"),
                                      QStringLiteral("Demo (lokalna)")}));
        // The preselected element is shown even though it is the last entry.
        EXPECT_EQ(combo->currentText(), QStringLiteral("Demo (lokalna)"));
        // Enter in the list confirms the window without adding what was typed to the list.
        TypeText(combo->lineEdit(), QStringLiteral("x"));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(combo->count(), 3);
    });
    MyChoiceBox(QStringLiteral("Bramka"), QStringLiteral("Wybierz bramkę:"), QString(),
                gateways->FindNode(QStringLiteral("Demo")), 1, QStringLiteral("Opis"),
                gateways.get(), list.get());
}

// The pictures of each kind of box with Polish texts, for the eye.
TEST_F(PromptBoxes, Screenshots) {
    // Each box is answered and photographed before it is closed. The pictures are taken with typed
    // text and Polish captions visible.
    AnswerNextModal([&](QDialog* window) {
        TypeText(Control<QLineEdit>(window, "Pole"), QStringLiteral("k7Xp2"));
        SaveScreenshot(window, QStringLiteral("prompt_input_picture"));
        Leave(window, TLeave::OkButton);
    });
    MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło z obrazka:"), QString(),
               Encoded(PicturePassword(), "PNG"), QStringLiteral("png"), true, false);

    AnswerNextModal([&](QDialog* window) {
        TypeText(Control<QLineEdit>(window, "Pole"), QStringLiteral("zażółć"));
        SaveScreenshot(window, QStringLiteral("prompt_input_password"));
        Leave(window, TLeave::OkButton);
    });
    MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło do profilu Służbowy"),
               QString(), {}, {}, false, true);

    AnswerNextModal([&](QDialog* window) {
        SaveScreenshot(window, QStringLiteral("prompt_question"));
        // Closing through Nie keeps the screenshot of the question box in its untouched state.
        Leave(window, TLeave::CancelButton, "TakBtn", "NieBtn");
    });
    MyQuestion(QStringLiteral("Wystapił błąd w pliku konfiguracyjnym (bramki.xml). Zaleca się "
                              "aktualizację programu. Czy chcesz ją wykonać?"),
               QStringLiteral("Błąd"));

    AnswerNextModal([&](QDialog* window) {
        SaveScreenshot(window, QStringLiteral("prompt_message"));
        Leave(window, TLeave::OkButton);
    });
    MyMessage(QStringLiteral("Ważna informacja!\r\nAdres strony programu uległ zmianie na:\r\n\r\n"
                             "https://kurinos.example.pl/\r\n\r\nZa utrudnienia przepraszam."),
              QStringLiteral("Uwaga"));

    AnswerNextModal([&](QDialog* window) {
        SaveScreenshot(window, QStringLiteral("prompt_warning"));
        Leave(window, TLeave::OkButton);
    });
    MyWarning(QStringLiteral("Program Kurinos R2 jest już uruchomiony!"));

    const auto gateways = Tree(kGateways);
    const auto list = Tree(kByText);
    AnswerNextModal([&](QDialog* window) {
        SaveScreenshot(window, QStringLiteral("prompt_choice"));
        Leave(window, TLeave::OkButton);
    });
    MyChoiceBox(QStringLiteral("Bramka"), QStringLiteral("Wybierz bramkę dla tej wiadomości:"),
                QString(), gateways->FindNode(QStringLiteral("Plus")), 1, QStringLiteral("Opis"),
                gateways.get(), list.get());
}

// The profile selection window at start-up.
enum class TProfileLeave { Ok, Enter, Escape, CloseBox };

struct TProfileCase {
    const char* name;
    int pick;           // index to choose, -1 keeps the first
    const char* typed;  // typed over the list's text; nullptr types nothing
    TProfileLeave leave;
    std::optional<QString> chosen;
};

// This suite does not derive from PromptBoxes, so no prompt box windows are installed for it.
class ProfileFormAnswers : public ::testing::TestWithParam<TProfileCase> {};

TEST_P(ProfileFormAnswers, GiveTheListTextUnlessClosedByTheCloseBox) {
    const TProfileCase& c = GetParam();
    const QStringList profiles{QStringLiteral("Ogólny"), QStringLiteral("Służbowy"),
                               QStringLiteral("Żona")};
    AnswerNextModal([&](QDialog* window) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Kurinos R2 - Profil"));
        auto* label = window->findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("Wybierz profil:"));
        auto* combo = Control<QComboBox>(window, "ProfilCombo");
        auto* ok = Control<QPushButton>(window, "OKBtn");
        ASSERT_TRUE(combo && ok);
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        EXPECT_TRUE(ok->isDefault());
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->currentText(), QStringLiteral("Ogólny"));
        // The index is set directly instead of through keys; -1 keeps the first profile the form
        // shows.
        if (c.pick >= 0)
            combo->setCurrentIndex(c.pick);
        if (c.typed) {
            // Selecting all first makes the typed name replace the list's text instead of being
            // added to it.
            combo->lineEdit()->selectAll();
            TypeText(combo->lineEdit(), QString::fromUtf8(c.typed));
        }
        // The screenshot is taken only in the case named Screenshot, after its pick, so the
        // picture shows the second profile chosen.
        if (c.name == std::string("Screenshot"))
            SaveScreenshot(window, QStringLiteral("profile_form"));
        switch (c.leave) {
            case TProfileLeave::Ok:
                QTest::mouseClick(ok, Qt::LeftButton);
                break;
            case TProfileLeave::Enter:
                QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
                break;
            case TProfileLeave::Escape:
                QTest::keyClick(combo->lineEdit(), Qt::Key_Escape);
                break;
            case TProfileLeave::CloseBox:
                window->close();
                break;
        }
    });
    // Choose gives an optional text, and only the close box is expected to give no value.
    EXPECT_EQ(TProfilForm::Choose(profiles), c.chosen);
}

// Escape is expected to confirm the form just like OK, giving the current text. This differs from
// the prompt boxes, where Escape cancels.
INSTANTIATE_TEST_SUITE_P(
    Leaving, ProfileFormAnswers,
    ::testing::Values(
        TProfileCase{"FirstByOk", -1, nullptr, TProfileLeave::Ok, QStringLiteral("Ogólny")},
        TProfileCase{"Screenshot", 1, nullptr, TProfileLeave::Ok, QStringLiteral("Służbowy")},
        TProfileCase{"PickedByEnter", 2, nullptr, TProfileLeave::Enter, QStringLiteral("Żona")},
        TProfileCase{"TypedName", -1, "Nowy profil", TProfileLeave::Ok,
                     QStringLiteral("Nowy profil")},
        TProfileCase{"EscapeIsOk", 1, nullptr, TProfileLeave::Escape, QStringLiteral("Służbowy")},
        TProfileCase{"CloseBoxChoosesNothing", 1, nullptr, TProfileLeave::CloseBox, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

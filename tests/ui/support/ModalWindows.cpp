/*
 * Helpers for driving Qt dialogs from a test while the code under test waits inside a modal
 * dialog's event loop. AnswerNextModal parents a repeating 5 ms timer to the application object.
 * From inside that loop the timer finds the active modal QDialog, runs the answer once and then
 * deletes itself. SaveScreenshot frames a grabbed widget under a caption bar. TypeText sends
 * synthetic key events one character at a time.
 */
#include "ui/support/ModalWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>

void AnswerNextModal(std::function<void(QDialog* window)> answer) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        // Keys go to the active window's focus: wait until the window has been activated (a
        // window that never is gets answered after a second anyway).
        const int waited = timer->property("waited").toInt() + 1;
        // The poll count is stored as a property on the timer itself, so it survives from one
        // timeout to the next without extra captured state.
        timer->setProperty("waited", waited);
        if (!window->isActiveWindow() && waited < 200)
            return;
        timer->stop();
        timer->deleteLater();
        // The QPointer becomes null if the answer deleted the dialog, so the check below never
        // touches a freed window.
        QPointer<QDialog> guard(window);
        answer(window);
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the answer left the window open: "
                          << guard->windowTitle().toStdString();
            guard->done(QDialog::Rejected);
        }
    });
    timer->start();
}

void SaveScreenshot(QWidget* window, const QString& name) {
    const QPixmap content = window->grab();
    const int bar = 24;
    // One pixel of frame on each side, the 24 px bar on top and one pixel below. For example, a
    // 200x100 window gives a 202x125 picture.
    QImage picture(content.width() + 2, content.height() + bar + 1, QImage::Format_RGB32);
    picture.fill(QColor(0x3A, 0x3F, 0x47));
    QPainter painter(&picture);
    QFont font = window->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, picture.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft,
                     window->windowTitle());
    painter.drawPixmap(1, bar, content);
    painter.end();
    const QString folder = QStringLiteral(KURINOS_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
}

void TypeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        // ASCII characters map directly onto a key click. Any other character is sent as
        // Key_unknown carrying the character as its text.
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

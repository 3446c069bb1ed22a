#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QWidget>

// Answers the next modal window that opens, as a user would: `answer` gets the window once it
// is shown (polled from the event loop) and clicks or types in it. A window that the answer
// leaves open is closed afterwards, with a test failure, so that a broken test never hangs.
void AnswerNextModal(std::function<void(QDialog* window)> answer);

// The control of the window with this objectName, or nullptr (with a test failure).
template <typename T>
T* Control(QWidget* window, const char* name) {
    T* control = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!control)
        ADD_FAILURE() << "no control " << name;
    return control;
}

// Types the text into the widget key by key; letters outside ASCII (Polish ones) arrive as the
// keyboard layout would send them, with their text and no key code.
void TypeText(QWidget* widget, const QString& text);

// Saves a picture of the window, under a bar with its caption, as <name>.png in the
// screenshot folder.
void SaveScreenshot(QWidget* window, const QString& name);

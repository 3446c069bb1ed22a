#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Message texts are measured as they will be stored: one windows-1250 byte per character. A
// character outside windows-1250 is written as one "?", so a surrogate pair counts once, and a
// line break is the pair CR LF and counts twice.

// Number of characters the text takes when stored.
qsizetype MessageLength(QStringView text);
// The first `count` characters of the text (a surrogate pair is never cut in half).
QString LeftChars(QStringView text, qsizetype count);
// Code-unit offset reached after `count` characters from the code-unit offset `from`; stops at
// the end of the text.
qsizetype AdvanceChars(QStringView text, qsizetype from, qsizetype count);

// The text of an edit control as a message text: every line break (LF, CR, CR LF, U+2028,
// U+2029) becomes CR LF.
QString ToMessageText(const QString& editorText);

// The decimal separator of the current default locale.
QChar LocaleDecimalSeparator();

// Drops white space and capitalises (ASCII) the letter after it ("ala ma kota" -> "alaMaKota");
// white space between two number characters (digit, "+", "-", decimal separator) stays.
QString CompressText(const QString& text, QChar decimalSeparator = LocaleDecimalSeparator());

// Replaces the 18 Polish letters by their plain Latin letters; the length stays the same.
QString ReplacePolishLetters(const QString& text);

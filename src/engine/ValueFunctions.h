#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>

#include "xml/Cp1250.h"

class TxdataNode;

// The text pieces of the gateway script language: what the value functions of "PobierzDane"
// compute, without the sender around them. Texts are Unicode in memory; where a function works
// on bytes it takes the windows-1250 bytes of the text, which round-trip every byte value.

// Count characters from the 1-based position: a position below 1 counts as 1, one past the end
// or a negative count gives the empty text, a count past the end stops there.
QString ScriptCopy(const QString& text, qint64 position, qint64 count);
// 1-based position of the first occurrence, 0 when absent or when what is empty.
int ScriptPos(const QString& what, const QString& where);
// "Wytnij": the text after the first start marker up to the end marker ("[]END[]": to the end);
// empty when a marker is missing. "[]CRLF[]", "[]LF[]" and "[]CR[]" in markers are line ends.
QString CutBetween(const QString& source, const QString& startMarker, const QString& endMarker);
// Each windows-1250 byte as two upper-case hexadecimal digits.
QString HexBytes(const QString& text);

// "Rozdziel": the part before the first separator and the part after its first character.
std::pair<QString, QString> SplitAtSeparator(const QString& text, const QString& separator);

// The hidden form fields of a page, in page order: tags starting exactly with
// <input type="hidden" that hold name="..." and value="...".
QList<QPair<QString, QString>> FindHiddenFields(const QString& page);

// Hidden fields are kept as children of the record's "Hidden": named by the field when the name
// can name an element, else under a name that can with the field's name in "Nazwa".
QString HiddenFieldElementName(const QString& fieldName);
QString HiddenFieldName(const TxdataNode* field);

// "ZTabeli": the "Wartosc" of the first row of the table whose "Nazwa" equals what, else the
// table's "Domyslna"; empty without a table.
QString TableLookup(const TxdataNode* table, const QString& what);
// "JezeliRowne": whether what equals the value of one of the children of the list.
bool EqualsAnyChild(const TxdataNode* list, const QString& what);

// Formats a moment with the format sequences of the scripts ("d", "dd", "ddd", "dddd", "m",
// "mm", "mmm", "mmmm", "yy", "yyyy", "h", "hh", "n", "nn", "s", "ss", "z", "zzz", "t", "c",
// "/", ":"; "m" after an hour is a minute; quoted text is copied). Letters match in either
// case. Names, separators and the "t"/"c" formats are the locale's.
QString FormatScriptDateTime(const QString& format, const QDateTime& moment);
// The day that a date value of 0 stands for: an empty "Data".
QDate ScriptZeroDate();
// A date in the user's short date format; an empty text is the zero date. Invalid when the text
// does not convert.
QDate ParseScriptDate(const QString& text);
// A time in the user's time format (also "H:mm:ss" and "H:mm"); an empty text is midnight.
// Invalid when the text does not convert.
QTime ParseScriptTime(const QString& text);

// The number encoding of picture messages: below 128 the value in `digits` lower-case
// hexadecimal digits, else 128 + n div 128 followed by n mod 128.
QString PictureMessageNumber(int n, int digits);
// The text item of a picture message followed by the header of a 256-byte bitmap item.
QString PictMsgTextHeader(const QString& text);

struct TBmp2OtaResult {
    bool Ok = false;
    QString Value;
    QString Error;
};
// A Windows bitmap file as operator picture-message bitmap: "00", width, height, "01", then the
// rows top down, eight pixels a byte, black as a set bit, all in lower-case hexadecimal digits.
TBmp2OtaResult Bmp2Ota(const QByteArray& bitmapFile);

// The picture type shown by the input box for a response's content type: "gif", "jpg", "png",
// else "bmp".
QString PictureTypeFor(const QString& contentType);
// The key under which a picture password is remembered: MD5 of the bytes, upper-case hex.
QString PictureChecksum(const QByteArray& picture);

// Whether the text may name an element the program writes into a record or a configuration
// file: letters, digits, "_", "-" and ".", not "." or "..".
bool IsScriptElementName(const QString& name);

// Rounds to the nearest whole number, ties to the even one.
qint64 RoundHalfEven(double value);

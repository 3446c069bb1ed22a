#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The one windows-1250 codec of the program: files and wire data are windows-1250 bytes,
// memory holds Unicode. A character without a windows-1250 form is written as "?".
namespace Cp1250 {

QString Decode(QByteArrayView bytes);
QByteArray Encode(QStringView text);
// Appends the encoded text to out.
void AppendEncoded(QByteArray& out, QStringView text);
// The windows-1250 byte of a UTF-16 code unit, or 0 when it has none (NUL maps to 0 too).
unsigned char ByteFor(char16_t c);
// True when every character of the text has a windows-1250 form.
bool CanEncode(QStringView text);

}  // namespace Cp1250

// Percent-encoding of the windows-1250 bytes of a text: ASCII letters and digits stay, every
// other byte becomes "%" and two upper-case hexadecimal digits.
QString UrlEncodeAll(const QString& text);
// The same over the text's UTF-8 bytes, for peers that read forms as UTF-8.
QString UrlEncodeAllUtf8(const QString& text);
// Percent-encodes the UTF-8 bytes of every character outside printable ASCII and leaves the
// rest of an address as it is.
QString PercentEncodeNonAsciiUtf8(const QString& url);

/*
 * Decodes application/x-www-form-urlencoded text into ordered name/value byte pairs and looks
 * fields up in the resulting list. ParseForm splits the text on '&' and runs Unescape over each
 * name and value. FormValue, HasField and FieldCount compare names byte for byte, and DecodeUtf8
 * checks a decoded value as strict UTF-8.
 */
#include "providers/support/FormData.h"

#include <QStringDecoder>

namespace Providers {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescape(QByteArrayView text, QByteArray* out, QString* error) {
    out->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out->append(' ');
        } else if (c == '%') {
            // Both digits must lie before the end. In "a%4" the '%' is at 1, and 1 + 2 is not
            // below the size 3, so the escape is malformed; "%41" gives 4 * 16 + 1 = 65.
            const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                *error = QStringLiteral("malformed escape in \"%1\"")
                             .arg(QString::fromLatin1(text.toByteArray()));
                return false;
            }
            out->append(char(high * 16 + low));
            i += 2;
        } else {
            out->append(c);
        }
    }
    return true;
}

}  // namespace

bool ParseForm(QByteArrayView text, QList<FormField>* fields, QString* error) {
    fields->clear();
    if (text.isEmpty())
        return true;
    // Empty pairs, as in "a=1&&b=2", are skipped. On a failed escape, the fields parsed so far
    // stay in the list.
    for (const QByteArray& pair : text.toByteArray().split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c". A pair without '='
        // becomes a name with an empty value.
        const qsizetype equals = pair.indexOf('=');
        FormField field;
        if (!Unescape(QByteArrayView(pair).first(equals < 0 ? pair.size() : equals), &field.name,
                      error) ||
            !Unescape(equals < 0 ? QByteArrayView() : QByteArrayView(pair).sliced(equals + 1),
                      &field.value, error)) {
            return false;
        }
        fields->append(field);
    }
    return true;
}

// An absent field and a field present with an empty value both give empty bytes; HasField tells
// them apart.
QByteArray FormValue(const QList<FormField>& fields, QByteArrayView name) {
    for (const FormField& field : fields) {
        if (field.name == name)
            return field.value;
    }
    return {};
}

bool HasField(const QList<FormField>& fields, QByteArrayView name) {
    return FieldCount(fields, name) > 0;
}

int FieldCount(const QList<FormField>& fields, QByteArrayView name) {
    int count = 0;
    for (const FormField& field : fields) {
        if (field.name == name)
            ++count;
    }
    return count;
}

bool DecodeUtf8(const QByteArray& bytes, QString* text) {
    // Stateless decodes all the bytes in one call, and hasError then reports any invalid sequence
    // found in them.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace Providers

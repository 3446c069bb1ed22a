#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace Providers {

// One field of an application/x-www-form-urlencoded text, percent-decoded to its bytes.
struct FormField {
    QByteArray name;
    QByteArray value;
};

// The fields of a form body or a query string, as web frameworks read them: "&" separates the
// fields, "+" is a space, "%" and two hexadecimal digits is one byte. False with the reason
// when an escape is malformed.
bool ParseForm(QByteArrayView text, QList<FormField>* fields, QString* error);

// The value of the first field of that name; empty when absent.
QByteArray FormValue(const QList<FormField>& fields, QByteArrayView name);
bool HasField(const QList<FormField>& fields, QByteArrayView name);
int FieldCount(const QList<FormField>& fields, QByteArrayView name);

// Strict UTF-8: false for any malformed sequence.
bool DecodeUtf8(const QByteArray& bytes, QString* text);

}  // namespace Providers

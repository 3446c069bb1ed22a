#pragma once

#include <ostream>

#include <QByteArray>
#include <QString>

// Qt texts in test failures as text, not as bytes of the object.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

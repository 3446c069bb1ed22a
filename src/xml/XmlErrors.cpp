/*
 * Builds the message text for parser, file and number-conversion errors. Each constructor hands
 * std::runtime_error a UTF-8 copy of the same text that its Message method returns, so what() and
 * Message() agree.
 */
#include "xml/XmlErrors.h"

namespace {
std::string Utf8(const QString& text) {
    return text.toStdString();
}
}  // namespace

ExmlParseException::ExmlParseException(int code, qsizetype position)
    : std::runtime_error(Utf8(MessageFor(code))), m_code(code), m_position(position) {}

// Codes 1001 to 1003 have fixed texts. Any other code gets a generic text with the number
// appended, so code 42 ends in "#42".
QString ExmlParseException::MessageFor(int code) {
    switch (code) {
        case 1001:
            return QStringLiteral("Znacznik nie został zamknięty");
        case 1002:
            return QStringLiteral("Znacznik nie został otwarty");
        case 1003:
            return QStringLiteral("Oczekiwano znacznika");
        default:
            return QStringLiteral("Błąd parsera XML #") + QString::number(code);
    }
}

EFileError::EFileError(const QString& path, const QString& reason)
    : std::runtime_error(Utf8(path + QStringLiteral(": ") + reason)),
      m_path(path),
      m_reason(reason) {}

QString EFileError::Message() const {
    return m_path + QStringLiteral(": ") + m_reason;
}

EConvertError::EConvertError(const QString& text)
    : std::runtime_error(Utf8(QStringLiteral("'%1' nie jest liczbą").arg(text))), m_text(text) {}

QString EConvertError::Message() const {
    return QStringLiteral("'%1' nie jest liczbą").arg(m_text);
}

#pragma once

#include <stdexcept>

#include <QString>

// Raised by the XML parser with its error number and the 1-based position where it stopped.
class ExmlParseException : public std::runtime_error {
public:
    ExmlParseException(int code, qsizetype position);
    int Code() const { return m_code; }
    qsizetype Position() const { return m_position; }
    QString Message() const { return MessageFor(m_code); }
    static QString MessageFor(int code);

private:
    int m_code;
    qsizetype m_position;
};

// A file that cannot be opened, read or written.
class EFileError : public std::runtime_error {
public:
    EFileError(const QString& path, const QString& reason);
    const QString& Path() const { return m_path; }
    QString Message() const;

private:
    QString m_path;
    QString m_reason;
};

// Text that should hold a number and does not.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& text);
    QString Message() const;

private:
    QString m_text;
};

#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The sender's cookie jar: an ordered list of name and value pairs. Names match without regard
// to letter case; there is no domain, path or expiry, so every cookie goes to every host.
class TCiasteczkowyPotwor {
public:
    using TEntries = QList<QPair<QString, QString>>;

    void Clear() { m_entries.clear(); }
    // Takes a Set-Cookie value (or text of that form): the name before the first "=", the value
    // up to the first ";" after it. Attributes after that ";" are ignored. An empty value
    // removes the cookie; otherwise it is replaced in place or appended.
    void SetFromHeader(const QString& header);
    // "a=1; b=2"; empty for an empty jar.
    QString CookieHeader() const;
    // Empty when absent.
    QString Value(const QString& name) const;
    // An empty value removes the cookie.
    void SetValue(const QString& name, const QString& value);

    const TEntries& Entries() const { return m_entries; }
    int Count() const { return static_cast<int>(m_entries.size()); }

private:
    qsizetype indexOf(const QString& name) const;

    TEntries m_entries;
};

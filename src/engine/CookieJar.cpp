/*
 * Keeps cookies in insertion order and finds a name by a case-insensitive linear scan in indexOf,
 * which Value and SetValue share. SetFromHeader cuts one Set-Cookie text into name and value and
 * passes them to SetValue.
 */
#include "engine/CookieJar.h"

void TCiasteczkowyPotwor::SetFromHeader(const QString& header) {
    const qsizetype eq = header.indexOf(u'=');
    // Text without "=" is ignored.
    if (eq < 0)
        return;
    // Only the name is trimmed, so "a = 1" stores name "a" and value " 1"; "sid=abc; Path=/"
    // stores "sid" and "abc".
    const QString name = header.left(eq).trimmed();
    const qsizetype semicolon = header.indexOf(u';', eq + 1);
    const QString value =
        semicolon < 0 ? header.mid(eq + 1) : header.mid(eq + 1, semicolon - eq - 1);
    SetValue(name, value);
}

QString TCiasteczkowyPotwor::CookieHeader() const {
    QString header;
    for (const auto& [name, value] : m_entries) {
        if (!header.isEmpty())
            header += QLatin1String("; ");
        // Entries are joined in list order as name=value with "; " between.
        header += name + u'=' + value;
    }
    return header;
}

QString TCiasteczkowyPotwor::Value(const QString& name) const {
    const qsizetype i = indexOf(name);
    return i < 0 ? QString() : m_entries[i].second;
}

void TCiasteczkowyPotwor::SetValue(const QString& name, const QString& value) {
    // Empty names are never stored.
    if (name.isEmpty())
        return;
    const qsizetype i = indexOf(name);
    if (value.isEmpty()) {
        if (i >= 0)
            m_entries.removeAt(i);
    } else if (i >= 0) {
        // Replacing in place keeps the cookie's position but stores the new spelling of the name.
        m_entries[i] = {name, value};
    } else {
        m_entries.append({name, value});
    }
}

qsizetype TCiasteczkowyPotwor::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // The first case-insensitive match wins.
        if (m_entries[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

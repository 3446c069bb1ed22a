/*
 * Builds one user-facing hint that names the first character of a message that will not arrive as
 * typed. A single pass over the text stops at the first surrogate pair, the first character
 * without a windows-1250 byte, or the first Polish letter when the gateway and the Unicode choice
 * will not keep it. The gateway's ZnakiLimitu entries are then checked, and an entry whose text
 * occurs earlier replaces the hint.
 */
#include "rules/CharacterHint.h"

#include "xml/Cp1250.h"

namespace {

QString Quoted(const QString& text) {
    return QStringLiteral("„") + text + QStringLiteral("”");
}

bool IsPolishLetter(QChar c) {
    static const QString letters = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    return letters.contains(c);
}

// The text is trimmed, so " 160 " reads as 160. On failure the value is 0 and false is returned.
bool ToInt(const QString& text, int* value) {
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    return ok;
}

}  // namespace

QString CharacterHint(const TGatewayLimits& gateway, const TMessageOptions& message) {
    const QString& text = message.Text;
    const bool keepsPolish = KeepsPolishLetters(gateway, message.Unicode);

    // The first character lost on the way, with its position.
    qsizetype found = -1;
    QString hint;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character outside the BMP. It is checked before the code-page
        // lookup so that the pair is quoted whole rather than by its high half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            found = i;
            hint = QStringLiteral("Znak ") + Quoted(text.mid(i, 2)) +
                   QStringLiteral(" nie istnieje w kodowaniu bramki i zostanie wysłany jako „?”.");
            break;
        }
        // U+0000 is excluded, so a zero result from ByteFor is treated as "no form" only for other
        // characters.
        if (c.unicode() != 0 && Cp1250::ByteFor(c.unicode()) == 0) {
            found = i;
            hint = QStringLiteral("Znak ") + Quoted(QString(c)) +
                   QStringLiteral(" nie istnieje w kodowaniu bramki i zostanie wysłany jako „?”.");
            break;
        }
        if (!keepsPolish && IsPolishLetter(c)) {
            found = i;
            hint = QStringLiteral("Znak ") + Quoted(QString(c)) +
                   QStringLiteral(" zostanie zastąpiony przez ") +
                   Quoted(ReplacePolishLetters(QString(c)));
            // The Unicode advice is added only when the gateway has a Unicode field and carries
            // Polish letters.
            hint += gateway.PoleUnicode && gateway.PolskieZnaki
                        ? QStringLiteral(" (zaznacz Unicode, aby go zachować).")
                        : QStringLiteral(".");
            break;
        }
    }

    // A text of "ZnakiLimitu" met earlier in the message lowers the limit: the gateway sends the
    // message in Unicode.
    int limit = 0;
    // Limited is false when Limit is empty, not a number, or 0 or less; every entry with a
    // readable limit then applies.
    const bool limited = ToInt(gateway.Limit, &limit) && limit > 0;
    for (const TLimitChars& entry : gateway.ZnakiLimitu) {
        int entryLimit = 0;
        if (entry.Jaki.isEmpty() || !ToInt(entry.Limit, &entryLimit))
            continue;
        // Entries that would not lower the limit are skipped. With Limit 160, an entry of 200 is
        // ignored and an entry of 70 is checked.
        if (limited && entryLimit >= limit)
            continue;
        // Once a character is found, only the text before it is searched, and found moves with
        // each match. With found at 5, an entry at 2 wins; a later entry at 3 is then not found,
        // because the search covers only the first 2 characters.
        const qsizetype at = found < 0 ? text.indexOf(entry.Jaki)
                                       : QStringView(text).left(found).indexOf(entry.Jaki);
        if (at < 0)
            continue;
        found = at;
        hint = QStringLiteral("Znak ") + Quoted(entry.Jaki) +
               QStringLiteral(" wymusza Unicode: SMS mieści najwyżej ") +
               QString::number(entryLimit) + QStringLiteral(" znaków.");
    }
    return hint;
}

/*
 * Turns on and off starting the program with the argument "tray" at login. On Windows it keeps a
 * value "Kurinos R2" under the current user's Run key through QSettings. Elsewhere it writes or
 * removes a desktop entry in the XDG autostart directory. That entry's Exec line comes from
 * ExecLine, which quotes the program as one argument and then escapes it as a string value.
 * IsEnabled only checks that the value or file exists.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace Autostart {

namespace {

#ifdef Q_OS_WIN
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kRunValue = QStringLiteral("Kurinos R2");
#endif

// One argument in double quotes, with the characters the quoting rule reserves escaped.
QString QuotedArgument(const QString& argument) {
    // Example: the program /opt/a$b becomes "/opt/a\$b", which StringValue then writes as
    // "/opt/a\\$b" in the file.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The escapes of a string value, applied after the quoting, and "%%" for a literal percent
// sign, which would otherwise start a field code.
QString StringValue(const QString& text) {
    QString value;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                value += QStringLiteral("\\\\");
                break;
            case '\n':
                value += QStringLiteral("\\n");
                break;
            case '\r':
                value += QStringLiteral("\\r");
                break;
            case '\t':
                value += QStringLiteral("\\t");
                break;
            case '%':
                value += QStringLiteral("%%");
                break;
            default:
                value += c;
        }
    }
    return value;
}

}  // namespace

// With XDG_CONFIG_HOME unset and the home /home/u, the entry is
// /home/u/.config/autostart/kurinos.desktop.
QString EntryPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid and ignored, as the base directory rules say.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/kurinos.desktop");
}

QString ExecLine(const QString& program) {
    // Quoting comes first so that the string escapes double its backslashes; a reader undoes the
    // string escapes, then the quoting.
    return StringValue(QuotedArgument(program) + QStringLiteral(" tray"));
}

QString EntryText(const QString& program) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Kurinos R2\n"
               "Comment=Wysyłanie SMSów\n"
               "Exec=") +
           ExecLine(program) +
           QStringLiteral(
               "\n"
               "Icon=kurinos\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n");
}

bool Enable(const QString& program, QString* error) {
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    // The path is in quotes so that one with spaces stays one argument before "tray".
    run.setValue(kRunValue, QStringLiteral("\"") + QDir::toNativeSeparators(program) +
                                QStringLiteral("\" tray"));
    // sync writes now, so status tells whether the value reached the registry.
    run.sync();
    if (run.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("Nie można zapisać klucza Run.");
        return false;
    }
    return true;
#else
    const QString path = EntryPath();
    // mkpath also makes missing parents and succeeds when the directory already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error =
                QStringLiteral("Nie można utworzyć katalogu ") + QFileInfo(path).absolutePath();
        return false;
    }
    // QSaveFile writes beside the entry and replaces it only on commit, so a failed write leaves
    // any earlier entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(EntryText(program).toUtf8()) < 0 ||
        !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
#endif
}

bool Disable(QString* error) {
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.remove(kRunValue);
    run.sync();
    if (run.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("Nie można zapisać klucza Run.");
        return false;
    }
    return true;
#else
    QFile file(EntryPath());
    // A missing entry is already the wanted state, so it counts as success.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.fileName() + QStringLiteral(": ") + file.errorString();
    return false;
#endif
}

bool IsEnabled() {
#ifdef Q_OS_WIN
    return QSettings(kRunKey, QSettings::NativeFormat).contains(kRunValue);
#else
    return QFile::exists(EntryPath());
#endif
}

}  // namespace Autostart

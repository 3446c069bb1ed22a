/*
 * Works out the directories the program uses (shipped data, user data, profile.ini, lock files),
 * holds the date and time formats in use, and turns dates and times into text and back. Every
 * directory result goes through WithSlash, so it ends with "/" unless it is empty. LocaleFormats
 * reads the system locale on first use unless SetLocaleFormats came first, and FormatDate and
 * FormatTime keep each thread's last text in a TLastText. TSingleInstance fixes its lock path when
 * constructed, creates the lock only in TryAcquire, and drops it in Release or its destructor.
 */
#include "platform/Platform.h"

#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// An empty string stays empty, so an unknown directory never becomes "/"; "a/b" becomes "a/b/" and
// "a/b/" is returned as it is.
QString WithSlash(const QString& dir) {
    if (dir.isEmpty() || dir.endsWith(u'/')) {
        return dir;
    }
    return dir + u'/';
}

// An empty optional means no formats have been chosen yet; LocaleFormats fills it on first use,
// and SetLocaleFormats overwrites it at any time.
std::optional<TLocaleFormats>& CurrentFormats() {
    static std::optional<TLocaleFormats> formats;
    return formats;
}

}  // namespace

// Only an unset variable is filled in; a QT_NO_GLIB that is set, even to an empty value, counts as
// a choice already made.
void UseQtEventDispatcher() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

// applicationDirPath needs the application object, so without one the answer is the empty string
// that stands for an unknown directory.
QString ProgramDir() {
    if (!QCoreApplication::instance()) {
        return QString();
    }
    return ProgramDirFor(WithSlash(QCoreApplication::applicationDirPath()));
}

QString ProgramDirFor(const QString& executableDir) {
    // A portable directory keeps its data beside the programs.
    if (executableDir.isEmpty() || QFileInfo(executableDir + QStringLiteral("dane")).isDir())
        return executableDir;
    // For "/usr/bin/" without "/usr/bin/dane" this is "/usr/share/kurinos"; cleanPath drops the
    // trailing slash, which WithSlash adds back below. When neither place has dane/, the
    // executable directory is used.
    const QString installed = QDir::cleanPath(executableDir + QStringLiteral("../share/kurinos"));
    if (QFileInfo(installed + QStringLiteral("/dane")).isDir())
        return WithSlash(installed);
    return executableDir;
}

QString AppDataDir() {
    return WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString ProfileIniPath(const QString& programDir) {
    const QString name = QStringLiteral("profile.ini");
    if (!programDir.isEmpty()) {
        const QFileInfo dir(programDir);
        if (dir.isDir() && dir.isWritable()) {
            return WithSlash(programDir) + name;
        }
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // When Qt knows no configuration location, the path beside the program is returned even though
    // that directory is not writable; with an empty programDir that is the bare "profile.ini".
    if (config.isEmpty()) {
        return WithSlash(programDir) + name;
    }
    return WithSlash(config) + QStringLiteral("Kurinos R2/") + name;
}

// Text between single quotes is copied unchanged, quotes included. Each run of "t" is dropped
// along with the blanks written just before it, so "HH:mm:ss t" gives "HH:mm:ss", while "HH:mm
// 't'" stays as it is.
QString StripTimeZoneFields(const QString& timeFormat) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        while (i + 1 < timeFormat.size() && timeFormat.at(i + 1) == u't') {
            ++i;
        }
        while (!out.isEmpty() && out.back().isSpace()) {
            out.chop(1);
        }
        // A field at the very start has no blanks before it, so the blanks after it go instead: "t
        // HH:mm" gives "HH:mm".
        if (out.isEmpty()) {
            while (i + 1 < timeFormat.size() && timeFormat.at(i + 1).isSpace()) {
                ++i;
            }
        }
    }
    return out.trimmed();
}

TLocaleFormats SystemLocaleFormats() {
    const QLocale locale = QLocale::system();
    return {locale.dateFormat(QLocale::ShortFormat),
            StripTimeZoneFields(locale.timeFormat(QLocale::LongFormat))};
}

void SetLocaleFormats(const TLocaleFormats& formats) {
    CurrentFormats() = formats;
}

const TLocaleFormats& LocaleFormats() {
    auto& formats = CurrentFormats();
    if (!formats) {
        formats = SystemLocaleFormats();
    }
    return *formats;
}

// The log stamps every line and the counters every message sent: the last text of each is
// kept, since the locale's formatter is slow and the value seldom changes between calls.
template <typename Value>
class TLastText {
public:
    QString Get(const Value& value, const QString& format) {
        // An invalid value is formatted every time; otherwise it would equal the
        // default-constructed m_value and return a text that was never made.
        if (!value.isValid() || value != m_value || format != m_format) {
            m_text = QLocale::system().toString(value, format);
            m_value = value;
            m_format = format;
        }
        return m_text;
    }

private:
    Value m_value;
    QString m_format;
    QString m_text;
};

QString FormatDate(const QDate& date) {
    // thread_local gives each thread its own cache, so callers on different threads never share
    // one.
    thread_local TLastText<QDate> last;
    return last.Get(date, LocaleFormats().ShortDate);
}

QString FormatTime(const QTime& time) {
    thread_local TLastText<QTime> last;
    const QString& format = LocaleFormats().LongTime;
    // Without milliseconds in the format the text changes once a second.
    if (format.contains(u'z') || !time.isValid())
        return last.Get(time, format);
    // Dropping the milliseconds makes 12:00:00.250 and 12:00:00.900 the same key, so the second
    // call reuses the cached text.
    return last.Get(QTime(time.hour(), time.minute(), time.second()), format);
}

QString FormatDateTime(const QDateTime& dateTime) {
    return FormatDate(dateTime.date()) + u' ' + FormatTime(dateTime.time());
}

QDate ParseDate(const QString& text) {
    return QLocale::system().toDate(text, LocaleFormats().ShortDate);
}

QTime ParseTime(const QString& text) {
    return QLocale::system().toTime(text, LocaleFormats().LongTime);
}

QDateTime ParseDateTime(const QString& text) {
    const TLocaleFormats& formats = LocaleFormats();
    // Joins the formats with the same single space FormatDateTime uses, so its text parses back.
    return QLocale::system().toDateTime(text, formats.ShortDate + u' ' + formats.LongTime);
}

QString RuntimeDir() {
    // Without a session's runtime directory Qt would warn on every start; the temporary
    // directory serves as well for lock files.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // An unset or empty XDG_RUNTIME_DIR skips Qt's lookup entirely; a lookup that still comes
        // back empty also falls back to the temporary directory.
        return WithSlash(QDir::tempPath());
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return WithSlash(dir.isEmpty() ? QDir::tempPath() : dir);
}

TSingleInstance::TSingleInstance(const QString& directory) {
    QString dir = directory;
    if (dir.isEmpty()) {
        dir = RuntimeDir();
    }
    // Only the path is fixed here; nothing on disk is touched until TryAcquire.
    m_path = WithSlash(dir) + QStringLiteral("Kurinos R2.lock");
}

TSingleInstance::~TSingleInstance() {
    Release();
}

bool TSingleInstance::TryAcquire() {
    // A lock already held returns at once, so repeated calls never open a second QLockFile on the
    // same file.
    if (m_acquired) {
        return true;
    }
    // Creates the lock's directory in case the runtime or given directory does not exist yet; a
    // failure shows up as tryLock failing.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_path);
    // A running program holds the lock for days; only a dead owner makes it stale.
    m_lock->setStaleLockTime(0);
    m_acquired = m_lock->tryLock(0);
    // A failed attempt drops the QLockFile, so Release has nothing to unlock and the next
    // TryAcquire starts afresh.
    if (!m_acquired) {
        m_lock.reset();
    }
    return m_acquired;
}

void TSingleInstance::Release() {
    // Calling this again, or before any TryAcquire, only clears the flag.
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
    m_acquired = false;
}

#pragma once

#include <memory>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

class QLockFile;

// For a program without windows, called before its application object exists: Qt's own event
// dispatcher instead of the GLib one. Nothing in such a program needs GLib's main loop, and
// Qt's dispatcher watches sockets without waking itself up each time a watch starts or ends,
// which a send run does twice for every request. A choice already made in QT_NO_GLIB is kept.
void UseQtEventDispatcher();

// Directory strings end with "/"; an unknown directory is an empty string.

// The program directory, where the shipped data (dane/, grafika/) lies: the directory of the
// running executable, or, for a program installed into a system's bin/ directory, the
// kurinos folder of the share/ directory beside it. Empty before the application object exists.
QString ProgramDir();
// The same choice for a given executable directory (ending with "/").
QString ProgramDirFor(const QString& executableDir);
// The user's data directory, where the default profile root lies.
QString AppDataDir();
// "profile.ini" beside the program when that directory is writable, else in the user's
// configuration directory under "Kurinos R2/". Creates nothing.
QString ProfileIniPath(const QString& programDir);

// Where lock files go: the session's runtime directory, else the temporary directory.
QString RuntimeDir();

// The user's short date and long time formats as Qt format strings.
struct TLocaleFormats {
    QString ShortDate;
    QString LongTime;
};

// The system locale's formats. Time-zone fields are dropped: the program writes local times and
// has to read back what it wrote.
TLocaleFormats SystemLocaleFormats();
// Removes the time-zone fields ("t") and the blanks before them from a Qt time format.
QString StripTimeZoneFields(const QString& timeFormat);

// The formats in use; the system's until a front end or a test sets others.
void SetLocaleFormats(const TLocaleFormats& formats);
const TLocaleFormats& LocaleFormats();

// Texts in the formats in use, with the system locale's names for months, days and AM/PM.
QString FormatDate(const QDate& date);
QString FormatTime(const QTime& time);
// Date, one space, time.
QString FormatDateTime(const QDateTime& dateTime);
// The reverse of the above; an invalid value when the text does not fit the format.
QDate ParseDate(const QString& text);
QTime ParseTime(const QString& text);
QDateTime ParseDateTime(const QString& text);

// Marks the one running desktop program: a lock file "Kurinos R2.lock" in the user's runtime
// directory. The lock of a process that has died is taken over.
class TSingleInstance {
public:
    // An empty directory means the runtime directory, or the temporary directory without one.
    explicit TSingleInstance(const QString& directory = QString());
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // False when another living instance holds the lock (or the lock file cannot be made).
    bool TryAcquire();
    bool IsAcquired() const { return m_acquired; }
    void Release();
    QString LockFilePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_acquired = false;
};

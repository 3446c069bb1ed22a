/*
 * Builds the main window for UI tests on top of a CLI sandbox's directories, and puts process-wide
 * state back when done. The constructor saves the current locale formats and installs fixed date
 * and time patterns, so text with dates and times comes out the same on every machine. The
 * destructor drops the window first and only then restores the saved formats. Options maps the CLI
 * sandbox's program, home, profile and runtime directories onto the window's profile environment.
 * MakeWindow and Start build the window from those options, and CloseWindow, LogLines and the
 * screenshot helper work on the single window the sandbox owns.
 */
#include "ui/support/DesktopSandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QWidget>

#include "ui/LogPane.h"

TDesktopSandbox::TDesktopSandbox() : m_savedFormats(LocaleFormats()) {
    SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
}

TDesktopSandbox::~TDesktopSandbox() {
    // The window is released before the formats are restored, so the formats change back only once
    // no window is left.
    m_window.reset();
    SetLocaleFormats(m_savedFormats);
}

TMainFormOptions TDesktopSandbox::Options() const {
    TMainFormOptions options;
    TProfileEnvironment& env = options.Environment;
    // Directory paths end in '/' so that file names can be appended directly, as ProfileIniPath is
    // on the next lines.
    env.ProgramDir = m_cli.ProgramDir() + u'/';
    env.AppDataDir = m_cli.HomeDir() + QStringLiteral("/.local/share/");
    env.ProfileIniPath = env.ProgramDir + QStringLiteral("profile.ini");
    env.ProfileRootOverride = m_cli.ProfileRoot() + u'/';
    env.SecretKeyPath = m_cli.HomeDir() + QStringLiteral("/.config/Kurinos R2/klucz");
    env.LockDir = m_cli.RuntimeDir();
    return options;
}

TMainForm& TDesktopSandbox::MakeWindow() {
    return MakeWindow(Options());
}

TMainForm& TDesktopSandbox::MakeWindow(TMainFormOptions options) {
    // The old window is destroyed before the new one is built, so two windows never exist at the
    // same time.
    m_window.reset();
    m_window = std::make_unique<TMainForm>(std::move(options));
    return *m_window;
}

bool TDesktopSandbox::Start(bool inTray, QString* error) {
    if (!m_window)
        MakeWindow();
    const bool started = m_window->Start(inTray);
    if (!started && error)
        *error = m_window->Error();
    return started;
}

void TDesktopSandbox::CloseWindow() {
    if (m_window)
        m_window->close();
    m_window.reset();
}

void TDesktopSandbox::MustRun(const QStringList& arguments) const {
    const TCliResult result = m_cli.Run(arguments);
    ASSERT_EQ(result.ExitCode, 0) << arguments.join(u' ').toStdString() << '\n'
                                  << result.Describe();
}

QStringList TDesktopSandbox::LogLines() const {
    // Removes one leading bracketed stamp and the space after it. For example, "[12:00:01]
    // Started" becomes "Started", and a line without a stamp passes unchanged.
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
    QStringList lines;
    if (!m_window)
        return lines;
    for (const QString& line : m_window->LogPane()->Lines())
        lines << QString(line).remove(stamp);
    return lines;
}

QString TDesktopSandbox::SaveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(KURINOS_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

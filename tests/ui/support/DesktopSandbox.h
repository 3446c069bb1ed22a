#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/ScriptedPrompts.h"
#include "support/cli/CliSandbox.h"
#include "ui/MainForm.h"

// The desktop program's main window as a user meets it, in a throw-away program directory,
// profile root and runtime directory (a TCliSandbox, so that kurinos-cli can prepare the profile
// and talk to the window while it holds the profile). Prompts are answered by the scripted
// prompts unless a test installs other ones.
class TDesktopSandbox {
public:
    TDesktopSandbox();
    ~TDesktopSandbox();

    bool Ready(QString* error) const { return m_cli.Ready(error); }
    TCliSandbox& Cli() { return m_cli; }
    TScriptedPrompts& Prompts() { return m_prompts; }

    // The options the window gets: the sandbox's directories, the key that seals the passwords
    // kurinos-cli stored, and the runtime directory as the lock directory.
    TMainFormOptions Options() const;
    // Makes the main window (not started yet).
    TMainForm& MakeWindow();
    TMainForm& MakeWindow(TMainFormOptions options);
    TMainForm* Window() const { return m_window.get(); }
    // Makes and starts it; false with the window's error.
    bool Start(bool inTray = false, QString* error = nullptr);
    // Closes the window as the user does (shut-down sequence) and forgets it.
    void CloseWindow();

    // kurinos-cli in the sandbox; fails the test on a non-zero exit.
    TCliResult Cli(const QStringList& arguments) const { return m_cli.Run(arguments); }
    void MustRun(const QStringList& arguments) const;
    // The lines of the log pane without their time stamps.
    QStringList LogLines() const;

    // Saves the grabbed window into the screenshot folder of the build tree as name + ".png";
    // the path written.
    static QString SaveScreenshot(QWidget& widget, const QString& name);

private:
    TCliSandbox m_cli;
    TScriptedPrompts m_prompts;
    TScopedPromptBoxes m_promptsGuard{&m_prompts};
    TLocaleFormats m_savedFormats;
    std::unique_ptr<TMainForm> m_window;
};

#pragma once

#include <QString>

// Starting the program with the user's session, hidden in the notification area (the argument
// "tray"). On Linux and other freedesktop systems an autostart desktop entry
// ($XDG_CONFIG_HOME/autostart/kurinos.desktop, ~/.config when the variable is unset); on
// Windows the "Kurinos R2" value of the user's Run key.
namespace Autostart {

// Where the desktop entry lives.
QString EntryPath();
// The command of the entry's Exec key: the program quoted as a desktop entry wants it (so that
// spaces, quotes, backslashes, dollars and percent signs reach the program unchanged), then
// "tray".
QString ExecLine(const QString& program);
// The whole desktop entry for the program file.
QString EntryText(const QString& program);

// Makes the session start this program file; false with the reason in error.
bool Enable(const QString& program, QString* error = nullptr);
// Takes the entry away; succeeds when there was none.
bool Disable(QString* error = nullptr);
// Whether an entry is there.
bool IsEnabled();

}  // namespace Autostart

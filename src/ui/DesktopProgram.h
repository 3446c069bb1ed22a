#pragma once

// The process entry of the desktop program: one running instance (a second start brings the
// running window to the front), the prompt box windows, the main window with its start-up
// sequence, and the event loop until the window closes. Arguments: "tray" as the first one
// starts hidden in the tray; --profile-root DIR and --profile NAME choose the profiles as
// kurinos-cli's options do.
int RunDesktopProgram(int argc, char** argv);

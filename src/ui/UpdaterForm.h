#pragma once

class TMainForm;

// Why the updater was started: a version check (start-up, after a send run) stays silent when
// nothing is new; the user's own request and the broken-file question show the outcome.
enum class TUpdaterStart { UserRequest, CheckAtStart, CheckAfterRun, BrokenFile };

// Starts the updater as a modal window over the main window (one at a time).
void RunUpdater(TMainForm& main, TUpdaterStart reason);

#pragma once

#include <memory>

#include <QString>

#include "store/ProfileContext.h"

class TCliContext;
struct TCliGlobalOptions;

// The profile a command works on, opened as the desktop program opens it (lock, password,
// load sequence) and closed with the shut-down sequence when the command is done.
class TCliProfile {
public:
    explicit TCliProfile(TCliContext& cli);
    ~TCliProfile();
    TCliProfile(const TCliProfile&) = delete;
    TCliProfile& operator=(const TCliProfile&) = delete;

    // Opens the profile named by --profile, else the last one. Prints the reason and returns
    // false when it cannot be opened. With sending, the profile also gets its sender and
    // due-time scheduler (TSending).
    bool Open();
    bool OpenForSending();
    // Opens the named profile only to prove access to it (lock and password); nothing is saved
    // when it is let go.
    bool OpenForAccess(const QString& name);
    TProfileContext& Context() { return m_borrowed ? *m_borrowed : *m_context; }
    // Whether the profile's sender is in the middle of a run (only a program that holds the
    // profile and sends can be).
    bool SendRunActive();
    // Closes the profile (saving it unless it was opened for access only) and gives the exit
    // status: a profile that could not be saved fails the command.
    int Finish(int exitCode = 0);

    // The directory the profiles live in, as the program computes it.
    QString ProfileRoot() const;

    static TProfileEnvironment EnvironmentFor(const TCliContext& cli);
    static TProfileEnvironment EnvironmentFor(const TCliGlobalOptions& options);

private:
    bool open(const QString& name, bool saveOnClose, bool sending = false);
    void printLoadProblems(const TProfileContext& context);
    bool borrow(TProfileContext& hosted, bool sending);
    // Writes what a command may have changed in the borrowed profile, as closing would.
    int saveBorrowed(int exitCode);

    TCliContext& m_cli;
    std::unique_ptr<TProfileContext> m_context;
    // The open profile of the program this command was handed to; not ours to close.
    TProfileContext* m_borrowed = nullptr;
    bool m_saveOnClose = true;
    qsizetype m_printedLoadProblems = 0;
};

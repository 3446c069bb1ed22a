#pragma once

#include <cstdio>
#include <memory>
#include <optional>

#include <QString>

#include "cli/CliCommand.h"

class TProfileCommandServer;
class TProfileContext;

// How a command stands to a profile that another program holds open.
enum class TProfileUse {
    None,       // does not open the profile (or opens another one itself)
    HandOver,   // runs in the holder, on its open profile
    Exclusive,  // cannot run beside the holder
};

TProfileUse ProfileUseOf(const TCliCommand& command);

// When another program holds the profile the command works on, the command goes to it
// (TProfileUse::HandOver) or is refused with the holder's name (TProfileUse::Exclusive); the
// exit status is then returned and everything the holder printed has been printed. Nothing
// when the profile is free and the command is to run here.
std::optional<int> HandOverToHolder(const TCliCommand& command, const TCliGlobalOptions& options,
                                    const TCliArgs& globalArgs, const TCliArgs& commandArgs,
                                    FILE* out, FILE* err);

// The holder's side for kurinos-cli and the desktop program: serves the commands that other
// kurinos-cli processes hand over, on the open profile, in the event loop of its thread. A
// command saves what it changed as it would on its own, and the queue tells its listeners.
class TCliCommandHost {
public:
    TCliCommandHost(TProfileContext& context, TCliRegistry registry);
    ~TCliCommandHost();
    TCliCommandHost(const TCliCommandHost&) = delete;
    TCliCommandHost& operator=(const TCliCommandHost&) = delete;

    // False with the reason when the socket could not be opened; the profile stays open
    // either way, only without taking commands.
    bool Listen(QString* error);

private:
    TProfileContext& m_context;
    TCliRegistry m_registry;
    std::unique_ptr<TProfileCommandServer> m_server;
};

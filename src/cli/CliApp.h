#pragma once

#include <cstdio>

#include <QStringList>

#include "cli/CliCommand.h"

class TProfileContext;

// main() of kurinos-cli: real standard output, error and input.
int RunCli(int argc, char** argv);

// One run of the program in this process, for tests: `args` without the program name. Text and
// bytes go to `out` and `err` exactly as they would to the standard streams; `in` may be null
// (questions are then answered without asking). Creates a QCoreApplication when none exists.
int RunCliWith(const QStringList& args, FILE* out, FILE* err, FILE* in);
// The same with other commands than the program's own.
int RunCliWith(const TCliRegistry& registry, const QStringList& args, FILE* out, FILE* err,
               FILE* in);

// One command line run by the program that holds `profile` open, on that profile, for a
// kurinos-cli process that handed it over. Questions are never put: they are answered as
// --yes/--no say, else "Nie".
int RunHostedCli(const TCliRegistry& registry, const QStringList& args, TProfileContext& profile,
                 FILE* out, FILE* err);

// Every command of the program.
TCliRegistry BuiltinCommands();

#pragma once

class TProfileContext;

// Registers every part of the data core with the profile, in the program's load order:
// statistics, queue list columns, queue, reference data (prefixes, operators, gateway catalogue),
// contacts and groups, gateway accounts, and the sent archive.
void AddDataCoreSubsystems(TProfileContext& context);

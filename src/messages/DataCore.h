#pragma once

class TAccounts;
class TArchive;
class TContacts;
class TProfileContext;
class TQueue;
class TQueueColumns;
class TReferenceData;
class TStatistics;

// The parts of an open profile's data, as they were added to its context.
struct TDataCore {
    TStatistics& Statistics;
    TQueueColumns& QueueColumns;
    TQueue& Queue;
    TReferenceData& Reference;
    TContacts& Contacts;
    TAccounts& Accounts;
    TArchive& Archive;
};

// Registers every part of the data core with the profile, in the program's load order:
// statistics, queue list columns, queue, reference data (prefixes, operators, gateway catalogue),
// contacts and groups, gateway accounts, and the sent archive.
TDataCore AddDataCoreSubsystems(TProfileContext& context);

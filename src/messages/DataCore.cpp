/*
 * Creates each data subsystem, hands it to the profile context through AddSubsystem, and returns
 * references to all of them bundled in a TDataCore. The subsystems are added one after another in
 * a fixed sequence, and the accounts subsystem is given the reference data when it is constructed.
 */
#include "messages/DataCore.h"

#include <memory>

#include "messages/Archive.h"
#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "messages/QueueColumns.h"
#include "messages/Statistics.h"
#include "reference/Accounts.h"
#include "reference/ReferenceData.h"
#include "store/ProfileContext.h"

TDataCore AddDataCoreSubsystems(TProfileContext& context) {
    TStatistics& statistics = context.AddSubsystem(std::make_unique<TStatistics>());
    TQueueColumns& columns = context.AddSubsystem(std::make_unique<TQueueColumns>());
    TQueue& queue = context.AddSubsystem(std::make_unique<TQueue>());
    TReferenceData& reference = context.AddSubsystem(std::make_unique<TReferenceData>());
    TContacts& contacts = context.AddSubsystem(std::make_unique<TContacts>());
    // TAccounts takes the reference data in its constructor, so the reference data subsystem has
    // to be created and added on an earlier line.
    TAccounts& accounts = context.AddSubsystem(std::make_unique<TAccounts>(reference));
    TArchive& archive = context.AddSubsystem(std::make_unique<TArchive>());
    return {statistics, columns, queue, reference, contacts, accounts, archive};
}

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

void AddDataCoreSubsystems(TProfileContext& context) {
    context.AddSubsystem(std::make_unique<TStatistics>());
    context.AddSubsystem(std::make_unique<TQueueColumns>());
    context.AddSubsystem(std::make_unique<TQueue>());
    context.AddSubsystem(std::make_unique<TReferenceData>());
    context.AddSubsystem(std::make_unique<TContacts>());
    context.AddSubsystem(std::make_unique<TAccounts>());
    context.AddSubsystem(std::make_unique<TArchive>());
}

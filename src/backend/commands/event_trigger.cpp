/*
 * event_trigger.cpp
 *    Event triggers.
 *
 * PLACEHOLDER until event triggers exist: no event trigger can be created, so a login fires
 * none, and changing an event trigger's owner refuses.
 */
#include "norvex.h"

#include "commands/event_trigger.h"

void
EventTriggerOnLogin(void)
{
}

void
AlterEventTriggerOwner_oid(Oid trigOid, Oid newOwnerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of an event trigger is not available yet"));
}

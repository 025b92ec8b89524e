/*
 * event_trigger.cpp
 *    Event triggers.
 *
 * PLACEHOLDER until event triggers exist: no event trigger can be created, so a login fires
 * none, and changing an event trigger's owner refuses.
 */
#include "norvex.h"

#include "commands/event_trigger.h"
#include "utils/syscache.h"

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

Oid
get_event_trigger_oid(const char *trigname, bool missing_ok)
{
    Oid result = GetSysCacheOid1(CACHE_EVENT_TRIGGER_BY_NAME, 1, CStringGetDatum(trigname));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("event trigger \"%s\" does not exist", trigname));
    return result;
}

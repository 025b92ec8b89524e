/*
 * subscriptioncmds.cpp
 *    Subscription commands.
 *
 * PLACEHOLDER until subscriptions exist: changing a subscription's owner refuses.
 */
#include "norvex.h"

#include "commands/subscriptioncmds.h"


void
AlterSubscriptionOwner_oid(Oid subid, Oid newOwnerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a subscription is not available yet"));
}

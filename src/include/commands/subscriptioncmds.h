/*
 * commands/subscriptioncmds.h
 *    Subscription commands.
 */
#ifndef COMMANDS_SUBSCRIPTIONCMDS_H
#define COMMANDS_SUBSCRIPTIONCMDS_H

/* Gives the subscription a new owner. */
void AlterSubscriptionOwner_oid(Oid subid, Oid newOwnerId);

#endif /* COMMANDS_SUBSCRIPTIONCMDS_H */

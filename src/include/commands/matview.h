/*
 * commands/matview.h
 *    Materialized views: the receiver that fills the new contents of a view being refreshed.
 *
 * PLACEHOLDER until its owner exists: the receiver's factory, which the destination factory
 * calls.
 */
#ifndef COMMANDS_MATVIEW_H
#define COMMANDS_MATVIEW_H

#include "tcop/dest.h"

DestReceiver *CreateTransientRelDestReceiver(Oid transient_relid);

#endif /* COMMANDS_MATVIEW_H */

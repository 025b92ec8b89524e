/*
 * commands/createas.h
 *    CREATE TABLE AS and SELECT INTO: the receiver that fills the new relation.
 *
 * PLACEHOLDER until its owner exists: the receiver's factory, which the destination factory
 * calls.
 */
#ifndef COMMANDS_CREATEAS_H
#define COMMANDS_CREATEAS_H

#include "tcop/dest.h"

struct IntoClause;

DestReceiver *CreateIntoRelDestReceiver(struct IntoClause *into);

#endif /* COMMANDS_CREATEAS_H */

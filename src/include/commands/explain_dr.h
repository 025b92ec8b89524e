/*
 * commands/explain_dr.h
 *    EXPLAIN: the receiver that serialises rows to measure their size.
 *
 * PLACEHOLDER until its owner exists: the receiver's factory, which the destination factory
 * calls.
 */
#ifndef COMMANDS_EXPLAIN_DR_H
#define COMMANDS_EXPLAIN_DR_H

#include "tcop/dest.h"

struct ExplainState;

DestReceiver *CreateExplainSerializeDestReceiver(struct ExplainState *es);

#endif /* COMMANDS_EXPLAIN_DR_H */

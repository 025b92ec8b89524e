/*
 * commands/copy.h
 *    COPY TO: the receiver that writes rows out.
 *
 * PLACEHOLDER until its owner exists: the receiver's factory, which the destination factory
 * calls.
 */
#ifndef COMMANDS_COPY_H
#define COMMANDS_COPY_H

#include "tcop/dest.h"

DestReceiver *CreateCopyDestReceiver(void);

#endif /* COMMANDS_COPY_H */

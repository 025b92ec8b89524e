/*
 * executor/spi.h
 *    The server programming interface.
 *
 * PLACEHOLDER until the server programming interface exists: the operations of its row
 * receiver, which the destination factory refers to.
 */
#ifndef EXECUTOR_SPI_H
#define EXECUTOR_SPI_H

#include "tcop/dest.h"

bool spi_printtup(struct TupleTableSlot *slot, DestReceiver *self);
void spi_dest_startup(DestReceiver *self, int operation, struct TupleDescData *typeinfo);

/* Closes the server programming interface connections the transaction left open. */
void AtEOXact_SPI(bool isCommit);
/* The same for the connections a subtransaction opened. */
void AtEOSubXact_SPI(bool isCommit, uint32 mySubid);

/* Whether a non-atomic procedure call (one that may commit) is running. */
bool SPI_inside_nonatomic_context(void);

#endif /* EXECUTOR_SPI_H */

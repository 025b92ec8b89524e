/*
 * spi.cpp
 *    The server programming interface.
 *
 * PLACEHOLDER until the server programming interface exists: no statement runs through it,
 * so its row receiver can take no rows yet.
 * PLACEHOLDER for what the transaction manager calls: no procedure runs through the interface
 * yet.
 */
#include "norvex.h"

#include "executor/spi.h"

bool
spi_printtup(struct TupleTableSlot *slot, DestReceiver *self)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the server programming interface is not available in this build yet"));
    return false;
}

void
spi_dest_startup(DestReceiver *self, int operation, struct TupleDescData *typeinfo)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the server programming interface is not available in this build yet"));
}

void
AtEOXact_SPI(bool isCommit)
{
}

void
AtEOSubXact_SPI(bool isCommit, uint32 mySubid)
{
}

bool
SPI_inside_nonatomic_context(void)
{
    return false;
}

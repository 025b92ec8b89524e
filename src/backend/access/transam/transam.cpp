/*
 * transam.cpp
 *    Transaction identifiers and the commit log's answers about them.
 *
 * PLACEHOLDER until the transaction subsystem exists: only the wraparound-aware order of
 * identifiers, which needs no commit log.
 */
#include "norvex.h"

#include "access/transam.h"

bool
TransactionIdPrecedes(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 < id2;

    /* The signed difference decides within half the space in either direction. */
    int32 diff = (int32) (id1 - id2);
    return diff < 0;
}

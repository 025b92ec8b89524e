/*
 * utils/combocid.h
 *    Combo command ids: one stored command-id field standing for the pair (cmin, cmax) of a
 *    row version that its own transaction both created and deleted.
 *
 * PLACEHOLDER until combo command ids exist (see combocid.cpp).
 */
#ifndef UTILS_COMBOCID_H
#define UTILS_COMBOCID_H

#include "access/htup.h"

/* The command that created the version, and the one that deleted it. */
CommandId HeapTupleHeaderGetCmin(const HeapTupleHeaderData *header);
CommandId HeapTupleHeaderGetCmax(const HeapTupleHeaderData *header);

#endif /* UTILS_COMBOCID_H */

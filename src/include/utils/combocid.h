/*
 * utils/combocid.h
 *    Combo command ids: one row-header field standing for the inserting and the deleting
 *    command of a row that its own transaction deleted or updated.
 */
#ifndef UTILS_COMBOCID_H
#define UTILS_COMBOCID_H

#include "access/htup.h"

/* The inserting and deleting command of a row; through the combo table when flagged. */
CommandId HeapTupleHeaderGetCmin(const HeapTupleHeaderData *tup);
CommandId HeapTupleHeaderGetCmax(const HeapTupleHeaderData *tup);
/*
 * Before the current command marks the row deleted or updated: what to store in the
 * command-id field (*cmax) and whether it is a combo id (*iscombo).
 */
void HeapTupleHeaderAdjustCmax(const HeapTupleHeaderData *tup, CommandId *cmax, bool *iscombo);

/* Forgets the table at transaction end. */
void AtEOXact_ComboCid(void);

/* The table handed to parallel workers. */
Size EstimateComboCIDStateSpace(void);
void SerializeComboCIDState(Size maxsize, char *start_address);
void RestoreComboCIDState(char *comboCIDstate);

#endif /* UTILS_COMBOCID_H */

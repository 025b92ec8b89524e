/*
 * access/rewriteheap.h
 *    Rewriting a table into new storage, and the mapping files it leaves for logical decoding.
 *
 * PLACEHOLDER until table rewrites exist: only the checkpoint's call.
 */
#ifndef ACCESS_REWRITEHEAP_H
#define ACCESS_REWRITEHEAP_H

/* At a checkpoint: makes mapping files durable and removes those no slot needs. */
void CheckPointLogicalRewriteHeap(void);

#endif /* ACCESS_REWRITEHEAP_H */

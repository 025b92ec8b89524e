/*
 * storage/indexfsm.h
 *    The free-space map of an index: which of its pages are free for reuse.
 */
#ifndef STORAGE_INDEXFSM_H
#define STORAGE_INDEXFSM_H

#include "storage/block.h"
#include "utils/rel.h"

/* A page the map records as free (and no longer records), or InvalidBlockNumber. */
BlockNumber GetFreeIndexPage(Relation relation);

#endif /* STORAGE_INDEXFSM_H */

/*
 * pruneheap.cpp
 *    Pruning of heap pages: removing dead versions and collapsing update chains.
 *
 * PLACEHOLDER until page pruning exists: no version can be deleted or updated yet, so a page
 * never holds anything to prune and pruning on access returns at once.
 */
#include "norvex.h"

#include "access/heapam.h"

void
heap_page_prune_opt(Relation relation, Buffer buffer)
{
}

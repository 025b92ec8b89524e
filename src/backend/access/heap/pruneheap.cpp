/*
 * pruneheap.cpp
 *    Pruning of heap pages: removing dead versions and collapsing update chains.
 *
 * PLACEHOLDER until page pruning exists: dead versions and finished update chains stay on
 * their pages (taking room that updates could reuse), and pruning on access returns at once.
 */
#include "norvex.h"

#include "access/heapam.h"

void
heap_page_prune_opt(Relation relation, Buffer buffer)
{
}

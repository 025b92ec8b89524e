/*
 * rewriteheap.cpp
 *    Rewriting a table into new storage.
 *
 * PLACEHOLDER until table rewrites exist: no mapping file is ever written, so a checkpoint
 * has none to make durable or remove.
 */
#include "norvex.h"

#include "access/rewriteheap.h"

void
CheckPointLogicalRewriteHeap(void)
{
}

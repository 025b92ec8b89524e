/*
 * tuplesort.cpp
 *    The tuple sorter.
 */
#include "norvex.h"

#include "utils/tuplesort.h"

/* Stand-in until the tuple sorter is built. */
int
tuplesort_merge_order(int64 allowedMem)
{
    /* Each input tape needs a buffer and its share of merge memory: 272 kB per tape. */
    int64 order = allowedMem / 278528;
    if (order < 6)
        return 6;
    if (order > 500)
        return 500;
    return (int) order;
}

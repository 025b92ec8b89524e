/*
 * executor/nodeMemoize.h
 *    The Memoize node, which caches the rows of a parameterized inner side per key.
 */
#ifndef EXECUTOR_NODEMEMOIZE_H
#define EXECUTOR_NODEMEMOIZE_H

/* The bookkeeping bytes of one cache entry holding that many rows. */
double ExecEstimateCacheEntryOverheadBytes(double ntuples);

#endif /* EXECUTOR_NODEMEMOIZE_H */

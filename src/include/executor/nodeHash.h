/*
 * executor/nodeHash.h
 *    The hash node that builds the inner side of a hash join.
 */
#ifndef EXECUTOR_NODEHASH_H
#define EXECUTOR_NODEHASH_H

/* The bytes one hash table may use: work_mem times hash_mem_multiplier. */
size_t get_hash_memory_limit(void);

#endif /* EXECUTOR_NODEHASH_H */

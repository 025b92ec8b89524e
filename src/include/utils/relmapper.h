/*
 * utils/relmapper.h
 *    The relation map: the file numbers of the mapped catalogs.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef UTILS_RELMAPPER_H
#define UTILS_RELMAPPER_H

/* Makes this command's map changes visible to the next one. */
void AtCCI_RelationMap(void);

/* Writes (commit) or forgets (abort) the transaction's map changes. */
void AtEOXact_RelationMap(bool isCommit, bool isParallelWorker);

#endif /* UTILS_RELMAPPER_H */

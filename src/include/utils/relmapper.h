/*
 * utils/relmapper.h
 *    The relation map: file numbers of the catalogs whose qz_class rows cannot say them.
 *
 * PLACEHOLDER until the relation map exists: only its checkpoint call.
 */
#ifndef UTILS_RELMAPPER_H
#define UTILS_RELMAPPER_H

/* At a checkpoint: makes the map files durable. */
void CheckPointRelationMap(void);

#endif /* UTILS_RELMAPPER_H */

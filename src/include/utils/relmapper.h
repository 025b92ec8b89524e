/*
 * utils/relmapper.h
 *    The relation map: file numbers of the catalogs whose catalog rows cannot say where their
 *    files are.
 *
 * PLACEHOLDER until the relation map exists: only the invalidation entry point.
 */
#ifndef UTILS_RELMAPPER_H
#define UTILS_RELMAPPER_H

/* Reloads the shared map or this database's map from its file. */
void RelationMapInvalidate(bool shared);

#endif /* UTILS_RELMAPPER_H */

/*
 * utils/spccache.h
 *    Per-tablespace settings, cached.
 */
#ifndef UTILS_SPCCACHE_H
#define UTILS_SPCCACHE_H

/* The I/O concurrency that reads in the tablespace use, ordinary and for maintenance work. */
int get_tablespace_io_concurrency(Oid spcid);
int get_tablespace_maintenance_io_concurrency(Oid spcid);

#endif /* UTILS_SPCCACHE_H */

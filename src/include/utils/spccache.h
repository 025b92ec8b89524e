/*
 * utils/spccache.h
 *    Per-tablespace settings, cached.
 */
#ifndef UTILS_SPCCACHE_H
#define UTILS_SPCCACHE_H

/* The I/O concurrency that reads in the tablespace use, ordinary and for maintenance work. */
int get_tablespace_io_concurrency(Oid spcid);
int get_tablespace_maintenance_io_concurrency(Oid spcid);

/* The random and sequential page costs of the tablespace (0: the database's default). */
void get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost,
                               double *spc_seq_page_cost);

#endif /* UTILS_SPCCACHE_H */

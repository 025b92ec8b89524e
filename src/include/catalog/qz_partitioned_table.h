/*
 * catalog/qz_partitioned_table.h
 *    Partition keys: one row per partitioned table.
 *
 * The fixed-width columns up to the default partition are read through the struct; the
 * vectors and the key expressions through the catalog's descriptor.
 */
#ifndef CATALOG_QZ_PARTITIONED_TABLE_H
#define CATALOG_QZ_PARTITIONED_TABLE_H

#define PartitionedRelationId ((Oid) 3350)

typedef struct FormData_qz_partitioned_table
{
    Oid partrelid;   /* the partitioned table */
    char partstrat;  /* strategy: 'h' hash, 'l' list, 'r' range */
    int16 partnatts; /* number of key columns */
    Oid partdefid;   /* default partition, or 0 */
} FormData_qz_partitioned_table;

typedef FormData_qz_partitioned_table *Form_qz_partitioned_table;

#define Anum_qz_partitioned_table_partrelid 1
#define Anum_qz_partitioned_table_partstrat 2
#define Anum_qz_partitioned_table_partnatts 3
#define Anum_qz_partitioned_table_partdefid 4
#define Anum_qz_partitioned_table_partattrs 5
#define Anum_qz_partitioned_table_partclass 6
#define Anum_qz_partitioned_table_partcollation 7
#define Anum_qz_partitioned_table_partexprs 8
#define Natts_qz_partitioned_table 8

#endif /* CATALOG_QZ_PARTITIONED_TABLE_H */

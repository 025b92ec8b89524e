/*
 * catalog/qz_class.h
 *    Relations: the row of a table, index, view, sequence or other relation.
 *
 * PLACEHOLDER until the system catalog exists: the fixed-width part of a relation's row,
 * and the boundary below which objects were created at bootstrap.
 */
#ifndef CATALOG_QZ_CLASS_H
#define CATALOG_QZ_CLASS_H

#include "access/transam.h"

/* The relation catalog. */
#define RelationRelationId ((Oid) 1259)

/* The fixed-width columns of a relation's row, in column order. */
typedef struct FormData_qz_class
{
    Oid oid;
    NameData relname;
    Oid relnamespace;
    Oid reltype;
    Oid reloftype;
    Oid relowner;
    Oid relam;
    Oid relfilenode;
    Oid reltablespace;
    int32 relpages;
    float4 reltuples;
    int32 relallvisible;
    int32 relallfrozen;
    Oid reltoastrelid;
    bool relhasindex;
    bool relisshared;
    char relpersistence;
    char relkind;
    int16 relnatts;
    int16 relchecks;
    bool relhasrules;
    bool relhastriggers;
    bool relhassubclass;
    bool relrowsecurity;      /* row-level security enabled */
    bool relforcerowsecurity; /* ... and applied to the owner too */
    bool relispopulated;
    char relreplident;
    bool relispartition;
    Oid relrewrite;
    TransactionId relfrozenxid;
    MultiXactId relminmxid;
} FormData_qz_class;

typedef FormData_qz_class *Form_qz_class;

/* Relation kinds (relkind). */
#define RELKIND_RELATION 'r'          /* ordinary table */
#define RELKIND_INDEX 'i'             /* secondary index */
#define RELKIND_SEQUENCE 'S'          /* sequence object */
#define RELKIND_TOASTVALUE 't'        /* out-of-line value storage */
#define RELKIND_VIEW 'v'              /* view */
#define RELKIND_MATVIEW 'm'           /* materialized view */
#define RELKIND_COMPOSITE_TYPE 'c'    /* composite type */
#define RELKIND_FOREIGN_TABLE 'f'     /* foreign table */
#define RELKIND_PARTITIONED_TABLE 'p' /* partitioned table */
#define RELKIND_PARTITIONED_INDEX 'I' /* partitioned index */

/* Whether relations of the kind have storage files of their own. */
#define RELKIND_HAS_STORAGE(relkind)                                             \
    ((relkind) == RELKIND_RELATION || (relkind) == RELKIND_INDEX ||              \
     (relkind) == RELKIND_SEQUENCE || (relkind) == RELKIND_TOASTVALUE ||         \
     (relkind) == RELKIND_MATVIEW)

/* Whether relations of the kind store rows through a table access method. */
#define RELKIND_HAS_TABLE_AM(relkind) \
    ((relkind) == RELKIND_RELATION || (relkind) == RELKIND_TOASTVALUE || \
     (relkind) == RELKIND_MATVIEW)

/* Persistence (relpersistence). */
#define RELPERSISTENCE_PERMANENT 'p'
#define RELPERSISTENCE_UNLOGGED 'u'
#define RELPERSISTENCE_TEMP 't'

/*
 * Adds to the error being built the detail naming the relation kind that does not support
 * the operation; returns 0, like the other detail routines.
 */
int errdetail_relkind_not_supported(char relkind);

#endif /* CATALOG_QZ_CLASS_H */

/*
 * catalog/heap.h
 *    Creating and removing relations with their catalog rows, and checking the columns of
 *    new relations.
 */
#ifndef CATALOG_HEAP_H
#define CATALOG_HEAP_H

#include "access/tupdesc.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "nodes/expr_nodes.h"

struct RelationData;

/* Flags of CheckAttributeType. */
#define CHKATYPE_ANYARRAY 0x01       /* allow anyarray */
#define CHKATYPE_ANYRECORD 0x02      /* allow record and record[] */
#define CHKATYPE_IS_PARTKEY 0x04     /* the column is a partition-key column */
#define CHKATYPE_IS_VIRTUAL 0x08     /* the column is a virtual generated column */

/* Columns a relation may have. */
#define MaxHeapAttributeNumber 1600

/* Optional per-column data of InsertQzAttributeTuples: statistics target and options. */
typedef struct FormExtraData_qz_attribute
{
    Datum attstattarget;
    bool attstattarget_null;
    Datum attoptions;
    bool attoptions_null;
} FormExtraData_qz_attribute;

/*
 * A catalog-less relation-cache entry for a new relation, with its storage when asked;
 * relid must be valid, a relfilenumber of 0 means the relation identifier.
 */
struct RelationData *heap_create(const char *relname, Oid relnamespace, Oid reltablespace,
                                 Oid relid, RelFileNumber relfilenumber, Oid accessmtd,
                                 TupleDesc tupDesc, char relkind, char relpersistence,
                                 bool shared_relation, bool mapped_relation,
                                 bool allow_system_table_mods, TransactionId *relfrozenxid,
                                 MultiXactId *relminmxid, bool create_storage);

/*
 * A new relation with its qz_class and qz_attribute rows and its row types; returns its
 * identifier, locked AccessExclusiveLock until the end of the transaction.
 */
Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                             Oid reltypeid, Oid reloftypeid, Oid ownerid, Oid accessmtd,
                             TupleDesc tupdesc, struct List *cooked_constraints, char relkind,
                             char relpersistence, bool shared_relation, bool mapped_relation,
                             OnCommitKind oncommit, Datum reloptions, bool use_user_acl,
                             bool allow_system_table_mods, bool is_internal, Oid relrewrite,
                             ObjectAddress *typaddress);

void InsertQzClassTuple(struct RelationData *qz_class_desc, struct RelationData *new_rel_desc,
                        Oid new_rel_oid, Datum relacl, Datum reloptions);
/* Writes the column rows of the descriptor, at most 655 per multi-row insertion. */
void InsertQzAttributeTuples(struct RelationData *qz_attribute_rel, TupleDesc tupdesc,
                             Oid new_rel_oid, const FormExtraData_qz_attribute tupdesc_extra[],
                             CatalogIndexState indstate);

void CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind, int flags);
void CheckAttributeType(const char *attname, Oid atttypid, Oid attcollation,
                        struct List *containing_rowtypes, int flags);

/* The column record of a system column (-1 to -6), or by name (null when none). */
const FormData_qz_attribute *SystemAttributeDefinition(AttrNumber attno);
const FormData_qz_attribute *SystemAttributeByName(const char *attname);

void heap_drop_with_catalog(Oid relid);
void DeleteRelationTuple(Oid relid);
void DeleteAttributeTuples(Oid relid);
void DeleteSystemAttributeTuples(Oid relid);
/* Marks a column dropped; rows written before stay readable. */
void RemoveAttributeById(Oid relid, AttrNumber attnum);

/* Planner statistics rows: removes a relation's (one column's, or all for 0); copies them. */
void RemoveStatistics(Oid relid, AttrNumber attnum);
void CopyStatistics(Oid fromrelid, Oid torelid);

/*
 * Empties relations at once, outside the transaction's control (ON COMMIT DELETE ROWS), with
 * their indexes and TOAST tables; refuses when a table outside the set references one.
 */
void heap_truncate(struct List *relids);
void heap_truncate_one_rel(struct RelationData *rel);
void heap_truncate_check_FKs(struct List *relations, bool tempTables);
/* The tables whose foreign keys reference any of the given ones, ascending, not the inputs. */
struct List *heap_truncate_find_FKs(struct List *relationIds);

#endif /* CATALOG_HEAP_H */

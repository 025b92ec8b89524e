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

/*
 * A default, CHECK or not-null constraint as stored (or about to be stored): handed back to
 * the table commands and accepted by heap_create_with_catalog. contype is CONSTR_NOTNULL,
 * CONSTR_DEFAULT or CONSTR_CHECK of the parse tree's constraint kinds.
 */
typedef struct PreparedConstraint
{
    int contype;
    Oid conoid;          /* the qz_constraint row, or the qz_attrdef row of a default */
    char *name;          /* none for defaults */
    AttrNumber attnum;   /* 0 for CHECK */
    struct Node *expr;   /* none for not-null */
    bool is_enforced;
    bool skip_validation;
    bool is_local;
    int16 inhcount;
    bool is_no_inherit;
} PreparedConstraint;

/* A column default (or generation expression) as a raw parse tree. */
typedef struct ColumnDefaultSpec
{
    AttrNumber attnum;
    struct Node *raw_default;
    char generated; /* 0 plain default, 's' stored, 'v' virtual */
} ColumnDefaultSpec;

struct ParseState;
struct Bitmapset;

/*
 * Stores the defaults and CHECK and not-null constraints given as parse trees (constraint
 * nodes with a raw expression or the node text of a cooked one); returns what it stored as
 * PreparedConstraint records, merged constraints left out.
 */
struct List *AddRelationNewConstraints(struct RelationData *rel, struct List *newColDefaults,
                                       struct List *newConstraints, bool allow_merge,
                                       bool is_local, bool is_internal,
                                       const char *queryString);
/*
 * Stores the not-null constraints of a new table: the given constraint nodes merged per
 * column, then the inherited ones (PreparedConstraint) that no node covers; returns the
 * column numbers that got one.
 */
struct List *AddRelationNotNullConstraints(struct RelationData *rel, struct List *constraints,
                                           struct List *old_notnulls,
                                           struct List *existing_constraints);
void StoreConstraints(struct RelationData *rel, struct List *cooked_constraints,
                      bool is_internal);
Oid StoreRelCheck(struct RelationData *rel, const char *ccname, struct Node *expr,
                  bool is_enforced, bool is_validated, bool is_local, int16 inhcount,
                  bool is_no_inherit, bool is_internal);
Oid StoreNotNullConstraint(struct RelationData *rel, const char *nnname, AttrNumber attnum,
                           bool is_validated, bool is_local, int16 inhcount, bool is_no_inherit);
void SetRelationNumChecks(struct RelationData *rel, int numchecks);

struct Node *cookDefault(struct ParseState *pstate, struct Node *raw_default, Oid atttypid,
                         int32 atttypmod, const char *attname, char attgenerated);
struct Node *cookConstraint(struct ParseState *pstate, struct Node *raw_constraint,
                            const char *relname);

/*
 * Stores the value that rows written before the column existed read for it (a one-element
 * array of the column's type) and marks the column as having one.
 */
void StoreAttrMissingVal(struct RelationData *rel, AttrNumber attnum, Datum missingval);
/* Clears the missing values of every column (after a rewrite stored them in every row). */
void RelationClearMissing(struct RelationData *rel);

/* Partition keys and bounds. */
void StorePartitionKey(struct RelationData *rel, char strategy, int16 partnatts,
                       const AttrNumber *partattrs, struct List *partexprs, const Oid *partopclass,
                       const Oid *partcollation);
void RemovePartitionKeyByRelId(Oid relid);
void StorePartitionBound(struct RelationData *rel, struct RelationData *parent,
                         struct PartitionBoundSpec *bound);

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

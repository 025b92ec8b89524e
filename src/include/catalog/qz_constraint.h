/*
 * catalog/qz_constraint.h
 *    Constraints: check, not-null, primary-key, unique, exclusion and foreign-key rows.
 *
 * The fixed-width columns of a row are read through the struct, the arrays and the check
 * expression through the catalog's descriptor. Row builders and lookups are in
 * qz_constraint.cpp.
 */
#ifndef CATALOG_QZ_CONSTRAINT_H
#define CATALOG_QZ_CONSTRAINT_H

#include "access/attnum.h"

/* The constraint catalog. */
#define ConstraintRelationId ((Oid) 2606)

/* The leading fixed-width columns of a constraint's row, in column order. */
typedef struct FormData_qz_constraint
{
    Oid oid;
    NameData conname;
    Oid connamespace;
    char contype;
    bool condeferrable;
    bool condeferred;
    bool conenforced;
    bool convalidated;
    Oid conrelid;    /* table, or 0 for a domain constraint */
    Oid contypid;    /* domain, or 0 for a table constraint */
    Oid conindid;    /* supporting index, or 0 */
    Oid conparentid; /* parent constraint of a partition's constraint, or 0 */
    Oid confrelid;   /* referenced table of a foreign key, or 0 */
    char confupdtype;
    char confdeltype;
    char confmatchtype;
    bool conislocal;   /* defined locally, not only inherited */
    int16 coninhcount; /* number of inheritance parents it comes from */
    bool connoinherit;
    bool conperiod; /* the last fixed-width column */
} FormData_qz_constraint;

typedef FormData_qz_constraint *Form_qz_constraint;

#define CONSTRAINT_CHECK 'c'
#define CONSTRAINT_FOREIGN 'f'
#define CONSTRAINT_NOTNULL 'n'
#define CONSTRAINT_PRIMARY 'p'
#define CONSTRAINT_UNIQUE 'u'
#define CONSTRAINT_EXCLUSION 'x'

#define Anum_qz_constraint_oid 1
#define Anum_qz_constraint_conname 2
#define Anum_qz_constraint_connamespace 3
#define Anum_qz_constraint_contype 4
#define Anum_qz_constraint_conrelid 9
#define Anum_qz_constraint_contypid 10
#define Anum_qz_constraint_conparentid 12
#define Anum_qz_constraint_conislocal 17
#define Anum_qz_constraint_coninhcount 18
#define Anum_qz_constraint_connoinherit 19
#define Anum_qz_constraint_conkey 21
#define Anum_qz_constraint_confkey 22
#define Anum_qz_constraint_conpfeqop 23
#define Anum_qz_constraint_conppeqop 24
#define Anum_qz_constraint_conffeqop 25
#define Anum_qz_constraint_confdelsetcols 26
#define Anum_qz_constraint_conexclop 27
#define Anum_qz_constraint_conbin 28
#define Natts_qz_constraint 28

/* Its OID index, the non-unique index on (name, namespace) and the unique one on (table,
 * domain, name). */
#define ConstraintOidIndexId ((Oid) 2667)
#define ConstraintNameNspIndexId ((Oid) 2664)
#define ConstraintRelidTypidNameIndexId ((Oid) 2665)

/* Foreign-key actions and match types. */
#define FKCONSTR_ACTION_NOACTION 'a'
#define FKCONSTR_MATCH_SIMPLE 's'

/* The most columns a foreign key may have. */
#define INDEX_MAX_KEYS_FK 32

/* Whose constraint a name is checked against. */
typedef enum ConstraintCategory
{
    CONSTRAINT_RELATION = 0,
    CONSTRAINT_DOMAIN = 1,
} ConstraintCategory;

struct Node;
struct List;
struct Bitmapset;
struct HeapTupleData;
struct RelationData;

/*
 * Writes one constraint row with its dependencies; returns its identifier. Column arrays are
 * column numbers, operator arrays operator identifiers; checkExpr is used for dependencies,
 * conBin (its node text) is stored.
 */
Oid CreateConstraintEntry(const char *constraintName, Oid constraintNamespace,
                          char constraintType, bool isDeferrable, bool isDeferred,
                          bool isEnforced, bool isValidated, Oid parentConstrId, Oid relId,
                          const int16 *constraintKey, int constraintNKeys,
                          int constraintNTotalKeys, Oid domainId, Oid indexRelId,
                          Oid foreignRelId, const int16 *foreignKey, const Oid *pfEqOp,
                          const Oid *ppEqOp, const Oid *ffEqOp, int foreignNKeys,
                          char foreignUpdateType, char foreignDeleteType,
                          const int16 *fkDeleteSetCols, int numFkDeleteSetCols,
                          char foreignMatchType, const Oid *exclOp, struct Node *conExpr,
                          const char *conBin, bool conIsLocal, int16 conInhCount,
                          bool conNoInherit, bool conPeriod, bool is_internal);

bool ConstraintNameIsUsed(ConstraintCategory conCat, Oid objId, const char *conname);
bool ConstraintNameExists(const char *conname, Oid namespaceid);
/* A free name built from the parts and the label; names in others count as taken. */
char *ChooseConstraintName(const char *name1, const char *name2, const char *label,
                           Oid namespaceid, struct List *others);

void RemoveConstraintById(Oid conId);
void RenameConstraintById(Oid conId, const char *newname);
void ConstraintSetParentConstraint(Oid childConstrId, Oid parentConstrId, Oid childTableId);
/*
 * Moves the constraints of the table (or domain, isType) from the old schema to the new one;
 * those already in objsMoved are skipped, the others are added to it.
 */
void AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType,
                               struct ObjectAddressList *objsMoved);

/* Not-null constraints: one column each. */
AttrNumber extractNotNullColumn(struct HeapTupleData *constrTup);
struct HeapTupleData *findNotNullConstraintAttnum(Oid relid, AttrNumber attnum);
struct HeapTupleData *findNotNullConstraint(Oid relid, const char *colname);
struct HeapTupleData *findDomainNotNullConstraint(Oid typid);
bool AdjustNotNullInheritance(Oid relid, AttrNumber attnum, const char *new_conname,
                              bool is_local, bool is_no_inherit, bool is_notvalid);
struct List *RelationGetNotNullConstraints(Oid relid, bool cooked, bool include_noinh);

Oid get_relation_constraint_oid(Oid relid, const char *conname, bool missing_ok);
Oid get_domain_constraint_oid(Oid typid, const char *conname, bool missing_ok);
struct Bitmapset *get_relation_constraint_attnos(Oid relid, const char *conname,
                                                 bool missing_ok, Oid *constraintOid);
struct Bitmapset *get_primary_key_attnos(Oid relid, bool deferrableOk, Oid *constraintOid);
Oid get_relation_idx_constraint_oid(Oid relationId, Oid indexId);
/*
 * Whether the grouping columns (plain references of range entry varno at varlevelsup)
 * include the table's non-deferrable primary key; if so its OID is added to constraintDeps.
 */
bool check_functional_grouping(Oid relid, Index varno, Index varlevelsup,
                               struct List *grouping_columns_list,
                               struct List **constraintDeps);

/* The foreign-key arrays of a row; the caller's arrays hold INDEX_MAX_KEYS_FK entries. */
void DeconstructFkConstraintRow(struct HeapTupleData *tuple, int *numfks, int16 *conkey,
                                int16 *confkey, Oid *pf_eq_oprs, Oid *pp_eq_oprs,
                                Oid *ff_eq_oprs, int *num_fk_del_set_cols,
                                int16 *fk_del_set_cols);

/*
 * The operators a PERIOD foreign key needs for the operator class of its last column (a
 * range or multirange class): contained-by for the class's type, contained-by with an
 * anymultirange right side, and the intersection of the two kinds.
 */
void FindFKPeriodOpers(Oid opclass, Oid *containedbyoperoid, Oid *aggedcontainedbyoperoid,
                       Oid *intersectoperoid);

#endif /* CATALOG_QZ_CONSTRAINT_H */

/*
 * utils/typcache.h
 *    The type cache: what the executor, planner and type code keep asking about a data type
 *    (its row data, default operator families, equality, ordering and hashing support, row
 *    descriptor, range, domain and enum details), computed once per part and kept until an
 *    invalidation marks it stale; and the registry of anonymous record types.
 *
 * Entries are never removed: a TypeCacheRecord stays at one address for the life of the
 * process, so callers may keep the pointer and look again when they need fresh data.
 */
#ifndef UTILS_TYPCACHE_H
#define UTILS_TYPCACHE_H

#include "access/tupdesc.h"
#include "fmgr.h"
#include "nodes/nodes.h"

struct List;
struct Bitmapset;
struct Expr;
struct CompiledExpr;
struct dsa_area;
typedef struct dsm_segment dsm_segment;

/* The sort data of an enum type; private to the cache. */
typedef struct EnumOrderTable EnumOrderTable;
typedef struct DomainConstraintSet DomainConstraintSet;

typedef struct TypeCacheRecord
{
    Oid type_oid;         /* key */
    uint32 type_oid_hash; /* the type catalog cache's hash of type_oid */

    /* Copied from the type row. */
    int16 typlen;
    bool typbyval;
    char typalign;
    char typstorage;
    char typtype;
    Oid typrelid;
    Oid typsubscript;
    Oid typelem;
    Oid typarray;
    Oid typcollation;

    /* Default operator classes; invalid when the type has none. */
    Oid btree_family;
    Oid btree_input_type;
    Oid hash_family;
    Oid hash_input_type;

    /* Operators and support functions; invalid when the type has none. */
    Oid eq_operator;
    Oid lt_operator;
    Oid gt_operator;
    Oid cmp_function;
    Oid hash_function;
    Oid hash_extended_function;

    /* Ready-to-call records; function_id is invalid while not filled. */
    FunctionLookup eq_call;
    FunctionLookup cmp_call;
    FunctionLookup hash_call;
    FunctionLookup hash_extended_call;

    /* A composite type's descriptor (the cache holds one count) and its identifier. */
    TupleDesc row_desc;
    uint64 row_desc_id;

    /* Range details; range_element non-null means they are loaded. */
    struct TypeCacheRecord *range_element;
    Oid range_family;
    Oid range_collation;
    FunctionLookup range_cmp_call;
    FunctionLookup range_canonical_call;
    FunctionLookup range_subdiff_call;

    struct TypeCacheRecord *multirange_range;

    /* Domain details. */
    Oid domain_base_type;
    int32 domain_base_typmod;
    DomainConstraintSet *domain_constraints;

    int32 status;
    EnumOrderTable *enum_order;
    struct TypeCacheRecord *next_domain; /* the process's list of domain entries */
} TypeCacheRecord;

/* Request flags of lookup_type_cache. */
#define TCR_EQ_OPERATOR 0x1
#define TCR_LT_OPERATOR 0x2
#define TCR_GT_OPERATOR 0x4
#define TCR_CMP_FUNCTION 0x8
#define TCR_HASH_FUNCTION 0x10
#define TCR_EQ_CALL 0x20
#define TCR_CMP_CALL 0x40
#define TCR_HASH_CALL 0x80
#define TCR_ROW_DESC 0x100
#define TCR_BTREE_FAMILY 0x200
#define TCR_HASH_FAMILY 0x400
#define TCR_RANGE_INFO 0x800
#define TCR_DOMAIN_BASE_INFO 0x1000
#define TCR_DOMAIN_CONSTRAINTS 0x2000
#define TCR_HASH_EXTENDED_FUNCTION 0x4000
#define TCR_HASH_EXTENDED_CALL 0x8000
#define TCR_MULTIRANGE_INFO 0x10000

/* Status bits of a TypeCacheRecord. */
#define TCS_HAVE_TYPE_ROW 0x1
#define TCS_BTREE_CLASS_DONE 0x2
#define TCS_HASH_CLASS_DONE 0x4
#define TCS_EQ_DONE 0x8
#define TCS_LT_DONE 0x10
#define TCS_GT_DONE 0x20
#define TCS_CMP_DONE 0x40
#define TCS_HASH_DONE 0x80
#define TCS_HASH_EXTENDED_DONE 0x100
#define TCS_ELEMENT_DONE 0x200
#define TCS_ELEM_EQUALITY 0x400
#define TCS_ELEM_COMPARE 0x800
#define TCS_ELEM_HASHING 0x1000
#define TCS_ELEM_EXTENDED_HASHING 0x2000
#define TCS_FIELDS_DONE 0x4000
#define TCS_FIELD_EQUALITY 0x8000
#define TCS_FIELD_COMPARE 0x10000
#define TCS_FIELD_HASHING 0x20000
#define TCS_FIELD_EXTENDED_HASHING 0x40000
#define TCS_DOMAIN_CONSTRAINTS_DONE 0x80000
#define TCS_DOMAIN_BASE_IS_COMPOSITE 0x100000

/* Every derived operator, function and container answer: what invalidations forget. */
#define TCS_OPERATOR_BITS \
    (~(TCS_HAVE_TYPE_ROW | TCS_DOMAIN_CONSTRAINTS_DONE | TCS_DOMAIN_BASE_IS_COMPOSITE))

typedef enum DomainConstraintKind
{
    DOM_CONSTRAINT_NOTNULL = 0,
    DOM_CONSTRAINT_CHECK = 1,
} DomainConstraintKind;

/* One constraint of a domain, as evaluated: NOT NULL or a planned check expression. */
typedef struct DomainConstraintItem
{
    NodeTag type; /* T_DomainConstraintEntry */
    DomainConstraintKind kind;
    char *name;                      /* "NOT NULL" for the not-null item */
    struct Expr *check_expr;         /* null for NOT NULL */
    struct CompiledExpr *check_exprstate; /* null in the cached set */
} DomainConstraintItem;

/* The shared, counted constraint list of one domain; the cache's own link counts once. */
struct DomainConstraintSet
{
    struct List *constraints; /* of DomainConstraintItem */
    MemoryContext context;    /* "Domain constraints": holds the set itself */
    int refcount;
};

/* A caller's handle on a domain's constraints, released when refctx is reset. */
typedef struct DomainConstraintRef
{
    struct List *constraints; /* what the caller evaluates */
    MemoryContext refctx;
    TypeCacheRecord *tcache;
    bool need_exprstate;
    DomainConstraintSet *dcc; /* the held set, or null */
    MemoryContextResetCallback callback;
} DomainConstraintRef;

/* The entry of the type, with what the flags ask for filled as far as the catalogs allow. */
TypeCacheRecord *lookup_type_cache(Oid type_oid, int flags);

/* Whether the type is a domain with at least one constraint. */
bool DomainHasConstraints(Oid type_oid);
void InitDomainConstraintRef(Oid type_oid, DomainConstraintRef *ref, MemoryContext refctx,
                             bool need_exprstate);
void UpdateDomainConstraintRef(DomainConstraintRef *ref);

/* -1, 0 or 1 by the enum's declared order of its two members. */
int compare_values_of_enum(TypeCacheRecord *entry, Oid first, Oid second);

/* Finish the bookkeeping of lookups an error interrupted. */
void AtEOXact_TypeCache(void);
void AtEOSubXact_TypeCache(void);

/* ---- Record types ---- */

/* Registers an anonymous record descriptor and writes its typmod into it. */
void assign_record_type_typmod(TupleDesc desc);
/* The identifier of the descriptor of a composite type or registered record typmod. */
uint64 assign_record_type_identifier(Oid type_id, int32 typmod);

/* The descriptor, pinned; ERROR when there is none (or null with no_error). */
TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod);
TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool no_error);
/* A private copy with defaults and constraints, not pinned. */
TupleDesc lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod);
/* As lookup_rowtype_tupdesc_noerror, also for a domain over a composite type. */
TupleDesc lookup_rowtype_tupdesc_domain(Oid type_id, int32 typmod, bool no_error);

/* A fresh descriptor identifier; shared by composite entries and record types. */
uint64 next_tupledesc_identifier(void);

/* The shared registry that parallel workers of one session use. */
typedef struct SharedRecordTypmodRegistry SharedRecordTypmodRegistry;
Size SharedRecordTypmodRegistryEstimate(void);
void SharedRecordTypmodRegistryInit(SharedRecordTypmodRegistry *registry, dsm_segment *segment,
                                    struct dsa_area *area);
void SharedRecordTypmodRegistryAttach(SharedRecordTypmodRegistry *registry);

#endif /* UTILS_TYPCACHE_H */

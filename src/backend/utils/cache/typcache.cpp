/*
 * typcache.cpp
 *    The type cache: per-process answers about data types, computed part by part on request
 *    and forgotten part by part by invalidations.
 *
 * Relies on the system caches for type, operator-class, range, enum and constraint rows, on
 * the default operator-class lookup, and on invalidation callbacks for type rows, operator
 * classes, constraints and relations.
 *
 * Invariants:
 *  - An entry never moves and is never freed; invalidation only clears status bits (and
 *    drops a composite type's descriptor), so callers may keep entry pointers.
 *  - The hash of an entry is the type catalog cache's hash of its OID, so a type-row
 *    invalidation visits exactly the matching chain.
 *  - A composite entry that holds its type row, any operator answer or a descriptor has an
 *    entry in the relation-to-row-type map under its relation (see map_entry_needed).
 *  - A lookup an error interrupts leaves its OID on the pending list; transaction end
 *    restores the map invariant for it.
 *
 * The record type registry (anonymous row types and their typmods) lives in
 * typcache_record.cpp.
 *
 * Domain check expressions are planned and compiled through the planner and executor entry
 * points (placeholders there until those subsystems exist).
 */
#include "norvex.h"

#include <stdlib.h>

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/relation.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_class.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_enum.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_range.h"
#include "catalog/qz_type.h"
#include "commands/defrem.h"
#include "nodes/bitmapset.h"
#include "nodes/qz_list.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/fmgroids.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/typcache.h"
#include "utils/varlena.h"
#include "executor/executor.h"
#include "optimizer/optimizer.h"

/* Access methods whose default classes give ordering and hashing. */
#define BTREE_AM_OID 403
#define HASH_AM_OID 405

/* Strategy numbers of the two methods. */
#define BTREE_LESS 1
#define BTREE_EQUAL 3
#define BTREE_GREATER 5
#define HASH_EQUAL 1

/* Generic container operators and support functions whose answer depends on their parts. */
#define ARRAY_EQ_OP 1070
#define ARRAY_LT_OP 1072
#define ARRAY_GT_OP 1073
#define RECORD_EQ_OP 2988
#define RECORD_LT_OP 2990
#define RECORD_GT_OP 2991

/* Constraints of a domain are found by this index of the constraint catalog. */
#define ConstraintTypidIndexId ((Oid) 2666)
#define Anum_qz_constraint_contypid 10
#define Anum_qz_constraint_conbin 28
#define Anum_qz_enum_enumtypid 2

/* Members of one enum further apart than this are not tried as one sorted run. */
#define ENUM_RUN_SPAN 8192

struct EnumMemberOrder
{
    Oid member;
    float4 sort_order;
};

struct EnumOrderTable
{
    Oid bitmap_base;           /* OID the known-sorted offsets count from */
    Bitmapset *sorted_values;  /* offsets whose OID order is their sort order */
    int num_values;
    EnumMemberOrder values[];  /* sorted by OID */
};

struct RelTypeMapEntry
{
    Oid relid; /* key */
    Oid composite_type;
};

static DynamicHashTable *type_cache_hash = nullptr;
static DynamicHashTable *rel_type_map = nullptr;
static TypeCacheRecord *first_domain = nullptr;

/* Lookups in progress; what an error leaves here is finished at transaction end. */
static Oid *pending_lookups = nullptr;
static int pending_count = 0;
static int pending_capacity = 0;

static void type_cache_relation_callback(Datum arg, Oid relid);
static void type_cache_type_callback(Datum arg, int cache_id, uint32 hash_value);
static void type_cache_opclass_callback(Datum arg, int cache_id, uint32 hash_value);
static void type_cache_constraint_callback(Datum arg, int cache_id, uint32 hash_value);
static void load_domaintype_info(TypeCacheRecord *entry);

/* ----------------------------------------------------------------
 * Set-up
 * ----------------------------------------------------------------
 */

static uint32
type_oid_hash(const void *key, Size key_size)
{
    return GetSysCacheHashValue1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(*(const Oid *) key));
}

static void
initialize_type_cache(void)
{
    CreateCacheMemoryContext();

    HashControl control = {};
    control.key_size = sizeof(Oid);
    control.entry_size = sizeof(TypeCacheRecord);
    control.hash = type_oid_hash;
    control.context = CacheMemoryContext;
    type_cache_hash = hash_create("Type information cache", 64, &control,
                                  HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);

    HashControl map_control = {};
    map_control.key_size = sizeof(Oid);
    map_control.entry_size = sizeof(RelTypeMapEntry);
    map_control.context = CacheMemoryContext;
    rel_type_map = hash_create("Map from relid to OID of cached composite type", 64,
                               &map_control, HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);

    CacheRegisterRelcacheCallback(type_cache_relation_callback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_TYPE_BY_OID, type_cache_type_callback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_OPCLASS_BY_OID, type_cache_opclass_callback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_CONSTRAINT_BY_OID, type_cache_constraint_callback,
                                  (Datum) 0);

    pending_capacity = 4;
    pending_lookups = (Oid *) MemoryContextAlloc(CacheMemoryContext,
                                                 pending_capacity * sizeof(Oid));
}

/* ----------------------------------------------------------------
 * The relation-to-row-type map
 * ----------------------------------------------------------------
 */

static bool
map_entry_needed(const TypeCacheRecord *entry)
{
    return entry->typtype == TYPTYPE_COMPOSITE &&
           ((entry->status & TCS_HAVE_TYPE_ROW) != 0 || (entry->status & TCS_OPERATOR_BITS) != 0 ||
            entry->row_desc != nullptr);
}

static void
insert_map_entry_if_needed(const TypeCacheRecord *entry)
{
    if (!map_entry_needed(entry) || !OidIsValid(entry->typrelid))
        return;
    bool found;
    RelTypeMapEntry *map = (RelTypeMapEntry *) hash_search(rel_type_map, &entry->typrelid,
                                                           HASHACT_ENTER, &found);
    map->composite_type = entry->type_oid;
}

static void
delete_map_entry_if_unneeded(const TypeCacheRecord *entry)
{
    if (entry->typtype != TYPTYPE_COMPOSITE || map_entry_needed(entry))
        return;
    hash_search(rel_type_map, &entry->typrelid, HASHACT_REMOVE, nullptr);
}

/* ----------------------------------------------------------------
 * Catalog reads
 * ----------------------------------------------------------------
 */

static void
copy_type_row(TypeCacheRecord *entry, Form_qz_type row)
{
    entry->typlen = row->typlen;
    entry->typbyval = row->typbyval;
    entry->typalign = row->typalign;
    entry->typstorage = row->typstorage;
    entry->typtype = row->typtype;
    entry->typrelid = row->typrelid;
    entry->typsubscript = row->typsubscript;
    entry->typelem = row->typelem;
    entry->typarray = row->typarray;
    entry->typcollation = row->typcollation;
}

/* The type row, which must exist and not be a shell; the caller releases it. */
static HeapTuple
defined_type_row(Oid type_oid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_oid));
    if (tuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type with OID %u does not exist", type_oid));
    Form_qz_type row = (Form_qz_type) GETSTRUCT(tuple);
    if (!row->typisdefined) {
        char *name = pstrdup(NameStr(row->typname));
        ReleaseSysCache(tuple);
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type \"%s\" is only a shell", name));
    }
    return tuple;
}

/* The operator at (family, left, right, strategy), or invalid. */
static Oid
family_member(Oid family, Oid left, Oid right, int16 strategy)
{
    if (!OidIsValid(family))
        return InvalidOid;
    return get_opfamily_member(family, left, right, strategy);
}

static Oid
family_proc(Oid family, Oid left, Oid right, int16 procnum)
{
    if (!OidIsValid(family))
        return InvalidOid;
    return get_opfamily_proc(family, left, right, procnum);
}

/* ----------------------------------------------------------------
 * Container support
 * ----------------------------------------------------------------
 */

static const int ELEMENT_FLAGS =
    TCR_EQ_OPERATOR | TCR_CMP_FUNCTION | TCR_HASH_FUNCTION | TCR_HASH_EXTENDED_FUNCTION;

static void load_range_info(TypeCacheRecord *entry);
static void load_multirange_info(TypeCacheRecord *entry);
static void load_row_desc(TypeCacheRecord *entry);

static void
cache_array_element_properties(TypeCacheRecord *entry)
{
    Oid element = get_base_element_type(entry->type_oid);
    if (OidIsValid(element)) {
        TypeCacheRecord *element_entry = lookup_type_cache(element, ELEMENT_FLAGS);
        if (OidIsValid(element_entry->eq_operator))
            entry->status |= TCS_ELEM_EQUALITY;
        if (OidIsValid(element_entry->cmp_function))
            entry->status |= TCS_ELEM_COMPARE;
        if (OidIsValid(element_entry->hash_function))
            entry->status |= TCS_ELEM_HASHING;
        if (OidIsValid(element_entry->hash_extended_function))
            entry->status |= TCS_ELEM_EXTENDED_HASHING;
    }
    entry->status |= TCS_ELEMENT_DONE;
}

static void
cache_subtype_hashing(TypeCacheRecord *entry, TypeCacheRecord *range)
{
    if (range->range_element == nullptr)
        load_range_info(range);
    TypeCacheRecord *subtype = lookup_type_cache(
        range->range_element->type_oid, TCR_HASH_FUNCTION | TCR_HASH_EXTENDED_FUNCTION);
    if (OidIsValid(subtype->hash_function))
        entry->status |= TCS_ELEM_HASHING;
    if (OidIsValid(subtype->hash_extended_function))
        entry->status |= TCS_ELEM_EXTENDED_HASHING;
}

static void
cache_range_element_properties(TypeCacheRecord *entry)
{
    if (entry->typtype == TYPTYPE_RANGE)
        cache_subtype_hashing(entry, entry);
    entry->status |= TCS_ELEMENT_DONE;
}

static void
cache_multirange_element_properties(TypeCacheRecord *entry)
{
    if (entry->multirange_range == nullptr)
        load_multirange_info(entry);
    if (entry->multirange_range != nullptr)
        cache_subtype_hashing(entry, entry->multirange_range);
    entry->status |= TCS_ELEMENT_DONE;
}

static void
cache_record_field_properties(TypeCacheRecord *entry)
{
    if (entry->type_oid == RECORDOID) {
        /* Any record can be compared field by field at run time, but not hashed ahead. */
        entry->status |= TCS_FIELD_EQUALITY | TCS_FIELD_COMPARE;
    } else if (entry->typtype == TYPTYPE_COMPOSITE) {
        if (entry->row_desc == nullptr)
            load_row_desc(entry);
        TupleDesc desc = entry->row_desc;
        int32 bits = TCS_FIELD_EQUALITY | TCS_FIELD_COMPARE | TCS_FIELD_HASHING |
                     TCS_FIELD_EXTENDED_HASHING;
        /* The counted reference keeps the descriptor alive if an invalidation drops it. */
        IncrTupleDescRefCount(desc);
        QZ_TRY();
        {
            for (int i = 0; i < desc->attribute_count && bits != 0; i++) {
                FormData_qz_attribute *column = TupleDescAttr(desc, i);
                if (column->attisdropped)
                    continue;
                TypeCacheRecord *field = lookup_type_cache(column->atttypid, ELEMENT_FLAGS);
                if (!OidIsValid(field->eq_operator))
                    bits &= ~TCS_FIELD_EQUALITY;
                if (!OidIsValid(field->cmp_function))
                    bits &= ~TCS_FIELD_COMPARE;
                if (!OidIsValid(field->hash_function))
                    bits &= ~TCS_FIELD_HASHING;
                if (!OidIsValid(field->hash_extended_function))
                    bits &= ~TCS_FIELD_EXTENDED_HASHING;
            }
        }
        QZ_FINALLY();
        {
            DecrTupleDescRefCount(desc);
        }
        QZ_END_TRY();
        entry->status |= bits;
    } else if (entry->typtype == TYPTYPE_DOMAIN) {
        if (!OidIsValid(entry->domain_base_type)) {
            entry->domain_base_typmod = -1;
            entry->domain_base_type = getBaseTypeAndTypmod(entry->type_oid,
                                                           &entry->domain_base_typmod);
        }
        TypeCacheRecord *base = lookup_type_cache(entry->domain_base_type, ELEMENT_FLAGS);
        if (base->typtype == TYPTYPE_COMPOSITE) {
            entry->status |= TCS_DOMAIN_BASE_IS_COMPOSITE;
            if ((base->status & TCS_FIELDS_DONE) == 0)
                cache_record_field_properties(base);
            entry->status |= base->status & (TCS_FIELD_EQUALITY | TCS_FIELD_COMPARE |
                                             TCS_FIELD_HASHING | TCS_FIELD_EXTENDED_HASHING);
        }
    }
    entry->status |= TCS_FIELDS_DONE;
}

static bool
has_container_support(TypeCacheRecord *entry, int32 element_bit, int32 field_bit)
{
    if (element_bit != 0) {
        if ((entry->status & TCS_ELEMENT_DONE) == 0) {
            if (entry->typtype == TYPTYPE_RANGE)
                cache_range_element_properties(entry);
            else if (entry->typtype == TYPTYPE_MULTIRANGE)
                cache_multirange_element_properties(entry);
            else
                cache_array_element_properties(entry);
        }
        return (entry->status & element_bit) != 0;
    }
    if ((entry->status & TCS_FIELDS_DONE) == 0)
        cache_record_field_properties(entry);
    return (entry->status & field_bit) != 0;
}

/* ----------------------------------------------------------------
 * lookup_type_cache
 * ----------------------------------------------------------------
 */

static TypeCacheRecord *
find_or_make_entry(Oid type_oid)
{
    TypeCacheRecord *entry = (TypeCacheRecord *) hash_search(type_cache_hash, &type_oid,
                                                             HASHACT_FIND, nullptr);
    if (entry != nullptr && (entry->status & TCS_HAVE_TYPE_ROW) != 0)
        return entry;

    HeapTuple tuple = defined_type_row(type_oid);
    Form_qz_type row = (Form_qz_type) GETSTRUCT(tuple);
    if (entry == nullptr) {
        bool found;
        entry = (TypeCacheRecord *) hash_search(type_cache_hash, &type_oid, HASHACT_ENTER,
                                                &found);
        Assert(!found);
        memset((char *) entry + sizeof(Oid), 0, sizeof(TypeCacheRecord) - sizeof(Oid));
        entry->type_oid = type_oid;
        entry->type_oid_hash = type_oid_hash(&type_oid, sizeof(Oid));
        copy_type_row(entry, row);
        if (entry->typtype == TYPTYPE_DOMAIN) {
            entry->next_domain = first_domain;
            first_domain = entry;
        }
    } else {
        copy_type_row(entry, row);
    }
    entry->status |= TCS_HAVE_TYPE_ROW;
    ReleaseSysCache(tuple);
    return entry;
}

static void
fill_call(FunctionLookup *call, Oid function_id)
{
    if (OidIsValid(function_id) && call->function_id == InvalidOid)
        fmgr_info_cxt(function_id, call, CacheMemoryContext);
}

static void
find_btree_class(TypeCacheRecord *entry)
{
    Oid opclass = GetDefaultOpClass(entry->type_oid, BTREE_AM_OID);
    if (OidIsValid(opclass)) {
        entry->btree_family = get_opclass_family(opclass);
        entry->btree_input_type = get_opclass_input_type(opclass);
    } else {
        entry->btree_family = entry->btree_input_type = InvalidOid;
    }
    /* An equality found earlier through hashing is decided again now a B-tree class exists. */
    entry->status &= ~(TCS_EQ_DONE | TCS_LT_DONE | TCS_GT_DONE | TCS_CMP_DONE);
    entry->status |= TCS_BTREE_CLASS_DONE;
}

static void
find_hash_class(TypeCacheRecord *entry)
{
    Oid opclass = GetDefaultOpClass(entry->type_oid, HASH_AM_OID);
    if (OidIsValid(opclass)) {
        entry->hash_family = get_opclass_family(opclass);
        entry->hash_input_type = get_opclass_input_type(opclass);
    } else {
        entry->hash_family = entry->hash_input_type = InvalidOid;
    }
    entry->status &= ~(TCS_HASH_DONE | TCS_HASH_EXTENDED_DONE);
    entry->status |= TCS_HASH_CLASS_DONE;
}

static void
find_equality(TypeCacheRecord *entry)
{
    Oid eq = InvalidOid;
    if (OidIsValid(entry->btree_family))
        eq = family_member(entry->btree_family, entry->btree_input_type,
                           entry->btree_input_type, BTREE_EQUAL);
    if (!OidIsValid(eq) && OidIsValid(entry->hash_family))
        eq = family_member(entry->hash_family, entry->hash_input_type, entry->hash_input_type,
                           HASH_EQUAL);
    if (eq == ARRAY_EQ_OP && !has_container_support(entry, TCS_ELEM_EQUALITY, 0))
        eq = InvalidOid;
    else if (eq == RECORD_EQ_OP && !has_container_support(entry, 0, TCS_FIELD_EQUALITY))
        eq = InvalidOid;
    if (eq != entry->eq_operator)
        entry->eq_call.function_id = InvalidOid;
    entry->eq_operator = eq;
    /* The hash functions must agree with the equality operator. */
    entry->status &= ~(TCS_HASH_DONE | TCS_HASH_EXTENDED_DONE);
    entry->status |= TCS_EQ_DONE;
}

static Oid
find_ordering(TypeCacheRecord *entry, int16 strategy, Oid array_op, Oid record_op)
{
    Oid op = family_member(entry->btree_family, entry->btree_input_type,
                           entry->btree_input_type, strategy);
    if (op == array_op && !has_container_support(entry, TCS_ELEM_COMPARE, 0))
        return InvalidOid;
    if (op == record_op && !has_container_support(entry, 0, TCS_FIELD_COMPARE))
        return InvalidOid;
    return op;
}

static void
find_comparison(TypeCacheRecord *entry)
{
    Oid cmp = family_proc(entry->btree_family, entry->btree_input_type,
                          entry->btree_input_type, 1);
    if (cmp == F_BTARRAYCMP && !has_container_support(entry, TCS_ELEM_COMPARE, 0))
        cmp = InvalidOid;
    else if (cmp == F_BTRECORDCMP && !has_container_support(entry, 0, TCS_FIELD_COMPARE))
        cmp = InvalidOid;
    if (cmp != entry->cmp_function)
        entry->cmp_call.function_id = InvalidOid;
    entry->cmp_function = cmp;
    entry->status |= TCS_CMP_DONE;
}

/* The hash family's support function procnum, if it agrees with the equality operator. */
static Oid
hash_support(TypeCacheRecord *entry, int16 procnum)
{
    if (!OidIsValid(entry->hash_family))
        return InvalidOid;
    if (OidIsValid(entry->eq_operator) &&
        entry->eq_operator != family_member(entry->hash_family, entry->hash_input_type,
                                            entry->hash_input_type, HASH_EQUAL))
        return InvalidOid;
    return family_proc(entry->hash_family, entry->hash_input_type, entry->hash_input_type,
                       procnum);
}

static void
find_hash_function(TypeCacheRecord *entry)
{
    Oid hash = hash_support(entry, 1);
    if ((hash == F_HASH_ARRAY || hash == F_HASH_RANGE || hash == F_HASH_MULTIRANGE) &&
        !has_container_support(entry, TCS_ELEM_HASHING, 0))
        hash = InvalidOid;
    else if (hash == F_HASH_RECORD && !has_container_support(entry, 0, TCS_FIELD_HASHING))
        hash = InvalidOid;
    if (hash != entry->hash_function)
        entry->hash_call.function_id = InvalidOid;
    entry->hash_function = hash;
    entry->status |= TCS_HASH_DONE;
}

static void
find_hash_extended_function(TypeCacheRecord *entry)
{
    Oid hash = hash_support(entry, 2);
    if ((hash == F_HASH_ARRAY_EXTENDED || hash == F_HASH_RANGE_EXTENDED ||
         hash == F_HASH_MULTIRANGE_EXTENDED) &&
        !has_container_support(entry, TCS_ELEM_EXTENDED_HASHING, 0))
        hash = InvalidOid;
    else if (hash == F_HASH_RECORD_EXTENDED &&
             !has_container_support(entry, 0, TCS_FIELD_EXTENDED_HASHING))
        hash = InvalidOid;
    if (hash != entry->hash_extended_function)
        entry->hash_extended_call.function_id = InvalidOid;
    entry->hash_extended_function = hash;
    entry->status |= TCS_HASH_EXTENDED_DONE;
}

TypeCacheRecord *
lookup_type_cache(Oid type_oid, int flags)
{
    if (type_cache_hash == nullptr)
        initialize_type_cache();

    if (pending_count == pending_capacity) {
        pending_capacity *= 2;
        pending_lookups = (Oid *) repalloc(pending_lookups, pending_capacity * sizeof(Oid));
    }
    pending_lookups[pending_count++] = type_oid;

    TypeCacheRecord *entry = find_or_make_entry(type_oid);

    /* Every step tests the bits again: an invalidation may arrive inside any lookup. */
    if ((flags & (TCR_EQ_OPERATOR | TCR_LT_OPERATOR | TCR_GT_OPERATOR | TCR_CMP_FUNCTION |
                  TCR_EQ_CALL | TCR_CMP_CALL | TCR_BTREE_FAMILY)) != 0 &&
        (entry->status & TCS_BTREE_CLASS_DONE) == 0)
        find_btree_class(entry);

    if ((flags & (TCR_EQ_OPERATOR | TCR_EQ_CALL)) != 0 && (entry->status & TCS_EQ_DONE) == 0 &&
        !OidIsValid(entry->btree_family))
        flags |= TCR_HASH_FAMILY;

    if ((flags & (TCR_HASH_FUNCTION | TCR_HASH_CALL | TCR_HASH_FAMILY |
                  TCR_HASH_EXTENDED_FUNCTION | TCR_HASH_EXTENDED_CALL)) != 0 &&
        (entry->status & TCS_HASH_CLASS_DONE) == 0)
        find_hash_class(entry);

    if ((flags & (TCR_EQ_OPERATOR | TCR_EQ_CALL)) != 0 && (entry->status & TCS_EQ_DONE) == 0)
        find_equality(entry);
    if ((flags & TCR_LT_OPERATOR) != 0 && (entry->status & TCS_LT_DONE) == 0) {
        entry->lt_operator = find_ordering(entry, BTREE_LESS, ARRAY_LT_OP, RECORD_LT_OP);
        entry->status |= TCS_LT_DONE;
    }
    if ((flags & TCR_GT_OPERATOR) != 0 && (entry->status & TCS_GT_DONE) == 0) {
        entry->gt_operator = find_ordering(entry, BTREE_GREATER, ARRAY_GT_OP, RECORD_GT_OP);
        entry->status |= TCS_GT_DONE;
    }
    if ((flags & (TCR_CMP_FUNCTION | TCR_CMP_CALL)) != 0 && (entry->status & TCS_CMP_DONE) == 0)
        find_comparison(entry);
    if ((flags & (TCR_HASH_FUNCTION | TCR_HASH_CALL)) != 0 &&
        (entry->status & TCS_HASH_DONE) == 0)
        find_hash_function(entry);
    if ((flags & (TCR_HASH_EXTENDED_FUNCTION | TCR_HASH_EXTENDED_CALL)) != 0 &&
        (entry->status & TCS_HASH_EXTENDED_DONE) == 0)
        find_hash_extended_function(entry);

    if ((flags & TCR_EQ_CALL) != 0 && entry->eq_call.function_id == InvalidOid &&
        OidIsValid(entry->eq_operator)) {
        Oid function_id = get_opcode(entry->eq_operator);
        if (OidIsValid(function_id))
            fill_call(&entry->eq_call, function_id);
    }
    if ((flags & TCR_CMP_CALL) != 0)
        fill_call(&entry->cmp_call, entry->cmp_function);
    if ((flags & TCR_HASH_CALL) != 0)
        fill_call(&entry->hash_call, entry->hash_function);
    if ((flags & TCR_HASH_EXTENDED_CALL) != 0)
        fill_call(&entry->hash_extended_call, entry->hash_extended_function);

    if ((flags & TCR_ROW_DESC) != 0 && entry->row_desc == nullptr &&
        entry->typtype == TYPTYPE_COMPOSITE)
        load_row_desc(entry);

    if ((flags & TCR_RANGE_INFO) != 0 && entry->typtype == TYPTYPE_RANGE) {
        if (entry->range_element == nullptr)
            load_range_info(entry);
        else if ((entry->range_element->status & TCS_HAVE_TYPE_ROW) == 0)
            lookup_type_cache(entry->range_element->type_oid, 0);
    }
    if ((flags & TCR_MULTIRANGE_INFO) != 0 && entry->multirange_range == nullptr &&
        entry->typtype == TYPTYPE_MULTIRANGE)
        load_multirange_info(entry);

    if ((flags & TCR_DOMAIN_BASE_INFO) != 0 && !OidIsValid(entry->domain_base_type) &&
        entry->typtype == TYPTYPE_DOMAIN) {
        entry->domain_base_typmod = -1;
        entry->domain_base_type = getBaseTypeAndTypmod(type_oid, &entry->domain_base_typmod);
    }
    if ((flags & TCR_DOMAIN_CONSTRAINTS) != 0 &&
        (entry->status & TCS_DOMAIN_CONSTRAINTS_DONE) == 0 && entry->typtype == TYPTYPE_DOMAIN)
        load_domaintype_info(entry);

    pending_count--;
    insert_map_entry_if_needed(entry);
    return entry;
}

/* ----------------------------------------------------------------
 * Row descriptors, ranges and multiranges
 * ----------------------------------------------------------------
 */

static void
load_row_desc(TypeCacheRecord *entry)
{
    if (!OidIsValid(entry->typrelid))
        elog(ERROR, "invalid typrelid for composite type %u", entry->type_oid);
    Relation relation = relation_open(entry->typrelid, AccessShareLock);
    TupleDesc desc = RelationGetDescr(relation);
    /* The link outlives any query, so the count is raised directly, not by a resource owner. */
    desc->reference_count++;
    entry->row_desc = desc;
    entry->row_desc_id = next_tupledesc_identifier();
    relation_close(relation, AccessShareLock);
}

static void
load_range_info(TypeCacheRecord *entry)
{
    HeapTuple tuple = SearchSysCache1(CACHE_RANGE_BY_TYPE, ObjectIdGetDatum(entry->type_oid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for range type %u", entry->type_oid);
    Form_qz_range row = (Form_qz_range) GETSTRUCT(tuple);
    Oid subtype = row->rngsubtype;
    Oid collation = row->rngcollation;
    Oid opclass = row->rngsubopc;
    Oid canonical = row->rngcanonical;
    Oid subdiff = row->rngsubdiff;
    ReleaseSysCache(tuple);

    Oid family = get_opclass_family(opclass);
    Oid input_type = get_opclass_input_type(opclass);
    Oid cmp = get_opfamily_proc(family, input_type, input_type, 1);
    if (!OidIsValid(cmp))
        elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", 1, input_type,
             input_type, family);

    entry->range_family = family;
    entry->range_collation = collation;
    fmgr_info_cxt(cmp, &entry->range_cmp_call, CacheMemoryContext);
    if (OidIsValid(canonical))
        fmgr_info_cxt(canonical, &entry->range_canonical_call, CacheMemoryContext);
    if (OidIsValid(subdiff))
        fmgr_info_cxt(subdiff, &entry->range_subdiff_call, CacheMemoryContext);
    /* Set last: a non-null element means the details are complete. */
    entry->range_element = lookup_type_cache(subtype, 0);
}

static void
load_multirange_info(TypeCacheRecord *entry)
{
    Oid range = get_multirange_range(entry->type_oid);
    if (!OidIsValid(range))
        elog(ERROR, "cache lookup failed for multirange type %u", entry->type_oid);
    entry->multirange_range = lookup_type_cache(range, TCR_RANGE_INFO);
}

/* ----------------------------------------------------------------
 * Domain constraints
 * ----------------------------------------------------------------
 */

static void
release_constraint_set(DomainConstraintSet *set)
{
    if (--set->refcount <= 0)
        MemoryContextDelete(set->context);
}

static DomainConstraintSet *
make_constraint_set(void)
{
    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "Domain constraints",
                                                  MEMCTX_SIZES_SMALL);
    DomainConstraintSet *set = (DomainConstraintSet *) MemoryContextAllocZero(
        context, sizeof(DomainConstraintSet));
    set->context = context;
    return set;
}

static DomainConstraintItem *
make_item(MemoryContext context, DomainConstraintKind kind, const char *name,
          struct Expr *check)
{
    DomainConstraintItem *item = (DomainConstraintItem *) MemoryContextAllocZero(
        context, sizeof(DomainConstraintItem));
    item->type = T_DomainConstraintEntry;
    item->kind = kind;
    item->name = MemoryContextStrdup(context, name);
    item->check_expr = check;
    return item;
}

static int
compare_items_by_name(const void *a, const void *b)
{
    const DomainConstraintItem *first = *(const DomainConstraintItem *const *) a;
    const DomainConstraintItem *second = *(const DomainConstraintItem *const *) b;
    return strcmp(first->name, second->name);
}

/* Adds the check constraints of one domain, in name order, in front of the set's list. */
static DomainConstraintSet *
add_domain_checks(Relation catalog, Oid domain, const char *domain_name,
                  DomainConstraintSet *set)
{
    int capacity = 8;
    int count = 0;
    DomainConstraintItem **items = (DomainConstraintItem **) palloc(capacity * sizeof(void *));

    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_constraint_contypid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(domain));
    SystableScanDesc scan = systable_beginscan(catalog, ConstraintTypidIndexId, true, nullptr, 1,
                                               &key);
    for (HeapTuple tuple; (tuple = systable_getnext(scan)) != nullptr;) {
        Form_qz_constraint row = (Form_qz_constraint) GETSTRUCT(tuple);
        if (row->contype != CONSTRAINT_CHECK)
            continue;
        bool is_null;
        Datum stored = heap_getattr(tuple, Anum_qz_constraint_conbin, RelationGetDescr(catalog),
                                    &is_null);
        if (is_null)
            elog(ERROR, "domain \"%s\" constraint \"%s\" has NULL conbin", domain_name,
                 NameStr(row->conname));
        if (set == nullptr)
            set = make_constraint_set();
        MemoryContext old_context = MemoryContextSwitchTo(set->context);
        char *node_text = TextDatumGetCString(stored);
        struct Expr *check = expression_planner((struct Expr *) stringToNode(node_text));
        pfree(node_text);
        MemoryContextSwitchTo(old_context);
        if (count == capacity) {
            capacity *= 2;
            items = (DomainConstraintItem **) repalloc(items, capacity * sizeof(void *));
        }
        items[count++] = make_item(set->context, DOM_CONSTRAINT_CHECK, NameStr(row->conname),
                                   check);
    }
    systable_endscan(scan);

    if (count > 1)
        qsort(items, count, sizeof(void *), compare_items_by_name);
    /* The walk goes from the domain to its base: what comes later goes in front. */
    if (count > 0) {
        MemoryContext old_context = MemoryContextSwitchTo(set->context);
        for (int i = count - 1; i >= 0; i--)
            set->constraints = lcons(items[i], set->constraints);
        MemoryContextSwitchTo(old_context);
    }
    pfree(items);
    return set;
}

static void
load_domaintype_info(TypeCacheRecord *entry)
{
    if (entry->domain_constraints != nullptr) {
        DomainConstraintSet *old_set = entry->domain_constraints;
        entry->domain_constraints = nullptr;
        release_constraint_set(old_set);
    }

    DomainConstraintSet *set = nullptr;
    bool not_null = false;
    Relation catalog = table_open(ConstraintRelationId, AccessShareLock);
    for (Oid type_oid = entry->type_oid;;) {
        HeapTuple tuple = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_oid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for type %u", type_oid);
        Form_qz_type row = (Form_qz_type) GETSTRUCT(tuple);
        if (row->typtype != TYPTYPE_DOMAIN) {
            ReleaseSysCache(tuple);
            break;
        }
        not_null |= row->typnotnull;
        Oid base_type = row->typbasetype;
        char *name = pstrdup(NameStr(row->typname));
        ReleaseSysCache(tuple);
        set = add_domain_checks(catalog, type_oid, name, set);
        pfree(name);
        type_oid = base_type;
    }
    table_close(catalog, AccessShareLock);

    if (not_null) {
        if (set == nullptr)
            set = make_constraint_set();
        DomainConstraintItem *item = make_item(set->context, DOM_CONSTRAINT_NOTNULL, "NOT NULL",
                                               nullptr);
        MemoryContext old_context = MemoryContextSwitchTo(set->context);
        set->constraints = lcons(item, set->constraints);
        MemoryContextSwitchTo(old_context);
    }
    if (set != nullptr) {
        MemoryContextSetParent(set->context, CacheMemoryContext);
        set->refcount = 1;
        entry->domain_constraints = set;
    }
    entry->status |= TCS_DOMAIN_CONSTRAINTS_DONE;
}

bool
DomainHasConstraints(Oid type_oid)
{
    TypeCacheRecord *entry = lookup_type_cache(type_oid, TCR_DOMAIN_CONSTRAINTS);
    return entry->domain_constraints != nullptr;
}

/* The list a handle publishes for a set: copies with expression states, or the set's own. */
static List *
published_constraints(DomainConstraintSet *set, MemoryContext refctx, bool need_exprstate)
{
    if (!need_exprstate)
        return set->constraints;
    List *copies = NIL;
    MemoryContext old_context = MemoryContextSwitchTo(refctx);
    ListCell *cell;
    foreach (cell, set->constraints) {
        DomainConstraintItem *item = (DomainConstraintItem *) lfirst(cell);
        DomainConstraintItem *copy = make_item(refctx, item->kind, item->name,
                                               item->check_expr);
        if (item->check_expr != nullptr)
            copy->check_exprstate = ExecInitExpr(item->check_expr, nullptr);
        copies = lappend(copies, copy);
    }
    MemoryContextSwitchTo(old_context);
    return copies;
}

static void
hold_current_set(DomainConstraintRef *ref)
{
    DomainConstraintSet *set = ref->tcache->domain_constraints;
    if (set == nullptr) {
        ref->constraints = NIL;
        return;
    }
    ref->constraints = published_constraints(set, ref->refctx, ref->need_exprstate);
    set->refcount++;
    ref->dcc = set;
}

static void
release_domain_ref(void *arg)
{
    DomainConstraintRef *ref = (DomainConstraintRef *) arg;
    DomainConstraintSet *set = ref->dcc;
    if (set == nullptr)
        return;
    ref->constraints = NIL;
    ref->dcc = nullptr;
    release_constraint_set(set);
}

void
InitDomainConstraintRef(Oid type_oid, DomainConstraintRef *ref, MemoryContext refctx,
                        bool need_exprstate)
{
    ref->tcache = lookup_type_cache(type_oid, TCR_DOMAIN_CONSTRAINTS);
    ref->need_exprstate = need_exprstate;
    ref->refctx = refctx;
    ref->dcc = nullptr;
    ref->constraints = NIL;
    ref->callback.func = release_domain_ref;
    ref->callback.arg = ref;
    MemoryContextRegisterResetCallback(refctx, &ref->callback);
    hold_current_set(ref);
}

void
UpdateDomainConstraintRef(DomainConstraintRef *ref)
{
    TypeCacheRecord *entry = ref->tcache;
    if (entry->typtype == TYPTYPE_DOMAIN && (entry->status & TCS_DOMAIN_CONSTRAINTS_DONE) == 0)
        load_domaintype_info(entry);
    if (entry->domain_constraints == ref->dcc)
        return;
    /* Copies made for the old set stay in refctx until it is reset. */
    release_domain_ref(ref);
    hold_current_set(ref);
}

/* ----------------------------------------------------------------
 * Enum order
 * ----------------------------------------------------------------
 */

static int
compare_members_by_oid(const void *a, const void *b)
{
    Oid first = ((const EnumMemberOrder *) a)->member;
    Oid second = ((const EnumMemberOrder *) b)->member;
    return first < second ? -1 : first > second ? 1 : 0;
}

static void
load_enum_cache_data(TypeCacheRecord *entry)
{
    if (entry->typtype != TYPTYPE_ENUM)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("%s is not an enum", format_type_be(entry->type_oid)));

    int capacity = 64;
    int count = 0;
    EnumMemberOrder *members = (EnumMemberOrder *) palloc(capacity * sizeof(EnumMemberOrder));
    Relation catalog = table_open(EnumRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_enum_enumtypid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(entry->type_oid));
    SystableScanDesc scan = systable_beginscan(catalog, EnumTypIdLabelIndexId, true, nullptr, 1,
                                               &key);
    for (HeapTuple tuple; (tuple = systable_getnext(scan)) != nullptr;) {
        Form_qz_enum row = (Form_qz_enum) GETSTRUCT(tuple);
        if (count == capacity) {
            capacity *= 2;
            members = (EnumMemberOrder *) repalloc(members, capacity * sizeof(EnumMemberOrder));
        }
        members[count].member = row->oid;
        members[count].sort_order = row->enumsortorder;
        count++;
    }
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);
    qsort(members, count, sizeof(EnumMemberOrder), compare_members_by_oid);

    /* The longest run whose OIDs and sort positions rise together answers by OID alone. */
    Oid best_base = InvalidOid;
    Bitmapset *best_set = nullptr;
    int best_size = 1;
    for (int start = 0; start < count - 1; start++) {
        Oid start_oid = members[start].member;
        float4 last_order = members[start].sort_order;
        Bitmapset *run = bms_make_singleton(0);
        int size = 1;
        for (int i = start + 1; i < count; i++) {
            uint32 offset = members[i].member - start_oid;
            if (offset >= ENUM_RUN_SPAN)
                break;
            if (members[i].sort_order > last_order) {
                run = bms_add_member(run, (int) offset);
                last_order = members[i].sort_order;
                size++;
            }
        }
        if (size > best_size) {
            bms_free(best_set);
            best_set = run;
            best_size = size;
            best_base = start_oid;
        } else {
            bms_free(run);
        }
        if (best_size >= count - start - 1)
            break;
    }

    MemoryContext old_context = MemoryContextSwitchTo(CacheMemoryContext);
    EnumOrderTable *table = (EnumOrderTable *) palloc(offsetof(EnumOrderTable, values) +
                                                      count * sizeof(EnumMemberOrder));
    table->bitmap_base = best_base;
    table->sorted_values = bms_copy(best_set);
    table->num_values = count;
    memcpy(table->values, members, count * sizeof(EnumMemberOrder));
    MemoryContextSwitchTo(old_context);
    pfree(members);
    bms_free(best_set);

    if (entry->enum_order != nullptr) {
        bms_free(entry->enum_order->sorted_values);
        pfree(entry->enum_order);
    }
    entry->enum_order = table;
}

static bool
enum_known_sorted(const EnumOrderTable *table, Oid member)
{
    if (!OidIsValid(table->bitmap_base) || member < table->bitmap_base)
        return false;
    uint32 offset = member - table->bitmap_base;
    return offset <= (uint32) QZ_INT32_MAX && bms_is_member((int) offset, table->sorted_values);
}

static const EnumMemberOrder *
find_enum_member(const EnumOrderTable *table, Oid member)
{
    EnumMemberOrder key = {member, 0};
    return (const EnumMemberOrder *) bsearch(&key, table->values, table->num_values,
                                             sizeof(EnumMemberOrder), compare_members_by_oid);
}

int
compare_values_of_enum(TypeCacheRecord *entry, Oid first, Oid second)
{
    if (first == second)
        return 0;
    if (entry->enum_order == nullptr)
        load_enum_cache_data(entry);
    EnumOrderTable *table = entry->enum_order;
    if (enum_known_sorted(table, first) && enum_known_sorted(table, second))
        return first < second ? -1 : 1;

    const EnumMemberOrder *a = find_enum_member(table, first);
    const EnumMemberOrder *b = find_enum_member(table, second);
    if (a == nullptr || b == nullptr) {
        /* Members may have been added since the table was built. */
        load_enum_cache_data(entry);
        table = entry->enum_order;
        a = find_enum_member(table, first);
        b = find_enum_member(table, second);
        if (a == nullptr)
            elog(ERROR, "enum value %u not found in cache for enum %s", first,
                 format_type_be(entry->type_oid));
        if (b == nullptr)
            elog(ERROR, "enum value %u not found in cache for enum %s", second,
                 format_type_be(entry->type_oid));
    }
    if (a->sort_order < b->sort_order)
        return -1;
    return a->sort_order > b->sort_order ? 1 : 0;
}

/* ----------------------------------------------------------------
 * Invalidation
 * ----------------------------------------------------------------
 */

static void
reset_composite_entry(TypeCacheRecord *entry)
{
    if (entry->row_desc == nullptr && (entry->status & TCS_OPERATOR_BITS) == 0)
        return;
    if (entry->row_desc != nullptr) {
        TupleDesc desc = entry->row_desc;
        entry->row_desc = nullptr;
        entry->row_desc_id = 0;
        /* The cache's own count, not tracked by any resource owner. */
        if (--desc->reference_count == 0)
            FreeTupleDesc(desc);
    }
    entry->status &= ~TCS_OPERATOR_BITS;
    delete_map_entry_if_unneeded(entry);
}

static void
type_cache_relation_callback(Datum arg, Oid relid)
{
    if (OidIsValid(relid)) {
        RelTypeMapEntry *map = (RelTypeMapEntry *) hash_search(rel_type_map, &relid,
                                                               HASHACT_FIND, nullptr);
        if (map != nullptr) {
            TypeCacheRecord *entry = (TypeCacheRecord *) hash_search(
                type_cache_hash, &map->composite_type, HASHACT_FIND, nullptr);
            if (entry != nullptr)
                reset_composite_entry(entry);
        }
        /* A domain over a composite type answers through fields that may have changed. */
        for (TypeCacheRecord *domain = first_domain; domain != nullptr;
             domain = domain->next_domain)
            if ((domain->status & TCS_DOMAIN_BASE_IS_COMPOSITE) != 0)
                domain->status &= ~TCS_OPERATOR_BITS;
        return;
    }
    HashScanStatus status;
    hash_seq_init(&status, type_cache_hash);
    for (TypeCacheRecord *entry; (entry = (TypeCacheRecord *) hash_seq_search(&status)) != nullptr;) {
        if (entry->typtype == TYPTYPE_COMPOSITE)
            reset_composite_entry(entry);
        else if (entry->typtype == TYPTYPE_DOMAIN &&
                 (entry->status & TCS_DOMAIN_BASE_IS_COMPOSITE) != 0)
            entry->status &= ~TCS_OPERATOR_BITS;
    }
}

static void
forget_type_row(TypeCacheRecord *entry)
{
    bool had_row = (entry->status & TCS_HAVE_TYPE_ROW) != 0;
    /* A domain's NOT NULL lives in its type row. */
    entry->status &= ~(TCS_HAVE_TYPE_ROW | TCS_DOMAIN_CONSTRAINTS_DONE);
    if (had_row)
        delete_map_entry_if_unneeded(entry);
}

static void
type_cache_type_callback(Datum arg, int cache_id, uint32 hash_value)
{
    HashScanStatus status;
    if (hash_value == 0)
        hash_seq_init(&status, type_cache_hash);
    else
        hash_seq_init_with_hash_value(&status, type_cache_hash, hash_value);
    for (TypeCacheRecord *entry; (entry = (TypeCacheRecord *) hash_seq_search(&status)) != nullptr;)
        if (hash_value == 0 || entry->type_oid_hash == hash_value)
            forget_type_row(entry);
}

static void
type_cache_opclass_callback(Datum arg, int cache_id, uint32 hash_value)
{
    HashScanStatus status;
    hash_seq_init(&status, type_cache_hash);
    for (TypeCacheRecord *entry; (entry = (TypeCacheRecord *) hash_seq_search(&status)) != nullptr;) {
        bool had_bits = (entry->status & TCS_OPERATOR_BITS) != 0;
        entry->status &= ~TCS_OPERATOR_BITS;
        if (had_bits)
            delete_map_entry_if_unneeded(entry);
    }
}

static void
type_cache_constraint_callback(Datum arg, int cache_id, uint32 hash_value)
{
    for (TypeCacheRecord *domain = first_domain; domain != nullptr; domain = domain->next_domain)
        domain->status &= ~TCS_DOMAIN_CONSTRAINTS_DONE;
}

/* ----------------------------------------------------------------
 * Transaction end
 * ----------------------------------------------------------------
 */

static void
finish_pending_lookups(void)
{
    for (int i = 0; i < pending_count; i++) {
        TypeCacheRecord *entry = (TypeCacheRecord *) hash_search(
            type_cache_hash, &pending_lookups[i], HASHACT_FIND, nullptr);
        if (entry != nullptr)
            insert_map_entry_if_needed(entry);
    }
    pending_count = 0;
}

void
AtEOXact_TypeCache(void)
{
    finish_pending_lookups();
}

void
AtEOSubXact_TypeCache(void)
{
    finish_pending_lookups();
}

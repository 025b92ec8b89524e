/*
 * typcache_record.cpp
 *    The registry of anonymous record types: typmods for row shapes of the type record, the
 *    descriptor lookups by (type, typmod), descriptor identifiers, and the shared registry
 *    that lets a leader and its parallel workers agree on typmods.
 *
 * Relies on the type cache for named composite types, on the row-type hash and equality of
 * descriptors, and on shared hash tables in the session's shared area.
 *
 * Invariants:
 *  - A local typmod is never reused; the next local typmod advances only once its slot
 *    exists, so a failed growth leaves no gap.
 *  - Every registered descriptor is in the array at its typmod and in the shape table.
 *  - Shared typmods continue after the leader's local ones; a typmod entry is inserted
 *    before the record entry that leads to it, so whoever finds a shape can resolve it.
 *  - Identifiers are never shared between processes: 1 never names a descriptor, 0 marks a
 *    dropped one.
 */
#include "norvex.h"

#include "access/session.h"
#include "catalog/qz_type.h"
#include "lib/dshash.h"
#include "storage/dsm.h"
#include "storage/lwlock.h"
#include "utils/dsa.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/typcache.h"

struct SharedRecordTypmodRegistry
{
    dshash_table_handle record_table_handle;
    dshash_table_handle typmod_table_handle;
    uint32 next_typmod; /* taken by atomic fetch-and-add only */
    uint32 padding;
};
static_assert(sizeof(SharedRecordTypmodRegistry) == 24, "the registry block is 24 bytes");

/* Key of the shape table: a local descriptor or a shared-area pointer to one. */
struct SharedRecordKey
{
    union
    {
        TupleDesc local_desc;
        dsa_relative_pointer shared_desc;
    } u;
    bool shared;
    char padding[7];
};

struct SharedRecordEntry
{
    SharedRecordKey key;
};

struct SharedTypmodEntry
{
    int32 typmod;
    uint32 padding;
    dsa_relative_pointer shared_desc;
};

struct RecordCacheSlot
{
    uint64 descriptor_id;
    TupleDesc descriptor;
};

static uint64 tupledesc_id_counter = 1;
static int32 next_record_typmod = 0;
static RecordCacheSlot *record_cache_array = nullptr;
static int32 record_cache_array_length = 0;
static DynamicHashTable *record_cache_hash = nullptr;

uint64
next_tupledesc_identifier(void)
{
    return ++tupledesc_id_counter;
}

/* ----------------------------------------------------------------
 * Local structures
 * ----------------------------------------------------------------
 */

static uint32
record_key_hash(const void *key, Size key_size)
{
    return hashRowType(*(const TupleDesc *) key);
}

static int
record_key_compare(const void *a, const void *b, Size key_size)
{
    return equalRowTypes(*(const TupleDesc *) a, *(const TupleDesc *) b) ? 0 : 1;
}

static void
ensure_record_cache_hash(void)
{
    if (record_cache_hash != nullptr)
        return;
    CreateCacheMemoryContext();
    HashControl control = {};
    control.key_size = sizeof(TupleDesc);
    control.entry_size = sizeof(TupleDesc);
    control.hash = record_key_hash;
    control.match = record_key_compare;
    control.context = CacheMemoryContext;
    record_cache_hash = hash_create("Record information cache", 64, &control,
                                    HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE |
                                        HASHFLAG_CONTEXT);
}

/* Makes sure the array has a slot for typmod: 64 at first, then powers of two. */
static void
ensure_record_cache_slot(int32 typmod)
{
    CreateCacheMemoryContext();
    if (record_cache_array == nullptr) {
        record_cache_array = (RecordCacheSlot *) MemoryContextAllocZero(
            CacheMemoryContext, 64 * sizeof(RecordCacheSlot));
        record_cache_array_length = 64;
    }
    if (typmod < record_cache_array_length)
        return;
    int32 length = record_cache_array_length;
    while (length < typmod + 1)
        length *= 2;
    RecordCacheSlot *grown = (RecordCacheSlot *) repalloc(record_cache_array,
                                                          length * sizeof(RecordCacheSlot));
    memset(grown + record_cache_array_length, 0,
           (length - record_cache_array_length) * sizeof(RecordCacheSlot));
    record_cache_array = grown;
    record_cache_array_length = length;
}

/* ----------------------------------------------------------------
 * Shared tables
 * ----------------------------------------------------------------
 */

static TupleDesc
resolve_record_key(const SharedRecordKey *key, dsa_area *area)
{
    if (key->shared)
        return (TupleDesc) dsa_get_address(area, key->u.shared_desc);
    return key->u.local_desc;
}

static int
shared_record_compare(const void *a, const void *b, size_t size, void *arg)
{
    dsa_area *area = (dsa_area *) arg;
    TupleDesc first = resolve_record_key((const SharedRecordKey *) a, area);
    TupleDesc second = resolve_record_key((const SharedRecordKey *) b, area);
    return equalRowTypes(first, second) ? 0 : 1;
}

static uint32
shared_record_hash(const void *key, size_t size, void *arg)
{
    return hashRowType(resolve_record_key((const SharedRecordKey *) key, (dsa_area *) arg));
}

static const DsHashParameters srtr_record_table_params = {
    sizeof(SharedRecordKey), sizeof(SharedRecordEntry), shared_record_compare,
    shared_record_hash,      dshash_memcpy,             LWTRANCHE_PER_SESSION_RECORD_TYPE};

static const DsHashParameters srtr_typmod_table_params = {
    sizeof(int32), sizeof(SharedTypmodEntry), dshash_memcmp,
    dshash_memhash, dshash_memcpy,           LWTRANCHE_PER_SESSION_RECORD_TYPMOD};

/* A flat copy of the descriptor in the area, with its typmod; not reference-counted. */
static dsa_relative_pointer
share_tupledesc(dsa_area *area, TupleDesc desc, int32 typmod)
{
    dsa_relative_pointer pointer = dsa_allocate_extended(area, TupleDescSize(desc), 0);
    TupleDesc shared = (TupleDesc) dsa_get_address(area, pointer);
    TupleDescCopy(shared, desc);
    shared->row_typmod = typmod;
    return pointer;
}

/* Enters {typmod → shared copy}; a typmod already there is an internal error. */
static void
insert_shared_typmod(int32 typmod, dsa_relative_pointer shared_desc)
{
    bool found;
    SharedTypmodEntry *entry = (SharedTypmodEntry *) dshash_find_or_insert(
        CurrentSession->shared_typmod_table, &typmod, &found);
    if (found) {
        dshash_release_lock(CurrentSession->shared_typmod_table, entry);
        elog(ERROR, "cannot create duplicate shared record typmod");
    }
    entry->typmod = typmod;
    entry->shared_desc = shared_desc;
    dshash_release_lock(CurrentSession->shared_typmod_table, entry);
}

/* The shared descriptor of the shape, made when new; null without a shared registry. */
static TupleDesc
find_or_make_matching_shared_tupledesc(TupleDesc desc)
{
    if (CurrentSession == nullptr || CurrentSession->shared_typmod_registry == nullptr)
        return nullptr;
    dsa_area *area = CurrentSession->area;
    DsHashTable *record_table = CurrentSession->shared_record_table;

    SharedRecordKey key = {};
    key.u.local_desc = desc;
    key.shared = false;
    SharedRecordEntry *found_entry = (SharedRecordEntry *) dshash_find(record_table, &key, false);
    if (found_entry != nullptr) {
        TupleDesc result = (TupleDesc) dsa_get_address(area, found_entry->key.u.shared_desc);
        dshash_release_lock(record_table, found_entry);
        return result;
    }

    /* A number taken here is simply lost when a later step fails. */
    int32 typmod = (int32) __atomic_fetch_add(
        &CurrentSession->shared_typmod_registry->next_typmod, 1, __ATOMIC_SEQ_CST);
    dsa_relative_pointer shared_desc = share_tupledesc(area, desc, typmod);
    QZ_TRY();
    {
        insert_shared_typmod(typmod, shared_desc);
    }
    QZ_CATCH();
    {
        dsa_free(area, shared_desc);
        qz_re_throw();
    }
    QZ_END_TRY();

    bool found;
    SharedRecordEntry *entry = (SharedRecordEntry *) dshash_find_or_insert(record_table, &key,
                                                                          &found);
    if (found) {
        /* Another process registered the shape meanwhile: use its typmod, give ours up. */
        TupleDesc result = (TupleDesc) dsa_get_address(area, entry->key.u.shared_desc);
        dshash_release_lock(record_table, entry);
        dshash_delete_key(CurrentSession->shared_typmod_table, &typmod);
        dsa_free(area, shared_desc);
        return result;
    }
    entry->key.u.shared_desc = shared_desc;
    entry->key.shared = true;
    dshash_release_lock(record_table, entry);
    return (TupleDesc) dsa_get_address(area, shared_desc);
}

/* ----------------------------------------------------------------
 * Registration and lookups
 * ----------------------------------------------------------------
 */

void
assign_record_type_typmod(TupleDesc desc)
{
    Assert(desc->row_type == RECORDOID);
    ensure_record_cache_hash();

    TupleDesc *found = (TupleDesc *) hash_search(record_cache_hash, &desc, HASHACT_FIND, nullptr);
    if (found != nullptr) {
        desc->row_typmod = (*found)->row_typmod;
        return;
    }

    MemoryContext old_context = MemoryContextSwitchTo(CacheMemoryContext);
    TupleDesc registered = find_or_make_matching_shared_tupledesc(desc);
    if (registered != nullptr) {
        ensure_record_cache_slot(registered->row_typmod);
    } else {
        /* The slot first, so the typmod does not advance when the array cannot grow. */
        ensure_record_cache_slot(next_record_typmod);
        registered = CreateTupleDescCopy(desc);
        registered->reference_count = 1;
        registered->row_typmod = next_record_typmod++;
    }
    RecordCacheSlot *slot = &record_cache_array[registered->row_typmod];
    slot->descriptor = registered;
    slot->descriptor_id = next_tupledesc_identifier();
    TupleDesc *entry = (TupleDesc *) hash_search(record_cache_hash, &registered, HASHACT_ENTER,
                                                 nullptr);
    *entry = registered;
    MemoryContextSwitchTo(old_context);

    desc->row_typmod = registered->row_typmod;
}

static TupleDesc
lookup_rowtype_tupdesc_internal(Oid type_id, int32 typmod, bool no_error)
{
    if (type_id != RECORDOID) {
        TypeCacheRecord *entry = lookup_type_cache(type_id, TCR_ROW_DESC);
        if (entry->row_desc == nullptr && !no_error)
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("type %s is not composite", format_type_be(type_id)));
        return entry->row_desc;
    }
    if (typmod >= 0) {
        if (typmod < record_cache_array_length &&
            record_cache_array[typmod].descriptor != nullptr)
            return record_cache_array[typmod].descriptor;
        if (CurrentSession != nullptr && CurrentSession->shared_typmod_registry != nullptr) {
            SharedTypmodEntry *entry = (SharedTypmodEntry *) dshash_find(
                CurrentSession->shared_typmod_table, &typmod, false);
            if (entry != nullptr) {
                TupleDesc shared = (TupleDesc) dsa_get_address(CurrentSession->area,
                                                               entry->shared_desc);
                dshash_release_lock(CurrentSession->shared_typmod_table, entry);
                ensure_record_cache_slot(typmod);
                /* Identifiers are this process's own, never taken from another. */
                record_cache_array[typmod].descriptor = shared;
                record_cache_array[typmod].descriptor_id = next_tupledesc_identifier();
                return shared;
            }
        }
    }
    if (!no_error)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("record type has not been registered"));
    return nullptr;
}

TupleDesc
lookup_rowtype_tupdesc(Oid type_id, int32 typmod)
{
    TupleDesc desc = lookup_rowtype_tupdesc_internal(type_id, typmod, false);
    PinTupleDesc(desc);
    return desc;
}

TupleDesc
lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool no_error)
{
    TupleDesc desc = lookup_rowtype_tupdesc_internal(type_id, typmod, no_error);
    if (desc != nullptr)
        PinTupleDesc(desc);
    return desc;
}

TupleDesc
lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod)
{
    return CreateTupleDescCopyConstr(lookup_rowtype_tupdesc_internal(type_id, typmod, false));
}

TupleDesc
lookup_rowtype_tupdesc_domain(Oid type_id, int32 typmod, bool no_error)
{
    if (type_id == RECORDOID) {
        TupleDesc desc = lookup_rowtype_tupdesc_internal(type_id, typmod, no_error);
        if (desc != nullptr)
            PinTupleDesc(desc);
        return desc;
    }
    TypeCacheRecord *entry = lookup_type_cache(type_id, TCR_ROW_DESC | TCR_DOMAIN_BASE_INFO);
    if (entry->typtype == TYPTYPE_DOMAIN)
        return lookup_rowtype_tupdesc_noerror(entry->domain_base_type,
                                              entry->domain_base_typmod, no_error);
    if (entry->row_desc == nullptr) {
        if (!no_error)
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("type %s is not composite", format_type_be(type_id)));
        return nullptr;
    }
    PinTupleDesc(entry->row_desc);
    return entry->row_desc;
}

uint64
assign_record_type_identifier(Oid type_id, int32 typmod)
{
    if (type_id != RECORDOID) {
        TypeCacheRecord *entry = lookup_type_cache(type_id, TCR_ROW_DESC);
        if (entry->row_desc == nullptr)
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("type %s is not composite", format_type_be(type_id)));
        return entry->row_desc_id;
    }
    if (typmod >= 0 && typmod < record_cache_array_length &&
        record_cache_array[typmod].descriptor != nullptr)
        return record_cache_array[typmod].descriptor_id;
    /* An anonymous or unregistered record: a new shape every time, as far as anyone knows. */
    return next_tupledesc_identifier();
}

/* ----------------------------------------------------------------
 * The shared registry
 * ----------------------------------------------------------------
 */

Size
SharedRecordTypmodRegistryEstimate(void)
{
    return sizeof(SharedRecordTypmodRegistry);
}

static void
shared_record_typmod_registry_detach(dsm_segment *segment, Datum arg)
{
    if (CurrentSession->shared_record_table != nullptr) {
        dshash_detach(CurrentSession->shared_record_table);
        CurrentSession->shared_record_table = nullptr;
    }
    if (CurrentSession->shared_typmod_table != nullptr) {
        dshash_detach(CurrentSession->shared_typmod_table);
        CurrentSession->shared_typmod_table = nullptr;
    }
    CurrentSession->shared_typmod_registry = nullptr;
}

void
SharedRecordTypmodRegistryInit(SharedRecordTypmodRegistry *registry, dsm_segment *segment,
                               dsa_area *area)
{
    Assert(CurrentSession != nullptr);
    MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
    DsHashTable *record_table = dshash_create(area, &srtr_record_table_params, area);
    DsHashTable *typmod_table = dshash_create(area, &srtr_typmod_table_params, nullptr);
    MemoryContextSwitchTo(old_context);

    registry->record_table_handle = dshash_get_hash_table_handle(record_table);
    registry->typmod_table_handle = dshash_get_hash_table_handle(typmod_table);
    /* Shared numbers continue after the local ones. */
    __atomic_store_n(&registry->next_typmod, (uint32) next_record_typmod, __ATOMIC_SEQ_CST);
    registry->padding = 0;

    CurrentSession->area = area;
    CurrentSession->shared_record_table = record_table;
    CurrentSession->shared_typmod_table = typmod_table;

    for (int32 typmod = 0; typmod < next_record_typmod; typmod++) {
        TupleDesc local = typmod < record_cache_array_length
                              ? record_cache_array[typmod].descriptor
                              : nullptr;
        if (local == nullptr)
            continue;
        dsa_relative_pointer shared_desc = share_tupledesc(area, local, typmod);
        insert_shared_typmod(typmod, shared_desc);
        SharedRecordKey key = {};
        key.u.local_desc = local;
        bool found;
        SharedRecordEntry *entry = (SharedRecordEntry *) dshash_find_or_insert(record_table,
                                                                              &key, &found);
        if (!found) {
            entry->key.u.shared_desc = shared_desc;
            entry->key.shared = true;
        }
        dshash_release_lock(record_table, entry);
    }

    CurrentSession->shared_typmod_registry = registry;
    if (segment != nullptr)
        on_dsm_detach(segment, shared_record_typmod_registry_detach, (Datum) 0);
}

void
SharedRecordTypmodRegistryAttach(SharedRecordTypmodRegistry *registry)
{
    Assert(CurrentSession != nullptr && CurrentSession->area != nullptr);
    MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
    DsHashTable *record_table = dshash_attach(CurrentSession->area, &srtr_record_table_params,
                                              registry->record_table_handle,
                                              CurrentSession->area);
    DsHashTable *typmod_table = dshash_attach(CurrentSession->area, &srtr_typmod_table_params,
                                              registry->typmod_table_handle, nullptr);
    MemoryContextSwitchTo(old_context);
    if (CurrentSession->segment != nullptr)
        on_dsm_detach(CurrentSession->segment, shared_record_typmod_registry_detach, (Datum) 0);
    CurrentSession->shared_typmod_registry = registry;
    CurrentSession->shared_record_table = record_table;
    CurrentSession->shared_typmod_table = typmod_table;
}

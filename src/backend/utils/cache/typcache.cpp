/*
 * typcache.cpp
 *    The type cache and the registry of anonymous record types.
 *
 * PLACEHOLDER until the catalog caches exist: anonymous record descriptors are registered in
 * a process-local array indexed by typmod (copies in the cache context, never freed); a type
 * of the catalog cannot be looked up, since there is no catalog.
 * PLACEHOLDER for what the transaction manager calls: no type is registered per transaction
 * yet.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

static TupleDesc *record_descriptors = nullptr;
static int32 record_descriptor_count = 0;
static int32 record_descriptor_capacity = 0;

TupleDesc
lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod)
{
    if (type_id != RECORDOID)
        elog(ERROR, "cache lookup failed for type %u", type_id);
    if (typmod < 0 || typmod >= record_descriptor_count)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("record type has not been registered"));
    return CreateTupleDescCopy(record_descriptors[typmod]);
}

void
assign_record_type_typmod(TupleDesc desc)
{
    Assert(desc->row_type == RECORDOID);
    MemoryContext owner = CacheMemoryContext != nullptr ? CacheMemoryContext : TopMemoryContext;

    if (record_descriptor_count == record_descriptor_capacity) {
        int32 capacity = Max(record_descriptor_capacity * 2, 64);
        record_descriptors = record_descriptors == nullptr
                                 ? (TupleDesc *) MemoryContextAlloc(owner, capacity * sizeof(TupleDesc))
                                 : (TupleDesc *) repalloc(record_descriptors, capacity * sizeof(TupleDesc));
        record_descriptor_capacity = capacity;
    }
    MemoryContext old_context = MemoryContextSwitchTo(owner);
    TupleDesc registered = CreateTupleDescCopy(desc);
    MemoryContextSwitchTo(old_context);

    registered->row_typmod = record_descriptor_count;
    record_descriptors[record_descriptor_count++] = registered;
    desc->row_typmod = registered->row_typmod;
}

void
AtEOXact_TypeCache(void)
{
}

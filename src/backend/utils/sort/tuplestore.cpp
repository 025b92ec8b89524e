/*
 * tuplestore.cpp
 *    Tuple stores.
 *
 * PLACEHOLDER until the executor exists: a store remembers how it was begun; storing rows
 * is not supported yet.
 */
#include "norvex.h"

#include "executor/tuptable.h"
#include "utils/tuplestore.h"

struct Tuplestorestate
{
    bool random_access;
    bool inter_transaction;
    int work_mem_kb;
};

Tuplestorestate *
tuplestore_begin_heap(bool random_access, bool inter_transaction, int work_mem_kb)
{
    Tuplestorestate *store = (Tuplestorestate *) palloc0(sizeof(Tuplestorestate));

    store->random_access = random_access;
    store->inter_transaction = inter_transaction;
    store->work_mem_kb = work_mem_kb;
    return store;
}

void
tuplestore_putvalues(Tuplestorestate *store, TupleDesc desc, const Datum *values,
                     const bool *nulls)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("tuple stores are not supported yet"));
}

void
tuplestore_end(Tuplestorestate *store)
{
    pfree(store);
}

bool
tuplestore_gettupleslot(Tuplestorestate *store, bool forward, bool copy, TupleTableSlot *slot)
{
    /* Nothing can have been stored. */
    slot_clear(slot);
    return false;
}

void
tuplestore_rescan(Tuplestorestate *store)
{
}

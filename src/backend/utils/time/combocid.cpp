/*
 * combocid.cpp
 *    Combo command ids: a per-transaction table of (cmin, cmax) pairs, so that a row its own
 *    transaction inserted and then deleted keeps both command ids in one header field.
 *
 * Only the transaction that inserted a row ever needs its cmin and cmax, so the table is
 * private and lives in TopTransactionContext until the transaction ends. A pair's combo id
 * is its index in the pair array, in order of first use; the hash table maps a pair back to
 * its id, so that the same pair always gets the same id within a transaction.
 *
 * Invariants: pair_count <= pair_capacity; the hash table holds exactly the pairs of the
 * array, each with its index; both are empty (null) outside a transaction that used them.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/xact.h"
#include "storage/shmem.h"
#include "utils/combocid.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

typedef struct ComboCidKeyData
{
    CommandId cmin;
    CommandId cmax;
} ComboCidKeyData;

typedef struct ComboCidEntryData
{
    ComboCidKeyData key;
    CommandId combocid;
} ComboCidEntryData;

#define COMBOCID_INITIAL_SIZE 100

static DynamicHashTable *comboHash = nullptr;
static ComboCidKeyData *comboCids = nullptr;
static int usedComboCids = 0;
static int sizeComboCids = 0;

static CommandId
GetComboCommandId(CommandId cmin, CommandId cmax)
{
    if (comboHash == nullptr) {
        /* Created first, so that a failure leaves no array without its table. */
        HashControl control = {};
        control.key_size = sizeof(ComboCidKeyData);
        control.entry_size = sizeof(ComboCidEntryData);
        control.context = TopTransactionContext;
        comboHash = hash_create("Combo CIDs", COMBOCID_INITIAL_SIZE, &control,
                                HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);
        comboCids = (ComboCidKeyData *) MemoryContextAlloc(
            TopTransactionContext, sizeof(ComboCidKeyData) * COMBOCID_INITIAL_SIZE);
        sizeComboCids = COMBOCID_INITIAL_SIZE;
        usedComboCids = 0;
    }

    /* Grown before the insertion, so that a failure here leaves both structures in step. */
    if (usedComboCids >= sizeComboCids) {
        int new_size = sizeComboCids * 2;
        comboCids = (ComboCidKeyData *) repalloc(comboCids, sizeof(ComboCidKeyData) * new_size);
        sizeComboCids = new_size;
    }

    ComboCidKeyData key;
    memset(&key, 0, sizeof(key));
    key.cmin = cmin;
    key.cmax = cmax;
    bool found;
    ComboCidEntryData *entry =
        (ComboCidEntryData *) hash_search(comboHash, &key, HASHACT_ENTER, &found);
    if (found)
        return entry->combocid;

    CommandId combocid = (CommandId) usedComboCids;
    comboCids[combocid] = key;
    usedComboCids++;
    entry->combocid = combocid;
    return combocid;
}

static CommandId
GetRealCmin(CommandId combocid)
{
    Assert(combocid < (CommandId) usedComboCids);
    return comboCids[combocid].cmin;
}

static CommandId
GetRealCmax(CommandId combocid)
{
    Assert(combocid < (CommandId) usedComboCids);
    return comboCids[combocid].cmax;
}

CommandId
HeapTupleHeaderGetCmin(const HeapTupleHeaderData *tup)
{
    if ((tup->infomask & HEAP_COMBOCID) != 0)
        return GetRealCmin(tup->cid);
    return tup->cid;
}

CommandId
HeapTupleHeaderGetCmax(const HeapTupleHeaderData *tup)
{
    if ((tup->infomask & HEAP_COMBOCID) != 0)
        return GetRealCmax(tup->cid);
    return tup->cid;
}

void
HeapTupleHeaderAdjustCmax(const HeapTupleHeaderData *tup, CommandId *cmax, bool *iscombo)
{
    /* A row of another transaction: its cmin matters to nobody here. */
    if ((tup->infomask & HEAP_XMIN_COMMITTED) != 0 ||
        !TransactionIdIsCurrentTransactionId(tup->xmin)) {
        *iscombo = false;
        return;
    }
    CommandId cmin = HeapTupleHeaderGetCmin(tup);
    *cmax = GetComboCommandId(cmin, *cmax);
    *iscombo = true;
}

void
AtEOXact_ComboCid(void)
{
    /* The memory goes with TopTransactionContext. */
    comboHash = nullptr;
    comboCids = nullptr;
    usedComboCids = 0;
    sizeComboCids = 0;
}

Size
EstimateComboCIDStateSpace(void)
{
    Size size = sizeof(int32);
    return add_size(size, mul_size(sizeof(ComboCidKeyData), usedComboCids));
}

void
SerializeComboCIDState(Size maxsize, char *start_address)
{
    int32 count = usedComboCids;
    Size needed = EstimateComboCIDStateSpace();

    if (needed > maxsize)
        elog(ERROR, "not enough space to serialize ComboCID state");
    memcpy(start_address, &count, sizeof(count));
    if (count > 0)
        memcpy(start_address + sizeof(count), comboCids, sizeof(ComboCidKeyData) * count);
}

void
RestoreComboCIDState(char *comboCIDstate)
{
    int32 count;

    Assert(comboCids == nullptr && comboHash == nullptr);
    memcpy(&count, comboCIDstate, sizeof(count));
    for (int32 i = 0; i < count; i++) {
        ComboCidKeyData pair;
        memcpy(&pair, comboCIDstate + sizeof(count) + i * sizeof(ComboCidKeyData), sizeof(pair));
        if (GetComboCommandId(pair.cmin, pair.cmax) != (CommandId) i)
            elog(ERROR, "unexpected command ID while restoring combo CIDs");
    }
}

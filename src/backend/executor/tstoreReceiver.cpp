/*
 * tstoreReceiver.cpp
 *    The receiver that appends every row it is given to a tuple store.
 *
 * It picks its way of receiving at start-up from the incoming row type: plain (the slot's
 * row is copied as it is), mapped (converted to the target row type first) or detoasting
 * (values stored out of line are fetched, so that the stored row no longer points into a
 * table that may change). Shutting down frees what start-up made, so one receiver can be
 * started again for another run.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "access/tupconvert.h"
#include "executor/tstoreReceiver.h"
#include "executor/tuptable.h"
#include "utils/tuplestore.h"
#include "varatt.h"

typedef struct TupleStoreReceiver
{
    DestReceiver pub;
    Tuplestorestate *store;
    MemoryContext context;      /* where rows are appended */
    bool detoast;               /* fetch out-of-line values */
    TupleDesc target_desc;      /* convert rows to this row type, or null */
    const char *map_failure_msg; /* the text of a conversion error */
    Datum *out_values;          /* detoasting workspace, one per column */
    Datum *to_free;             /* values fetched for the current row */
    ConversionMap *map;         /* null when no conversion is needed */
    TupleTableSlot *map_slot;   /* holds a converted row */
} TupleStoreReceiver;

static bool
tstore_receive_plain(TupleTableSlot *slot, DestReceiver *self)
{
    TupleStoreReceiver *receiver = (TupleStoreReceiver *) self;

    tuplestore_puttupleslot(receiver->store, slot);
    return true;
}

static bool
tstore_receive_mapped(TupleTableSlot *slot, DestReceiver *self)
{
    TupleStoreReceiver *receiver = (TupleStoreReceiver *) self;

    execute_attr_map_slot(receiver->map->attrMap, slot, receiver->map_slot);
    tuplestore_puttupleslot(receiver->store, receiver->map_slot);
    return true;
}

static bool
tstore_receive_detoast(TupleTableSlot *slot, DestReceiver *self)
{
    TupleStoreReceiver *receiver = (TupleStoreReceiver *) self;
    TupleDesc desc = slot->tupdesc;
    int fetched = 0;

    slot_ensureallattrs(slot);
    for (int i = 0; i < desc->attribute_count; i++) {
        Datum value = slot->values[i];
        Form_qz_attribute attr = TupleDescAttr(desc, i);

        if (!attr->attisdropped && attr->attlen == -1 && !slot->isnull[i] &&
            VARATT_IS_EXTERNAL(DatumGetPointer(value))) {
            value = PointerGetDatum(detoast_external_attr((struct varlena *) DatumGetPointer(value)));
            receiver->to_free[fetched++] = value;
        }
        receiver->out_values[i] = value;
    }

    MemoryContext saved_context = MemoryContextSwitchTo(receiver->context);
    tuplestore_putvalues(receiver->store, desc, receiver->out_values, slot->isnull);
    MemoryContextSwitchTo(saved_context);

    for (int i = 0; i < fetched; i++)
        pfree(DatumGetPointer(receiver->to_free[i]));
    return true;
}

static void
tstore_startup(DestReceiver *self, int operation, TupleDesc typeinfo)
{
    TupleStoreReceiver *receiver = (TupleStoreReceiver *) self;
    bool needs_detoast = false;
    int count = typeinfo->attribute_count;

    if (receiver->detoast) {
        for (int i = 0; i < count; i++) {
            Form_qz_attribute attr = TupleDescAttr(typeinfo, i);
            if (!attr->attisdropped && attr->attlen == -1) {
                needs_detoast = true;
                break;
            }
        }
    }

    receiver->map = receiver->target_desc != nullptr
                        ? convert_tuples_by_position(typeinfo, receiver->target_desc,
                                                     receiver->map_failure_msg)
                        : nullptr;

    if (needs_detoast) {
        /* Callers do not ask for detoasting and conversion together. */
        receiver->pub.receive_slot = tstore_receive_detoast;
        receiver->out_values =
            (Datum *) MemoryContextAlloc(receiver->context, Max(count, 1) * sizeof(Datum));
        receiver->to_free =
            (Datum *) MemoryContextAlloc(receiver->context, Max(count, 1) * sizeof(Datum));
        receiver->map_slot = nullptr;
    } else if (receiver->map != nullptr) {
        receiver->pub.receive_slot = tstore_receive_mapped;
        receiver->out_values = nullptr;
        receiver->to_free = nullptr;
        receiver->map_slot = MakeSingleTupleTableSlot(receiver->target_desc, &TTSOpsVirtual);
    } else {
        receiver->pub.receive_slot = tstore_receive_plain;
        receiver->out_values = nullptr;
        receiver->to_free = nullptr;
        receiver->map_slot = nullptr;
    }
}

static void
tstore_shutdown(DestReceiver *self)
{
    TupleStoreReceiver *receiver = (TupleStoreReceiver *) self;

    if (receiver->out_values != nullptr)
        pfree(receiver->out_values);
    receiver->out_values = nullptr;
    if (receiver->to_free != nullptr)
        pfree(receiver->to_free);
    receiver->to_free = nullptr;
    if (receiver->map != nullptr)
        free_conversion_map(receiver->map);
    receiver->map = nullptr;
    if (receiver->map_slot != nullptr)
        ExecDropSingleTupleTableSlot(receiver->map_slot);
    receiver->map_slot = nullptr;
}

static void
tstore_destroy(DestReceiver *self)
{
    pfree(self);
}

DestReceiver *
CreateTuplestoreDestReceiver(void)
{
    TupleStoreReceiver *receiver = (TupleStoreReceiver *) palloc0(sizeof(TupleStoreReceiver));

    receiver->pub.receive_slot = tstore_receive_plain;
    receiver->pub.startup = tstore_startup;
    receiver->pub.shutdown = tstore_shutdown;
    receiver->pub.destroy = tstore_destroy;
    receiver->pub.kind = dest_tuplestore;
    return &receiver->pub;
}

void
SetTuplestoreDestReceiverParams(DestReceiver *self, Tuplestorestate *tStore,
                                MemoryContext tContext, bool detoast, TupleDesc target_tupdesc,
                                const char *map_failure_msg)
{
    TupleStoreReceiver *receiver = (TupleStoreReceiver *) self;

    Assert(receiver->pub.kind == dest_tuplestore);
    receiver->store = tStore;
    receiver->context = tContext;
    receiver->detoast = detoast;
    receiver->target_desc = target_tupdesc;
    receiver->map_failure_msg = map_failure_msg;
}

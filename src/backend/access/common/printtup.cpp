/*
 * printtup.cpp
 *    Result rows to the client as protocol messages, and to standard output in single-user
 *    and bootstrap mode.
 *
 * The client receiver describes the row shape in a RowDescription ('T') message, then sends
 * each row as a DataRow ('D'): per column a 4-byte length (-1 for null) and the value's text
 * (format 0) or binary send form without its length header (format 1), as the client asked
 * per column in Bind. Message framing and encoding conversion belong to the protocol layer.
 *
 * Memory: one message buffer serves every message of a receiver; per-row allocations (output
 * strings, send forms) go to a row context that is reset after each row, so a long result
 * runs in constant memory. An error in an output function leaves the row context to be
 * reset by the next row or deleted at shut-down.
 *
 * The output functions are chosen for the declared column types when the first row comes,
 * and again whenever the row shape of incoming slots changes.
 */
#include "norvex.h"

#include "access/printtup.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "libzk/zkformat.h"
#include "nodes/expr_nodes.h"
#include "tcop/pquery.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/portal.h"

/* How each column of a row is sent. */
typedef struct PrinttupColumnInfo
{
    Oid output_function; /* text output function (format 0) */
    Oid send_function;   /* binary send function (format 1) */
    bool is_varlena;
    int16 format;            /* 0 text, 1 binary */
    FunctionLookup function; /* the chosen function, looked up */
} PrinttupColumnInfo;

typedef struct RemotePrintState
{
    DestReceiver pub;              /* the operations; must come first */
    Portal portal;                 /* whose format codes apply */
    bool send_description;         /* send RowDescription at start-up */
    TupleDesc prepared_desc;       /* the shape column_info was prepared for */
    int prepared_count;
    PrinttupColumnInfo *column_info;
    StringInfoData buffer;         /* reused for every message */
    MemoryContext row_context;     /* reset after each row */
} RemotePrintState;

/*
 * Room a column's entry of RowDescription can take: a name at 4 bytes a character and six
 * fixed fields.
 */
#define ROW_DESCRIPTION_COLUMN_BYTES (NAMEDATALEN * 4 + 6 * (int) sizeof(int16))

static bool printtup_receive(TupleTableSlot *slot, DestReceiver *self);
static void printtup_begin(DestReceiver *self, int operation, TupleDesc typeinfo);
static void printtup_end(DestReceiver *self);
static void printtup_free(DestReceiver *self);

DestReceiver *
printtup_create_DR(CommandDestKind kind)
{
    RemotePrintState *state = (RemotePrintState *) palloc0(sizeof(RemotePrintState));

    state->pub.receive_slot = printtup_receive;
    state->pub.startup = printtup_begin;
    state->pub.shutdown = printtup_end;
    state->pub.destroy = printtup_free;
    state->pub.kind = kind;
    /* Only the simple query protocol describes rows at execution; Execute already did. */
    state->send_description = kind == dest_remote;
    return &state->pub;
}

void
SetRemoteDestReceiverParams(DestReceiver *self, Portal portal)
{
    Assert(self->kind == dest_remote || self->kind == dest_remote_execute);
    ((RemotePrintState *) self)->portal = portal;
}

/* ----------------------------------------------------------------
 * RowDescription
 * ----------------------------------------------------------------
 */

/* The next target entry from *position on that is part of the visible result, or null. */
static TargetEntry *
next_visible_target(List *targets, int *position)
{
    while (*position < list_length(targets)) {
        TargetEntry *target = (TargetEntry *) list_nth(targets, (*position)++);
        if (!target->resjunk)
            return target;
    }
    return nullptr;
}

void
SendRowDescriptionMessage(StringInfo buf, TupleDesc typeinfo, List *targets, int16 *formats)
{
    int count = typeinfo->attribute_count;
    int target_position = 0;

    zk_beginmessage_reuse(buf, 'T');
    zk_sendint16(buf, (uint16) count);
    /* One enlargement for all columns instead of one per field. */
    enlargeStringInfo(buf, count * ROW_DESCRIPTION_COLUMN_BYTES);

    for (int i = 0; i < count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(typeinfo, i);
        int32 typmod = attribute->atttypmod;
        /* The client is told the base type of a domain, with the typmod it applies. */
        Oid type_id = getBaseTypeAndTypmod(attribute->atttypid, &typmod);

        TargetEntry *target = next_visible_target(targets, &target_position);
        Oid origin_table = target != nullptr ? target->resorigtbl : InvalidOid;
        AttrNumber origin_column = target != nullptr ? target->resorigcol : 0;
        int16 format = formats != nullptr ? formats[i] : 0;

        zk_sendstring(buf, NameStr(attribute->attname));
        zk_sendint32(buf, origin_table);
        zk_sendint16(buf, (uint16) origin_column);
        zk_sendint32(buf, type_id);
        zk_sendint16(buf, (uint16) attribute->attlen);
        zk_sendint32(buf, (uint32) typmod);
        zk_sendint16(buf, (uint16) format);
    }
    zk_endmessage_reuse(buf);
}

/* ----------------------------------------------------------------
 * The client receiver
 * ----------------------------------------------------------------
 */

static void
printtup_begin(DestReceiver *self, int operation, TupleDesc typeinfo)
{
    RemotePrintState *state = (RemotePrintState *) self;

    initStringInfo(&state->buffer);
    state->row_context = AllocSetContextCreate(CurrentMemoryContext, "printtup",
                                               MEMCTX_SIZES_DEFAULT);
    if (state->send_description) {
        Portal portal = state->portal;
        SendRowDescriptionMessage(&state->buffer, typeinfo,
                                  portal != nullptr ? FetchPortalTargetList(portal) : NIL,
                                  portal != nullptr ? portal->formats : nullptr);
    }
}

/* Chooses and looks up each column's output or send function for the row shape. */
static void
printtup_prepare_info(RemotePrintState *state, TupleDesc typeinfo, int count)
{
    int16 *formats = state->portal != nullptr ? state->portal->formats : nullptr;

    if (state->column_info != nullptr)
        pfree(state->column_info);
    state->column_info = nullptr;
    /* Forgotten until the new information is complete, so a failure here retries. */
    state->prepared_desc = nullptr;
    state->prepared_count = 0;
    if (count <= 0) {
        state->prepared_desc = typeinfo;
        return;
    }

    PrinttupColumnInfo *column_info =
        (PrinttupColumnInfo *) palloc0(count * sizeof(PrinttupColumnInfo));
    state->column_info = column_info;
    for (int i = 0; i < count; i++) {
        PrinttupColumnInfo *info = &column_info[i];
        Oid type_id = TupleDescAttr(typeinfo, i)->atttypid;

        info->format = formats != nullptr ? formats[i] : 0;
        if (info->format == 0) {
            getTypeOutputInfo(type_id, &info->output_function, &info->is_varlena);
            fmgr_info(info->output_function, &info->function);
        } else if (info->format == 1) {
            getTypeBinaryOutputInfo(type_id, &info->send_function, &info->is_varlena);
            fmgr_info(info->send_function, &info->function);
        } else {
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("unsupported format code: %d", info->format));
        }
    }
    state->prepared_desc = typeinfo;
    state->prepared_count = count;
}

static bool
printtup_receive(TupleTableSlot *slot, DestReceiver *self)
{
    RemotePrintState *state = (RemotePrintState *) self;
    TupleDesc typeinfo = slot->tupdesc;
    int count = typeinfo->attribute_count;

    if (state->prepared_desc != typeinfo || state->prepared_count != count)
        printtup_prepare_info(state, typeinfo, count);

    slot_ensureattrs(slot, count);

    MemoryContext old_context = MemoryContextSwitchTo(state->row_context);
    StringInfo buf = &state->buffer;

    zk_beginmessage_reuse(buf, 'D');
    zk_sendint16(buf, (uint16) count);
    for (int i = 0; i < count; i++) {
        PrinttupColumnInfo *info = &state->column_info[i];

        if (slot->isnull[i]) {
            zk_sendint32(buf, (uint32) -1);
            continue;
        }
        if (info->format == 0) {
            char *text = OutputFunctionCall(&info->function, slot->values[i]);
            zk_sendcountedtext(buf, text, (int) strlen(text));
        } else {
            bytea *value = SendFunctionCall(&info->function, slot->values[i]);
            zk_sendint32(buf, VARSIZE(value) - VARHDRSZ);
            zk_sendbytes(buf, VARDATA(value), VARSIZE(value) - VARHDRSZ);
        }
    }
    zk_endmessage_reuse(buf);

    MemoryContextSwitchTo(old_context);
    MemoryContextReset(state->row_context);
    return true;
}

static void
printtup_end(DestReceiver *self)
{
    RemotePrintState *state = (RemotePrintState *) self;

    if (state->column_info != nullptr)
        pfree(state->column_info);
    state->column_info = nullptr;
    state->prepared_desc = nullptr;
    state->prepared_count = 0;

    if (state->buffer.data != nullptr)
        pfree(state->buffer.data);
    state->buffer.data = nullptr;

    if (state->row_context != nullptr)
        MemoryContextDelete(state->row_context);
    state->row_context = nullptr;
}

static void
printtup_free(DestReceiver *self)
{
    pfree(self);
}

/* ----------------------------------------------------------------
 * The debug receiver
 * ----------------------------------------------------------------
 */

/* One line about a column, with its value when there is one. */
static void
print_attribute(int number, const FormData_qz_attribute *attribute, const char *value)
{
    qz_printf("\t%2d: %s%s%s%s\t(typeid = %u, len = %d, typmod = %d, byval = %c)\n", number,
              NameStr(attribute->attname), value != nullptr ? " = \"" : "",
              value != nullptr ? value : "", value != nullptr ? "\"" : "", attribute->atttypid,
              attribute->attlen, attribute->atttypmod, attribute->attbyval ? 't' : 'f');
}

void
debugStartup(DestReceiver *self, int operation, TupleDesc typeinfo)
{
    for (int i = 0; i < typeinfo->attribute_count; i++)
        print_attribute(i + 1, TupleDescAttr(typeinfo, i), nullptr);
    qz_printf("\t----\n");
}

bool
debugtup(TupleTableSlot *slot, DestReceiver *self)
{
    TupleDesc typeinfo = slot->tupdesc;

    for (int i = 0; i < typeinfo->attribute_count; i++) {
        slot_ensureattrs(slot, i + 1);
        if (slot->isnull[i])
            continue;

        const FormData_qz_attribute *attribute = TupleDescAttr(typeinfo, i);
        Oid output_function;
        bool is_varlena;
        getTypeOutputInfo(attribute->atttypid, &output_function, &is_varlena);
        char *value = OidOutputFunctionCall(output_function, slot->values[i]);
        print_attribute(i + 1, attribute, value);
    }
    qz_printf("\t----\n");
    return true;
}

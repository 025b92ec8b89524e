/*
 * queryjumblefuncs.cpp
 *    Query jumbling: the query identifier of an analysed Query and the positions of its
 *    constants, and the text of one statement cut out of a multi-statement string.
 *
 * A walk over the tree appends every node's tag and a chosen subset of its fields to a
 * 1,024-byte buffer; the identifier is the 64-bit hash of that buffer. The per-type routines
 * are generated from nodes/nodedefs.txt (nodes/queryjumblefuncs_funcs.inc): by default the
 * fields of the type's text form in order, locations excepted; the table marks the fields a
 * type leaves out (jumble=ignore), the locations recorded as constants
 * (jumble=record_location) and the fields handled here (jumble=custom). Lists, raw constants,
 * parameters, element lists that are squashed and extensible nodes are written here.
 *
 * Invariants of the byte stream, on which stored identifiers depend: fields go in at their
 * in-memory width and byte order; a run of null pointers costs one 4-byte count, written just
 * before the next value or at the end; a full buffer is folded into its 8-byte hash only when
 * more bytes arrive, so how the appends are split never changes the result.
 */
#include "norvex.h"

#include "common/hashfn.h"
#include "miscadmin.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "nodes/queryjumble.h"
#include "parser/scansup.h"

/* Setting "compute_query_id". */
int compute_query_id = COMPUTE_QUERY_ID_AUTO;
/* A module asked for identifiers (EnableQueryId); only ever goes from false to true. */
bool query_id_enabled = false;

/* Entries of the constant-location array at the start; it doubles as needed. */
#define INITIAL_CONST_LOCATIONS 32

/* Builtin functions have identifiers up to this one; only their casts count as constants. */
#define LAST_BUILTIN_FUNCTION_ID 10000

static void _jumbleNode(QueryJumbleState *jstate, const Node *node);

/* ----------------------------------------------------------------
 * Appending bytes
 * ----------------------------------------------------------------
 */

/* Appends bytes, folding the full buffer into its hash whenever more bytes arrive. */
static void
append_raw_slow(QueryJumbleState *jstate, const unsigned char *bytes, Size size)
{
    unsigned char *buffer = jstate->buffer;

    while (size > 0) {
        if (jstate->buffer_used >= JUMBLE_BUFFER_SIZE) {
            uint64 folded = hash_bytes_extended(buffer, JUMBLE_BUFFER_SIZE, 0);
            memcpy(buffer, &folded, sizeof(folded));
            jstate->buffer_used = sizeof(folded);
        }
        Size part = Min(size, (Size) (JUMBLE_BUFFER_SIZE - jstate->buffer_used));
        memcpy(buffer + jstate->buffer_used, bytes, part);
        jstate->buffer_used += part;
        bytes += part;
        size -= part;
    }
}

static inline void
append_raw(QueryJumbleState *jstate, const unsigned char *bytes, Size size)
{
    if (likely(jstate->buffer_used + size <= JUMBLE_BUFFER_SIZE)) {
        memcpy(jstate->buffer + jstate->buffer_used, bytes, size);
        jstate->buffer_used += size;
        return;
    }
    append_raw_slow(jstate, bytes, size);
}

/* Writes the count of the null pointers met since the last value, if any. */
static void
_jumbleFlushNulls(QueryJumbleState *jstate)
{
    if (jstate->pending_null_count == 0)
        return;
    int32 count = jstate->pending_null_count;
    jstate->pending_null_count = 0;
    append_raw(jstate, (const unsigned char *) &count, sizeof(count));
}

static inline void
_jumbleBytes(QueryJumbleState *jstate, const void *bytes, Size size)
{
    if (unlikely(jstate->pending_null_count != 0))
        _jumbleFlushNulls(jstate);
    append_raw(jstate, (const unsigned char *) bytes, size);
}

/* A null string costs nothing until a value follows; otherwise its bytes and terminator. */
static inline void
_jumbleString(QueryJumbleState *jstate, const char *text)
{
    if (text == nullptr) {
        jstate->pending_null_count++;
        return;
    }
    _jumbleBytes(jstate, text, strlen(text) + 1);
}

/* Records a constant's position; an unknown position (below 0) records nothing. */
static void
_jumbleRecordConst(QueryJumbleState *jstate, bool is_extern_param, int32 location, int32 length)
{
    if (location < 0)
        return;
    if (jstate->const_locations_count >= jstate->const_locations_capacity) {
        jstate->const_locations_capacity *= 2;
        jstate->const_locations = (ConstLocation *) repalloc(
            jstate->const_locations,
            (Size) jstate->const_locations_capacity * sizeof(ConstLocation));
    }
    ConstLocation *entry = &jstate->const_locations[jstate->const_locations_count++];
    entry->location = location;
    entry->length = length;
    entry->is_squashed_list = length >= 0;
    entry->is_extern_param = is_extern_param;
}

/* The macros of the generated routines: "node" is the typed node being jumbled. */
#define JUMBLE_FIELD(fld) _jumbleBytes(jstate, &node->fld, sizeof(node->fld))
#define JUMBLE_STRING(fld) _jumbleString(jstate, node->fld)
#define JUMBLE_NODE(fld) _jumbleNode(jstate, (const Node *) node->fld)
#define JUMBLE_LOCATION(fld) _jumbleRecordConst(jstate, false, node->fld, -1)

/* ----------------------------------------------------------------
 * Hand-written rules
 * ----------------------------------------------------------------
 */

/* Pointer lists by their elements, the scalar lists by their 32-bit values; no length. */
static void
_jumbleList(QueryJumbleState *jstate, const List *list)
{
    if (IsA(list, List)) {
        for (int i = 0; i < list->length; i++)
            _jumbleNode(jstate, (const Node *) list->cells[i].ptr_value);
        return;
    }
    for (int i = 0; i < list->length; i++)
        _jumbleBytes(jstate, &list->cells[i].int_value, sizeof(int32));
}

/* A raw constant: its null flag, then its value node's tag and value. */
static void
_jumbleA_Const(QueryJumbleState *jstate, const Node *node_arg)
{
    const A_Const *node = (const A_Const *) node_arg;

    JUMBLE_FIELD(isnull);
    if (node->isnull)
        return;

    NodeTag value_tag = nodeTag(&node->val);
    _jumbleBytes(jstate, &value_tag, sizeof(value_tag));
    switch (value_tag) {
        case T_Integer:
            JUMBLE_FIELD(val.ival.intval);
            break;
        case T_Boolean:
            JUMBLE_FIELD(val.boolval.boolval);
            break;
        case T_Float:
            JUMBLE_STRING(val.fval.floatstr);
            break;
        case T_String:
            JUMBLE_STRING(val.sval.strval);
            break;
        case T_BitString:
            JUMBLE_STRING(val.bsval.bitstr);
            break;
        default:
            elog(ERROR, "unrecognized node type: %d", (int) value_tag);
    }
}

/* A module's node contributes only the name of its registration. */
static void
_jumbleExtensibleNode(QueryJumbleState *jstate, const Node *node_arg)
{
    const ExtensibleNode *node = (const ExtensibleNode *) node_arg;

    JUMBLE_STRING(extnodename);
}

/* An external parameter's position is recorded like a constant's. */
static void
_jumbleParam_location(QueryJumbleState *jstate, const Param *node)
{
    if (node->paramkind != PARAM_EXTERN)
        return;
    _jumbleRecordConst(jstate, true, node->location, -1);
    if (node->paramid > jstate->max_extern_param_id)
        jstate->max_extern_param_id = node->paramid;
}

/*
 * Whether an element counts as a constant for squashing: a Const, an external Param, or a
 * cast through a builtin function of such constants, under any number of relabellings and
 * I/O coercions.
 */
static bool
_jumbleIsSquashableConst(const Node *element)
{
    while (element != nullptr) {
        if (IsA(element, RelabelType))
            element = (const Node *) ((const RelabelType *) element)->arg;
        else if (IsA(element, CoerceViaIO))
            element = (const Node *) ((const CoerceViaIO *) element)->arg;
        else
            break;
    }
    if (element == nullptr)
        return false;
    if (IsA(element, Const))
        return true;
    if (IsA(element, Param))
        return ((const Param *) element)->paramkind == PARAM_EXTERN;
    if (!IsA(element, FuncExpr))
        return false;

    const FuncExpr *func = (const FuncExpr *) element;
    if (func->funcformat != COERCE_EXPLICIT_CAST && func->funcformat != COERCE_IMPLICIT_CAST)
        return false;
    if (func->funcid > LAST_BUILTIN_FUNCTION_ID)
        return false;
    for (int i = 0; i < list_length(func->args); i++) {
        const Node *argument = (const Node *) list_nth(func->args, i);
        if (argument != nullptr && IsA(argument, Const))
            continue;
        /* A cast of a cast ... may nest deeply: give up rather than raise an error. */
        if (i == 0 && stack_is_too_deep())
            return false;
        if (!_jumbleIsSquashableConst(argument))
            return false;
    }
    return true;
}

static bool
_jumbleIsSquashableList(const List *elements)
{
    if (list_length(elements) < 2)
        return false;
    for (int i = 0; i < elements->length; i++)
        if (!_jumbleIsSquashableConst((const Node *) elements->cells[i].ptr_value))
            return false;
    return true;
}

/*
 * An array of two or more constants appends nothing: it is recorded as one constant covering
 * the text between its brackets, so arrays that differ only in how many constants they list
 * share an identifier.
 */
static void
_jumbleArrayExpr_elements(QueryJumbleState *jstate, const ArrayExpr *node)
{
    if (node->list_start > 0 && node->list_end > 0 && _jumbleIsSquashableList(node->elements)) {
        _jumbleRecordConst(jstate, false, node->list_start + 1,
                           node->list_end - node->list_start - 1);
        jstate->has_squashed_list = true;
        return;
    }
    JUMBLE_NODE(elements);
}

/* A relation is identified by the name the range table lists it under, not by its OID. */
static void
_jumbleRangeTblEntry_eref(QueryJumbleState *jstate, const RangeTblEntry *node)
{
    const Alias *eref = node->eref;

    if (eref == nullptr) {
        jstate->pending_null_count++;
        return;
    }
    NodeTag tag = nodeTag(eref);
    _jumbleBytes(jstate, &tag, sizeof(tag));
    _jumbleString(jstate, eref->aliasname);
}

/* The parser decides whether a SET's arguments belong to the identifier. */
static void
_jumbleVariableSetStmt_args(QueryJumbleState *jstate, const VariableSetStmt *node)
{
    if (node->jumble_args)
        JUMBLE_NODE(args);
}

#include "nodes/queryjumblefuncs_funcs.inc"

/* ----------------------------------------------------------------
 * The walk
 * ----------------------------------------------------------------
 */
static void
_jumbleNode(QueryJumbleState *jstate, const Node *node)
{
    if (node == nullptr) {
        jstate->pending_null_count++;
        return;
    }

    /* Deep trees end in the stack-depth error instead of overflowing the stack. */
    check_stack_depth();

    NodeTag tag = nodeTag(node);
    _jumbleBytes(jstate, &tag, sizeof(tag));

    switch (tag) {
#include "nodes/queryjumblefuncs_switch.inc"

        case T_List:
        case T_IntegerList:
        case T_ObjectIdList:
        case T_TransactionIdList:
            _jumbleList(jstate, (const List *) node);
            break;
        default:
            /* Only the tag counts; the walk goes on with the rest of the tree. */
            elog(WARNING, "unrecognized node type: %d", (int) tag);
            break;
    }
}

QueryJumbleState *
JumbleQuery(Query *query)
{
    QueryJumbleState *jstate = (QueryJumbleState *) palloc(sizeof(QueryJumbleState));

    jstate->buffer = (unsigned char *) palloc(JUMBLE_BUFFER_SIZE);
    jstate->buffer_used = 0;
    jstate->const_locations =
        (ConstLocation *) palloc(INITIAL_CONST_LOCATIONS * sizeof(ConstLocation));
    jstate->const_locations_capacity = INITIAL_CONST_LOCATIONS;
    jstate->const_locations_count = 0;
    jstate->max_extern_param_id = 0;
    jstate->has_squashed_list = false;
    jstate->pending_null_count = 0;

    _jumbleNode(jstate, (const Node *) query);
    _jumbleFlushNulls(jstate);

    /* Parameter numbers no longer match the normalised text once a list was squashed. */
    if (jstate->has_squashed_list)
        jstate->max_extern_param_id = 0;

    int64 query_id = (int64) hash_bytes_extended(jstate->buffer, (int) jstate->buffer_used, 0);
    /* 0 means "not computed"; a utility statement and any other one differ even then. */
    if (query_id == 0)
        query_id = query->utilityStmt != nullptr ? 2 : 1;
    query->queryId = query_id;
    return jstate;
}

void
EnableQueryId(void)
{
    if (compute_query_id != COMPUTE_QUERY_ID_OFF)
        query_id_enabled = true;
}

const char *
CleanQuerytext(const char *query, int32 *location, int32 *len)
{
    int32 query_location = *location;
    int32 query_len = *len;

    if (query_location >= 0) {
        query += query_location;
        if (query_len <= 0)
            query_len = (int32) strlen(query);
    } else {
        query_location = 0;
        query_len = (int32) strlen(query);
    }

    while (query_len > 0 && scanner_isspace(query[0])) {
        query++;
        query_location++;
        query_len--;
    }
    while (query_len > 0 && scanner_isspace(query[query_len - 1]))
        query_len--;

    *location = query_location;
    *len = query_len;
    return query;
}

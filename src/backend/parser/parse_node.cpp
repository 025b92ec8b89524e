/*
 * parse_node.cpp
 *    The parse state of one statement level and the small services every step of analysis
 *    uses: error positions (a byte offset into the statement text turned into the 1-based
 *    character position a client shows), a context callback that lends that position to
 *    errors raised by code that knows nothing of the statement, literal constants turned
 *    into typed constants, and the two entry points of container subscripting.
 *
 * Relies on the statement text being in the database encoding, so that the character count
 * of its first location bytes is the position a client counts, and on the input functions
 * of numeric and bit for literals that are not plain integers.
 *
 * Invariants: a child state shares its parent's statement text and reference hooks; the
 * target relation of a state is open exactly while the state holds it; a position callback
 * is on the error context stack only between its setup and cancel.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/miscnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/subscripting.h"
#include "nodes/value.h"
#include "parser/parse_node.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"

ParseState *
make_parsestate(ParseState *parentState)
{
    ParseState *pstate = (ParseState *) palloc0(sizeof(ParseState));

    pstate->parentState = parentState;
    pstate->nextResno = 1;
    pstate->resolveUnknowns = true;

    if (parentState != nullptr) {
        pstate->sourceText = parentState->sourceText;
        pstate->preColumnRefHook = parentState->preColumnRefHook;
        pstate->postColumnRefHook = parentState->postColumnRefHook;
        pstate->paramRefHook = parentState->paramRefHook;
        pstate->coerceParamHook = parentState->coerceParamHook;
        pstate->refHookState = parentState->refHookState;
        pstate->queryEnv = parentState->queryEnv;
    }
    return pstate;
}

void
free_parsestate(ParseState *pstate)
{
    /*
     * The limit is checked here rather than per entry, so that a too-long list is reported
     * once, after the rest of the statement was analysed.
     */
    if (pstate->nextResno - 1 > MaxTupleAttributeNumber)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_COLUMNS),
                errmsg("target lists can have at most %d entries", MaxTupleAttributeNumber));

    /* The lock stays until the end of the transaction: the Query depends on it. */
    if (pstate->targetRelation != nullptr)
        table_close(pstate->targetRelation, NoLock);

    pfree(pstate);
}

int
parser_errposition(const ParseState *pstate, int location)
{
    if (location < 0 || pstate == nullptr || pstate->sourceText == nullptr)
        return 0;
    int position = qz_mbstrlen_with_len(pstate->sourceText, location) + 1;
    return errposition(position);
}

/*
 * Positions the error only when nothing closer to the fault positioned it already. A query
 * cancel is not about the statement's text, so it gets no cursor.
 */
static void
parser_position_callback(void *arg)
{
    ParseCallbackState *state = (ParseCallbackState *) arg;

    if (geterrcode() == ERRCODE_QUERY_CANCELED)
        return;
    if (geterrposition() <= 0)
        parser_errposition(state->pstate, state->location);
}

void
setup_parser_errposition_callback(ParseCallbackState *state, const ParseState *pstate,
                                  int location)
{
    state->pstate = pstate;
    state->location = location;
    state->frame.callback = parser_position_callback;
    state->frame.arg = state;
    state->frame.previous = error_context_stack;
    error_context_stack = &state->frame;
}

void
cancel_parser_errposition_callback(ParseCallbackState *state)
{
    error_context_stack = state->frame.previous;
}

/* ----------------------------------------------------------------
 * Constants
 * ----------------------------------------------------------------
 */

/* The value of a type's input function for the text of a literal, positioned at it. */
static Datum
literal_input(ParseState *pstate, Oid input_function, const char *text, int location)
{
    ParseCallbackState position;
    setup_parser_errposition_callback(&position, pstate, location);
    Datum value = OidFunctionCall3(input_function, CStringGetDatum(text),
                                   ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    cancel_parser_errposition_callback(&position);
    return value;
}

/*
 * A Float literal is any number the scanner did not take as an int4: an integer too large
 * for one (or written with a prefix or underscores) becomes int4 or int8 when it fits, and
 * everything else numeric.
 */
static Const *
make_number_const(ParseState *pstate, const char *text, int location)
{
    ErrorSaveArea escontext = {T_ErrorSaveArea};
    int64 value = qz_strtoint64_safe(text, (Node *) &escontext);

    if (!escontext.failed) {
        if (value == (int64) (int32) value)
            return makeConst(INT4OID, -1, InvalidOid, sizeof(int32),
                             Int32GetDatum((int32) value), false, true);
        return makeConst(INT8OID, -1, InvalidOid, sizeof(int64), Int64GetDatum(value), false,
                         true);
    }
    Datum numeric = literal_input(pstate, F_NUMERIC_IN, text, location);
    return makeConst(NUMERICOID, -1, InvalidOid, -1, numeric, false, false);
}

Const *
make_const(ParseState *pstate, A_Const *aconst)
{
    Const *result;

    if (aconst->isnull) {
        result = makeConst(UNKNOWNOID, -1, InvalidOid, -2, (Datum) 0, true, false);
        result->location = aconst->location;
        return result;
    }

    switch (nodeTag(&aconst->val)) {
        case T_Integer:
            result = makeConst(INT4OID, -1, InvalidOid, sizeof(int32),
                               Int32GetDatum(aconst->val.ival.intval), false, true);
            break;
        case T_Float:
            result = make_number_const(pstate, aconst->val.fval.floatstr, aconst->location);
            break;
        case T_Boolean:
            result = makeConst(BOOLOID, -1, InvalidOid, 1,
                               BoolGetDatum(aconst->val.boolval.boolval), false, true);
            break;
        case T_String:
            /* Its type is decided later, by the context it is coerced to. */
            result = makeConst(UNKNOWNOID, -1, InvalidOid, -2,
                               CStringGetDatum(aconst->val.sval.strval), false, false);
            break;
        case T_BitString: {
            Datum bits = literal_input(pstate, F_BIT_IN, aconst->val.bsval.bitstr,
                                       aconst->location);
            result = makeConst(BITOID, -1, InvalidOid, -1, bits, false, false);
            break;
        }
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(&aconst->val));
            return nullptr;
    }
    result->location = aconst->location;
    return result;
}

/* ----------------------------------------------------------------
 * Container subscripting
 * ----------------------------------------------------------------
 */

void
transformContainerType(Oid *containerType, int32 *containerTypmod)
{
    *containerType = getBaseTypeAndTypmod(*containerType, containerTypmod);

    /* The fixed vectors are subscripted like arrays; their slices are plain arrays. */
    if (*containerType == INT2VECTOROID)
        *containerType = INT2ARRAYOID;
    else if (*containerType == OIDVECTOROID)
        *containerType = OIDARRAYOID;
}

SubscriptingRef *
transformContainerSubscripts(ParseState *pstate, Node *containerBase, Oid containerType,
                             int32 containerTypMod, List *indirection, bool isAssignment)
{
    if (!isAssignment)
        transformContainerType(&containerType, &containerTypMod);

    Oid elementType;
    const SubscriptRoutines *routines = getSubscriptingRoutines(containerType, &elementType);
    if (routines == nullptr)
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("cannot subscript type %s because it does not support subscripting",
                       format_type_be(containerType)),
                parser_errposition(pstate, exprLocation(containerBase)));

    bool isSlice = false;
    ListCell *cell;
    foreach(cell, indirection) {
        if (((A_Indices *) lfirst(cell))->is_slice) {
            isSlice = true;
            break;
        }
    }

    SubscriptingRef *sbsref = makeNode(SubscriptingRef);
    sbsref->refcontainertype = containerType;
    sbsref->refelemtype = elementType;
    sbsref->reftypmod = containerTypMod;
    sbsref->refexpr = containerBase;
    sbsref->refassgnexpr = nullptr;

    routines->transform(sbsref, indirection, pstate, isSlice, isAssignment);

    /* A handler that left the result type unset cannot subscript this value after all. */
    if (!OidIsValid(sbsref->refrestype))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("cannot subscript type %s because it does not support subscripting",
                       format_type_be(containerType)));
    return sbsref;
}

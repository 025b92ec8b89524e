/*
 * bool.cpp
 *    The boolean type: the word parser every subsystem uses for boolean settings and
 *    options, text and binary input and output, comparisons, hashing, and the transition
 *    and final functions of the AND and OR aggregates, also in their moving form.
 *
 * Relies on the aggregate support interface for the memory of moving-aggregate states.
 *
 * Invariants: a boolean is the byte 0 or 1 (false sorts first); a moving-aggregate state
 * counts the non-null inputs currently in the window and the true ones among them, so
 * true_count <= nonnull_count always.
 */
#include "norvex.h"

#include <cctype>

#include "common/hashfn.h"
#include "libzk/zkformat.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

/* ----------------------------------------------------------------
 * The word parser
 * ----------------------------------------------------------------
 */

/* Whether the len bytes of value are a non-empty prefix of word, ignoring case. */
static inline bool
is_prefix_of(const char *value, size_t len, const char *word)
{
    return len <= strlen(word) && qz_strncasecmp(value, word, len) == 0;
}

bool
parse_bool_with_len(const char *value, size_t len, bool *result)
{
    bool matched = false;
    bool val = false;

    if (len > 0) {
        switch (*value) {
            case 't':
            case 'T':
                matched = is_prefix_of(value, len, "true");
                val = true;
                break;
            case 'f':
            case 'F':
                matched = is_prefix_of(value, len, "false");
                break;
            case 'y':
            case 'Y':
                matched = is_prefix_of(value, len, "yes");
                val = true;
                break;
            case 'n':
            case 'N':
                matched = is_prefix_of(value, len, "no");
                break;
            case 'o':
            case 'O':
                /* A lone "o" could be either; "of" already means off. */
                if (len >= 2 && is_prefix_of(value, len, "on")) {
                    matched = true;
                    val = true;
                } else if (len >= 2 && is_prefix_of(value, len, "off")) {
                    matched = true;
                }
                break;
            case '1':
                matched = len == 1;
                val = true;
                break;
            case '0':
                matched = len == 1;
                break;
            default:
                break;
        }
    }
    if (result != nullptr)
        *result = matched ? val : false;
    return matched;
}

bool
parse_bool(const char *value, bool *result)
{
    return parse_bool_with_len(value, strlen(value), result);
}

/* ----------------------------------------------------------------
 * Input and output
 * ----------------------------------------------------------------
 */
Datum
boolin(QZ_FUNCTION_ARGS)
{
    const char *in_str = QZ_GETARG_CSTRING(0);
    const char *str = in_str;
    bool result;

    /* Blanks around the word are allowed; the message quotes the text as given. */
    while (isspace((unsigned char) *str))
        str++;
    size_t len = strlen(str);
    while (len > 0 && isspace((unsigned char) str[len - 1]))
        len--;

    if (parse_bool_with_len(str, len, &result))
        QZ_RETURN_BOOL(result);

    ereturn(fcinfo->context, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
            errmsg("invalid input syntax for type %s: \"%s\"", "boolean", in_str));
}

Datum
boolout(QZ_FUNCTION_ARGS)
{
    char *result = (char *) palloc(2);

    result[0] = QZ_GETARG_BOOL(0) ? 't' : 'f';
    result[1] = '\0';
    QZ_RETURN_CSTRING(result);
}

Datum
boolrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_BOOL(zk_getmsgbyte(buf) != 0);
}

Datum
boolsend(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendbyte(&buf, QZ_GETARG_BOOL(0) ? 1 : 0);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
booltext(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(cstring_to_text(QZ_GETARG_BOOL(0) ? "true" : "false"));
}

/* ----------------------------------------------------------------
 * Comparisons and hashing
 * ----------------------------------------------------------------
 */
Datum
booleq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) == QZ_GETARG_BOOL(1));
}

Datum
boolne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) != QZ_GETARG_BOOL(1));
}

Datum
boollt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) < QZ_GETARG_BOOL(1));
}

Datum
boolgt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) > QZ_GETARG_BOOL(1));
}

Datum
boolle(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) <= QZ_GETARG_BOOL(1));
}

Datum
boolge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) >= QZ_GETARG_BOOL(1));
}

Datum
hashbool(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_UINT32(hash_bytes_uint32(QZ_GETARG_BOOL(0) ? 1 : 0));
}

Datum
hashboolextended(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(UInt64GetDatum(
        hash_bytes_uint32_extended(QZ_GETARG_BOOL(0) ? 1 : 0, (uint64) QZ_GETARG_INT64(1))));
}

/* ----------------------------------------------------------------
 * The AND and OR aggregates
 * ----------------------------------------------------------------
 */
Datum
booland_statefunc(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) && QZ_GETARG_BOOL(1));
}

Datum
boolor_statefunc(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_BOOL(0) || QZ_GETARG_BOOL(1));
}

/* The state of the moving form: inputs in the window, counted. */
typedef struct BoolAggState
{
    int64 nonnull_count; /* non-null inputs */
    int64 true_count;    /* true inputs among them */
} BoolAggState;

BoolAggState *
makeBoolAggState(FunctionCallRecord *fcinfo)
{
    MemoryContext agg_context;

    if (!AggCheckCallContext(fcinfo, &agg_context))
        elog(ERROR, "aggregate function called in non-aggregate context");
    return (BoolAggState *) MemoryContextAllocZero(agg_context, sizeof(BoolAggState));
}

Datum
bool_accum(QZ_FUNCTION_ARGS)
{
    BoolAggState *state = QZ_ARGISNULL(0) ? nullptr : (BoolAggState *) QZ_GETARG_POINTER(0);

    if (state == nullptr)
        state = makeBoolAggState(fcinfo);
    if (!QZ_ARGISNULL(1)) {
        state->nonnull_count++;
        if (QZ_GETARG_BOOL(1))
            state->true_count++;
    }
    QZ_RETURN_POINTER(state);
}

Datum
bool_accum_inv(QZ_FUNCTION_ARGS)
{
    BoolAggState *state = QZ_ARGISNULL(0) ? nullptr : (BoolAggState *) QZ_GETARG_POINTER(0);

    if (state == nullptr)
        elog(ERROR, "bool_accum_inv called with NULL state");
    if (!QZ_ARGISNULL(1)) {
        state->nonnull_count--;
        if (QZ_GETARG_BOOL(1))
            state->true_count--;
    }
    QZ_RETURN_POINTER(state);
}

Datum
bool_alltrue(QZ_FUNCTION_ARGS)
{
    BoolAggState *state = QZ_ARGISNULL(0) ? nullptr : (BoolAggState *) QZ_GETARG_POINTER(0);

    /* No non-null input in the window: the aggregate is null. */
    if (state == nullptr || state->nonnull_count == 0)
        QZ_RETURN_NULL();
    QZ_RETURN_BOOL(state->true_count == state->nonnull_count);
}

Datum
bool_anytrue(QZ_FUNCTION_ARGS)
{
    BoolAggState *state = QZ_ARGISNULL(0) ? nullptr : (BoolAggState *) QZ_GETARG_POINTER(0);

    if (state == nullptr || state->nonnull_count == 0)
        QZ_RETURN_NULL();
    QZ_RETURN_BOOL(state->true_count > 0);
}

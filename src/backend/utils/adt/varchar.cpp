/*
 * varchar.cpp
 *    The length-limited character types: bpchar (character(n), blank-padded to exactly n
 *    characters) and varchar (character varying(n), at most n characters, never padded).
 *    Their type modifiers, input and output with the length rule, binary forms and length
 *    coercions; for bpchar also comparison under a collation, bytewise (pattern) comparison,
 *    hashing, sort support, its length functions and the conversions to and from name and
 *    the one-byte char type. varchar compares, hashes and sorts as text does.
 *
 * Both types are stored exactly as text is. Relies on the encoding routines for character
 * counts and character-boundary clipping, on varstr_cmp and varstr_sortsupport for the
 * order under a collation, and on the collation locale objects to tell deterministic
 * collations (equal means byte-equal) from the others.
 *
 * Invariants:
 *  - A declared length counts characters, never bytes; the type modifier is that length
 *    plus VARHDRSZ, and a modifier below VARHDRSZ means no declared length.
 *  - The length rule only ever cuts blanks (the byte 0x20): a value whose excess characters
 *    are not all blanks is refused, unless an explicit coercion asks for the cut.
 *  - Every bpchar comparison, hash and character count works on the "true" string, the
 *    value without its trailing blanks, so 'ab' and 'ab  ' are one value for all of them.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "libzk/zkformat.h"
#include "mb/qz_wchar.h"
#include "nodes/nodeFuncs.h"
#include "nodes/expr_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/qz_locale.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"
#include "varatt.h"

#define QZ_GETARG_BPCHAR_PP(n) ((BpChar *) QZ_DETOAST_DATUM_PACKED(QZ_GETARG_DATUM(n)))
#define QZ_GETARG_VARCHAR_PP(n) ((VarChar *) QZ_DETOAST_DATUM_PACKED(QZ_GETARG_DATUM(n)))

/* The largest length a character(n) or character varying(n) may declare. */
static constexpr int32 MAX_DECLARED_LENGTH = 10 * 1024 * 1024;

/* ----------------------------------------------------------------
 * Type modifiers
 * ----------------------------------------------------------------
 */

static int32
anychar_typmodin(ArrayType *typmod_array, const char *type_name)
{
    int count;
    int32 *typmods = ArrayGetIntegerTypmods(typmod_array, &count);

    if (count != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid type modifier"));
    if (typmods[0] < 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("length for type %s must be at least 1", type_name));
    if (typmods[0] > MAX_DECLARED_LENGTH)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("length for type %s cannot exceed %d", type_name, MAX_DECLARED_LENGTH));
    return VARHDRSZ + typmods[0];
}

static char *
anychar_typmodout(int32 typmod)
{
    constexpr size_t buffer_size = 64;
    char *result = (char *) palloc(buffer_size);

    if (typmod > (int32) VARHDRSZ)
        qz_snprintf(result, buffer_size, "(%d)", (int) (typmod - VARHDRSZ));
    else
        result[0] = '\0';
    return result;
}

Datum
bpchartypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anychar_typmodin(QZ_GETARG_ARRAYTYPE_P(0), "char"));
}

Datum
bpchartypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anychar_typmodout(QZ_GETARG_INT32(0)));
}

Datum
varchartypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anychar_typmodin(QZ_GETARG_ARRAYTYPE_P(0), "varchar"));
}

Datum
varchartypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anychar_typmodout(QZ_GETARG_INT32(0)));
}

/* ----------------------------------------------------------------
 * The length rule
 * ----------------------------------------------------------------
 */

/* True when every byte of data[from, to) is a blank. */
static bool
only_blanks(const char *data, int from, int to)
{
    for (int i = from; i < to; i++) {
        if (data[i] != ' ')
            return false;
    }
    return true;
}

/* A new value of the len bytes of data followed by pad blanks. */
static BpChar *
make_padded(const char *data, int len, int pad)
{
    BpChar *result = (BpChar *) palloc(VARHDRSZ + len + pad);

    SET_VARSIZE(result, VARHDRSZ + len + pad);
    memcpy(VARDATA(result), data, len);
    memset(VARDATA(result) + len, ' ', pad);
    return result;
}

/*
 * The bpchar value of len bytes of text under typmod: padded with blanks to the declared
 * length, or cut to it when only blanks stand beyond it. A refused value is reported into
 * escontext (thrown without one) and gives null.
 */
static BpChar *
bpchar_input(const char *data, int len, int32 typmod, Node *escontext)
{
    if (typmod < (int32) VARHDRSZ)
        return make_padded(data, len, 0);

    int maxlen = typmod - VARHDRSZ;
    int charlen = qz_mbstrlen_with_len(data, len);

    if (charlen <= maxlen)
        return make_padded(data, len, maxlen - charlen);

    int cut = qz_mbcharcliplen(data, len, maxlen);
    if (!only_blanks(data, cut, len))
        ereturn(escontext, nullptr, errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                errmsg("value too long for type character(%d)", maxlen));
    return make_padded(data, cut, 0);
}

/*
 * The varchar value of len bytes of text under typmod: cut to the declared length when only
 * blanks stand beyond it, never padded. A refused value is reported into escontext (thrown
 * without one) and gives null.
 */
static VarChar *
varchar_input(const char *data, int len, int32 typmod, Node *escontext)
{
    /* No string has more characters than bytes: the byte length settles most inputs. */
    if (typmod >= (int32) VARHDRSZ && len > typmod - (int32) VARHDRSZ) {
        int maxlen = typmod - VARHDRSZ;
        int cut = qz_mbcharcliplen(data, len, maxlen);

        if (!only_blanks(data, cut, len))
            ereturn(escontext, nullptr, errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                    errmsg("value too long for type character varying(%d)", maxlen));
        len = cut;
    }
    return (VarChar *) cstring_to_text_with_len(data, len);
}

/* ----------------------------------------------------------------
 * bpchar input, output and binary forms
 * ----------------------------------------------------------------
 */

Datum
bpcharin(QZ_FUNCTION_ARGS)
{
    const char *input = QZ_GETARG_CSTRING(0);
    int32 typmod = QZ_GETARG_INT32(2);
    BpChar *result = bpchar_input(input, (int) strlen(input), typmod, fcinfo->context);

    QZ_RETURN_POINTER(result);
}

Datum
bpcharout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(TextDatumGetCString(QZ_GETARG_DATUM(0)));
}

Datum
bpcharrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    int32 typmod = QZ_GETARG_INT32(2);
    int nbytes;
    char *data = zk_getmsgtext(buf, buf->length - buf->cursor, &nbytes);
    BpChar *result = bpchar_input(data, nbytes, typmod, nullptr);

    pfree(data);
    QZ_RETURN_POINTER(result);
}

Datum
bpcharsend(QZ_FUNCTION_ARGS)
{
    return textsend(fcinfo);
}

/* ----------------------------------------------------------------
 * Length coercions
 * ----------------------------------------------------------------
 */

Datum
bpchar(QZ_FUNCTION_ARGS)
{
    BpChar *source = QZ_GETARG_BPCHAR_PP(0);
    int32 typmod = QZ_GETARG_INT32(1);
    bool is_explicit = QZ_GETARG_BOOL(2);

    if (typmod < (int32) VARHDRSZ)
        QZ_RETURN_POINTER(source);

    int maxlen = typmod - VARHDRSZ;
    const char *data = VARDATA_ANY(source);
    int len = (int) VARSIZE_ANY_EXHDR(source);
    int charlen = qz_mbstrlen_with_len(data, len);

    if (charlen == maxlen)
        QZ_RETURN_POINTER(source);
    if (charlen < maxlen)
        QZ_RETURN_POINTER(make_padded(data, len, maxlen - charlen));

    int cut = qz_mbcharcliplen(data, len, maxlen);
    if (!is_explicit && !only_blanks(data, cut, len))
        ereport(ERROR, errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                errmsg("value too long for type character(%d)", maxlen));
    QZ_RETURN_POINTER(make_padded(data, cut, 0));
}

Datum
varchar(QZ_FUNCTION_ARGS)
{
    VarChar *source = QZ_GETARG_VARCHAR_PP(0);
    int32 typmod = QZ_GETARG_INT32(1);
    bool is_explicit = QZ_GETARG_BOOL(2);
    int maxlen = typmod - (int32) VARHDRSZ;
    const char *data = VARDATA_ANY(source);
    int len = (int) VARSIZE_ANY_EXHDR(source);

    if (maxlen < 0 || len <= maxlen)
        QZ_RETURN_POINTER(source);

    int cut = qz_mbcharcliplen(data, len, maxlen);
    if (!is_explicit && !only_blanks(data, cut, len))
        ereport(ERROR, errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                errmsg("value too long for type character varying(%d)", maxlen));
    QZ_RETURN_POINTER(cstring_to_text_with_len(data, cut));
}

/*
 * A coercion to a length no shorter than the source's declared one (or to no length at
 * all) cannot change the value: the planner may replace the call by a relabeling.
 */
Datum
varchar_support(QZ_FUNCTION_ARGS)
{
    Node *request = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(request, SimplifySupportRequest))
        QZ_RETURN_POINTER(nullptr);

    FuncExpr *call = ((SimplifySupportRequest *) request)->fcall;
    if (list_length(call->args) < 2)
        QZ_RETURN_POINTER(nullptr);

    Node *typmod_argument = (Node *) list_nth(call->args, 1);
    if (!IsA(typmod_argument, Const) || ((Const *) typmod_argument)->constisnull)
        QZ_RETURN_POINTER(nullptr);

    Node *source = (Node *) linitial(call->args);
    int32 old_typmod = exprTypmod(source);
    int32 new_typmod = DatumGetInt32(((Const *) typmod_argument)->constvalue);

    if (new_typmod < 0 || (old_typmod >= 0 && old_typmod <= new_typmod))
        QZ_RETURN_POINTER(relabel_to_typmod(source, new_typmod));
    QZ_RETURN_POINTER(nullptr);
}

/* ----------------------------------------------------------------
 * Conversions
 * ----------------------------------------------------------------
 */

Datum
char_bpchar(QZ_FUNCTION_ARGS)
{
    char c = QZ_GETARG_CHAR(0);

    QZ_RETURN_POINTER(make_padded(&c, 1, 0));
}

Datum
name_bpchar(QZ_FUNCTION_ARGS)
{
    Name name = QZ_GETARG_NAME(0);

    QZ_RETURN_POINTER(cstring_to_text(NameStr(*name)));
}

Datum
bpchar_name(QZ_FUNCTION_ARGS)
{
    BpChar *source = QZ_GETARG_BPCHAR_PP(0);
    const char *data = VARDATA_ANY(source);
    int len = (int) VARSIZE_ANY_EXHDR(source);

    if (len >= NAMEDATALEN)
        len = qz_mbcliplen(data, len, NAMEDATALEN - 1);
    len = bpchartruelen(data, len);

    Name result = (Name) palloc0(NAMEDATALEN);
    memcpy(NameStr(*result), data, len);
    QZ_RETURN_POINTER(result);
}

Datum
varcharin(QZ_FUNCTION_ARGS)
{
    const char *input = QZ_GETARG_CSTRING(0);
    int32 typmod = QZ_GETARG_INT32(2);
    VarChar *result = varchar_input(input, (int) strlen(input), typmod, fcinfo->context);

    QZ_RETURN_POINTER(result);
}

Datum
varcharout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(TextDatumGetCString(QZ_GETARG_DATUM(0)));
}

Datum
varcharrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    int32 typmod = QZ_GETARG_INT32(2);
    int nbytes;
    char *data = zk_getmsgtext(buf, buf->length - buf->cursor, &nbytes);
    VarChar *result = varchar_input(data, nbytes, typmod, nullptr);

    pfree(data);
    QZ_RETURN_POINTER(result);
}

Datum
varcharsend(QZ_FUNCTION_ARGS)
{
    return textsend(fcinfo);
}

/* ----------------------------------------------------------------
 * bpchar lengths
 * ----------------------------------------------------------------
 */

int
bpchartruelen(const char *s, int len)
{
    while (len > 0 && s[len - 1] == ' ')
        len--;
    return len;
}

static int
true_length(const BpChar *value)
{
    return bpchartruelen(VARDATA_ANY(value), (int) VARSIZE_ANY_EXHDR(value));
}

Datum
bpcharlen(QZ_FUNCTION_ARGS)
{
    BpChar *value = QZ_GETARG_BPCHAR_PP(0);
    int len = true_length(value);

    /* In a single-byte encoding every byte is a character: no need to count. */
    if (qz_database_encoding_max_length() != 1)
        len = qz_mbstrlen_with_len(VARDATA_ANY(value), len);
    QZ_FREE_IF_COPY(value, 0);
    QZ_RETURN_INT32(len);
}

/* The stored bytes, blanks included, read from the header without fetching the value. */
Datum
bpcharoctetlen(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32((int32) (toast_raw_datum_size(QZ_GETARG_DATUM(0)) - VARHDRSZ));
}

/* ----------------------------------------------------------------
 * Comparison under a collation
 * ----------------------------------------------------------------
 */

/* The order of the true strings under the collation. */
static int
bpchar_compare(const BpChar *left, const BpChar *right, Oid collid)
{
    return varstr_cmp(VARDATA_ANY(left), true_length(left), VARDATA_ANY(right),
                      true_length(right), collid);
}

static bool
bpchar_equal(const BpChar *left, const BpChar *right, Oid collid)
{
    check_collation_set(collid);

    int left_len = true_length(left);
    int right_len = true_length(right);

    /* Under a deterministic collation equal means byte-equal: no provider call needed. */
    if (qz_newlocale_from_collation(collid)->deterministic)
        return left_len == right_len &&
               memcmp(VARDATA_ANY(left), VARDATA_ANY(right), left_len) == 0;
    return varstr_cmp(VARDATA_ANY(left), left_len, VARDATA_ANY(right), right_len, collid) == 0;
}

Datum
bpchareq(QZ_FUNCTION_ARGS)
{
    BpChar *left = QZ_GETARG_BPCHAR_PP(0);
    BpChar *right = QZ_GETARG_BPCHAR_PP(1);
    bool result = bpchar_equal(left, right, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
    QZ_RETURN_BOOL(result);
}

Datum
bpcharne(QZ_FUNCTION_ARGS)
{
    BpChar *left = QZ_GETARG_BPCHAR_PP(0);
    BpChar *right = QZ_GETARG_BPCHAR_PP(1);
    bool result = !bpchar_equal(left, right, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
    QZ_RETURN_BOOL(result);
}

/* The three-way order of the two arguments under the call's collation. */
static int
bpchar_compare_args(FunctionCallRecord *fcinfo)
{
    BpChar *left = QZ_GETARG_BPCHAR_PP(0);
    BpChar *right = QZ_GETARG_BPCHAR_PP(1);
    int result = bpchar_compare(left, right, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
    return result;
}

Datum
bpcharlt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_compare_args(fcinfo) < 0);
}

Datum
bpcharle(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_compare_args(fcinfo) <= 0);
}

Datum
bpchargt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_compare_args(fcinfo) > 0);
}

Datum
bpcharge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_compare_args(fcinfo) >= 0);
}

Datum
bpcharcmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(bpchar_compare_args(fcinfo));
}

/* On equal values both return the first argument. */
Datum
bpchar_larger(QZ_FUNCTION_ARGS)
{
    BpChar *left = QZ_GETARG_BPCHAR_PP(0);
    BpChar *right = QZ_GETARG_BPCHAR_PP(1);

    QZ_RETURN_POINTER(bpchar_compare(left, right, QZ_GET_COLLATION()) >= 0 ? left : right);
}

Datum
bpchar_smaller(QZ_FUNCTION_ARGS)
{
    BpChar *left = QZ_GETARG_BPCHAR_PP(0);
    BpChar *right = QZ_GETARG_BPCHAR_PP(1);

    QZ_RETURN_POINTER(bpchar_compare(left, right, QZ_GET_COLLATION()) <= 0 ? left : right);
}

/* The sort's own collation; varstr_sortsupport knows to ignore bpchar's trailing blanks. */
Datum
bpchar_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);
    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);

    varstr_sortsupport(ssup, BPCHAROID, ssup->collation);
    MemoryContextSwitchTo(old_context);
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * Hashing
 * ----------------------------------------------------------------
 */

/*
 * The sort key of the true string under a nondeterministic collation, with its terminating
 * zero byte: equal values under the collation have equal keys, so their hashes agree.
 * Sets *key_len to the key's length plus the terminator.
 */
static char *
nondeterministic_hash_key(const char *data, int len, qz_locale_t locale, size_t *key_len)
{
    size_t size = qz_strnxfrm(nullptr, 0, data, len, locale);
    /* Zeroed, so the terminator is there whatever the provider writes. */
    char *key = (char *) palloc0(size + 1);
    size_t written = qz_strnxfrm(key, size + 1, data, len, locale);

    if (written > size)
        elog(ERROR, "qz_strnxfrm() returned unexpected result");
    *key_len = size + 1;
    return key;
}

static qz_locale_t
hashing_locale(Oid collid)
{
    if (!OidIsValid(collid))
        ereport(ERROR, errcode(ERRCODE_INDETERMINATE_COLLATION),
                errmsg("could not determine which collation to use for string hashing"),
                errhint("Use the COLLATE clause to set the collation explicitly."));
    return qz_newlocale_from_collation(collid);
}

Datum
hashbpchar(QZ_FUNCTION_ARGS)
{
    BpChar *key = QZ_GETARG_BPCHAR_PP(0);
    qz_locale_t locale = hashing_locale(QZ_GET_COLLATION());
    const char *data = VARDATA_ANY(key);
    int len = true_length(key);
    uint32 result;

    if (locale->deterministic) {
        result = hash_bytes((const unsigned char *) data, len);
    } else {
        size_t key_len;
        char *sort_key = nondeterministic_hash_key(data, len, locale, &key_len);
        result = hash_bytes((const unsigned char *) sort_key, (int) key_len);
        pfree(sort_key);
    }
    QZ_FREE_IF_COPY(key, 0);
    QZ_RETURN_UINT32(result);
}

Datum
hashbpcharextended(QZ_FUNCTION_ARGS)
{
    BpChar *key = QZ_GETARG_BPCHAR_PP(0);
    uint64 seed = (uint64) QZ_GETARG_INT64(1);
    qz_locale_t locale = hashing_locale(QZ_GET_COLLATION());
    const char *data = VARDATA_ANY(key);
    int len = true_length(key);
    uint64 result;

    if (locale->deterministic) {
        result = hash_bytes_extended((const unsigned char *) data, len, seed);
    } else {
        size_t key_len;
        char *sort_key = nondeterministic_hash_key(data, len, locale, &key_len);
        result = hash_bytes_extended((const unsigned char *) sort_key, (int) key_len, seed);
        pfree(sort_key);
    }
    QZ_FREE_IF_COPY(key, 0);
    QZ_RETURN_INT64((int64) result);
}

/* ----------------------------------------------------------------
 * Bytewise (pattern) comparison: no collation, unsigned bytes of the true strings
 * ----------------------------------------------------------------
 */

static int
bpchar_pattern_compare(const BpChar *left, const BpChar *right)
{
    int left_len = true_length(left);
    int right_len = true_length(right);
    int result = memcmp(VARDATA_ANY(left), VARDATA_ANY(right), Min(left_len, right_len));

    if (result != 0)
        return result;
    return (left_len > right_len) - (left_len < right_len);
}

static int
bpchar_pattern_compare_args(FunctionCallRecord *fcinfo)
{
    BpChar *left = QZ_GETARG_BPCHAR_PP(0);
    BpChar *right = QZ_GETARG_BPCHAR_PP(1);
    int result = bpchar_pattern_compare(left, right);

    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
    return result;
}

Datum
bpchar_pattern_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_pattern_compare_args(fcinfo) < 0);
}

Datum
bpchar_pattern_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_pattern_compare_args(fcinfo) <= 0);
}

Datum
bpchar_pattern_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_pattern_compare_args(fcinfo) >= 0);
}

Datum
bpchar_pattern_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bpchar_pattern_compare_args(fcinfo) > 0);
}

Datum
btbpchar_pattern_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(bpchar_pattern_compare_args(fcinfo));
}

/* Byte order is the order of the C collation. */
Datum
btbpchar_pattern_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);
    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);

    varstr_sortsupport(ssup, BPCHAROID, C_COLLATION_OID);
    MemoryContextSwitchTo(old_context);
    QZ_RETURN_VOID();
}

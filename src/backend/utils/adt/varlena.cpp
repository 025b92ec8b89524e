/*
 * varlena.cpp
 *    The text type: conversions between C strings and text, the input, output and binary
 *    functions of text and unknown, the conversions between text and name, the column
 *    inspection functions; string comparison under a collation with the SQL operators and
 *    sort support (abbreviated keys included); the everyday text functions (length,
 *    concatenation, substring, overlay, left, right, reverse, prefix test, the string
 *    aggregate); and the splitting of identifier, setting and directory lists.
 *
 * Relies on the collation locale objects (utils/qz_locale.h) for every comparison that is
 * not byte order, on detoasting for arguments in any stored form, and on the server
 * encoding's character-length functions for positions counted in characters.
 *
 * Invariants:
 * - Every text value built here has the 4-byte header; arguments are read after packed
 *   detoasting, and comparison and conversion functions free the detoasted copies they made.
 * - Under a deterministic collation two strings compare equal only when their bytes are
 *   equal: a provider's zero is broken by byte order.
 * - A string sort's state names what its two buffers hold (last lengths, blob flag); its
 *   buffers are replaced only after the new one was allocated, and a provider call that
 *   raises leaves no cached result behind.
 *
 * PLACEHOLDER for hashtext only: it hashes the bytes, which agrees with equality under
 * deterministic collations; hashing under nondeterministic collations is not built yet.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "access/toast_compression.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "common/int.h"
#include "lib/hyperloglog.h"
#include "libzk/zkformat.h"
#include "mb/qz_wchar.h"
#include "nodes/value.h"
#include "parser/scansup.h"
#include "port/path.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/qz_locale.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"
#include "varatt.h"

/* ----------------------------------------------------------------
 * Conversions
 * ----------------------------------------------------------------
 */

text *
cstring_to_text(const char *string)
{
    return cstring_to_text_with_len(string, (int) strlen(string));
}

text *
cstring_to_text_with_len(const char *string, int length)
{
    text *result = (text *) palloc(length + VARHDRSZ);

    SET_VARSIZE(result, length + VARHDRSZ);
    memcpy(VARDATA(result), string, length);
    return result;
}

char *
text_to_cstring(const text *value)
{
    text *plain = (text *) qz_detoast_datum_packed((struct varlena *) value);
    int length = (int) VARSIZE_ANY_EXHDR(plain);
    char *result = (char *) palloc(length + 1);

    memcpy(result, VARDATA_ANY(plain), length);
    result[length] = '\0';
    if (plain != value)
        pfree(plain);
    return result;
}

void
text_to_cstring_buffer(const text *src, char *dst, size_t dst_len)
{
    text *plain = (text *) qz_detoast_datum_packed((struct varlena *) src);
    size_t src_len = VARSIZE_ANY_EXHDR(plain);

    if (dst_len > 0) {
        size_t room = dst_len - 1;
        /* Never half a character: cut back to a whole-character boundary. */
        if (room < src_len)
            src_len = (size_t) qz_mbcliplen(VARDATA_ANY(plain), (int) src_len, (int) room);
        memcpy(dst, VARDATA_ANY(plain), src_len);
        dst[src_len] = '\0';
    }
    if (plain != src)
        pfree(plain);
}

void
append_text_bytes(StringInfo buffer, const text *value)
{
    appendBinaryStringInfo(buffer, VARDATA_ANY(value), (int) VARSIZE_ANY_EXHDR(value));
}

/* An empty text value. */
static text *
empty_text(void)
{
    return cstring_to_text_with_len("", 0);
}

/* ----------------------------------------------------------------
 * Input, output and binary forms of text and unknown; text and name
 * ----------------------------------------------------------------
 */

Datum
textin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(cstring_to_text(QZ_GETARG_CSTRING(0)));
}

Datum
textout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(TextDatumGetCString(QZ_GETARG_DATUM(0)));
}

Datum
textrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buffer = (StringInfo) QZ_GETARG_POINTER(0);
    int length;
    char *string = zk_getmsgtext(buffer, buffer->length - buffer->cursor, &length);
    text *result = cstring_to_text_with_len(string, length);

    pfree(string);
    QZ_RETURN_TEXT_P(result);
}

Datum
textsend(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(0);
    StringInfoData buffer;

    zk_begintypsend(&buffer);
    zk_sendtext(&buffer, VARDATA_ANY(value), (int) VARSIZE_ANY_EXHDR(value));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buffer));
}

Datum
unknownin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(pstrdup(QZ_GETARG_CSTRING(0)));
}

Datum
unknownout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(pstrdup(QZ_GETARG_CSTRING(0)));
}

Datum
unknownrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buffer = (StringInfo) QZ_GETARG_POINTER(0);
    int length;

    QZ_RETURN_CSTRING(zk_getmsgtext(buffer, buffer->length - buffer->cursor, &length));
}

Datum
unknownsend(QZ_FUNCTION_ARGS)
{
    const char *string = QZ_GETARG_CSTRING(0);
    StringInfoData buffer;

    zk_begintypsend(&buffer);
    zk_sendtext(&buffer, string, (int) strlen(string));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buffer));
}

Datum
name_text(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(cstring_to_text(NameStr(*QZ_GETARG_NAME(0))));
}

/* Over-long text is cut to whole characters within NAMEDATALEN - 1 bytes; the rest is zero. */
Datum
text_name(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(0);
    int length = (int) VARSIZE_ANY_EXHDR(value);

    if (length >= NAMEDATALEN)
        length = qz_mbcliplen(VARDATA_ANY(value), length, NAMEDATALEN - 1);

    Name result = (Name) palloc0(NAMEDATALEN);
    memcpy(NameStr(*result), VARDATA_ANY(value), length);
    QZ_RETURN_POINTER(result);
}

/*
 * The length of the declared type of the inspection functions' argument, looked up on the
 * first call through a call site and kept on its extra pointer.
 */
static int
column_type_length(FunctionCallRecord *fcinfo)
{
    FunctionLookup *lookup = fcinfo->lookup;

    if (lookup != nullptr && lookup->extra != nullptr)
        return *(int *) lookup->extra;

    Oid type = lookup != nullptr ? get_fn_expr_argtype(lookup, 0) : InvalidOid;
    int length = get_typlen(type);
    if (length == 0)
        elog(ERROR, "cache lookup failed for type %u", type);

    if (lookup != nullptr) {
        int *cached = (int *) MemoryContextAlloc(lookup->memory_context, sizeof(int));
        *cached = length;
        lookup->extra = cached;
    }
    return length;
}

Datum
qz_column_size(QZ_FUNCTION_ARGS)
{
    Datum value = QZ_GETARG_DATUM(0);
    int type_length = column_type_length(fcinfo);

    if (type_length == -1)
        QZ_RETURN_INT32((int32) toast_datum_size(value));
    if (type_length == -2)
        QZ_RETURN_INT32((int32) strlen(DatumGetCString(value)) + 1);
    QZ_RETURN_INT32(type_length);
}

Datum
qz_column_compression(QZ_FUNCTION_ARGS)
{
    if (column_type_length(fcinfo) != -1)
        QZ_RETURN_NULL();

    ToastCompressionId method =
        toast_get_compression_id((struct varlena *) QZ_GETARG_POINTER(0));
    switch ((int) method) {
        case TOAST_QZLZ_COMPRESSION_ID:
            QZ_RETURN_TEXT_P(cstring_to_text("qzlz"));
        case TOAST_LZ4_COMPRESSION_ID:
            QZ_RETURN_TEXT_P(cstring_to_text("lz4"));
        case TOAST_INVALID_COMPRESSION_ID:
            QZ_RETURN_NULL();
        default:
            elog(ERROR, "invalid compression method id %d", (int) method);
    }
}

/* Read from the pointer itself: the value is never fetched. */
Datum
qz_column_toast_chunk_id(QZ_FUNCTION_ARGS)
{
    if (column_type_length(fcinfo) != -1)
        QZ_RETURN_NULL();

    struct varlena *value = (struct varlena *) QZ_GETARG_POINTER(0);
    if (!VARATT_IS_EXTERNAL_ONDISK(value))
        QZ_RETURN_NULL();

    ToastPointer pointer;
    VARATT_EXTERNAL_GET_POINTER(pointer, value);
    QZ_RETURN_OID(pointer.value_id);
}

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */

void
check_collation_set(Oid collid)
{
    if (!OidIsValid(collid))
        ereport(ERROR, errcode(ERRCODE_INDETERMINATE_COLLATION),
                errmsg("could not determine which collation to use for string comparison"),
                errhint("Use the COLLATE clause to set the collation explicitly."));
}

/*
 * The locale object of a collation the caller checked. The database's default collation has
 * no object until the process has connected to its database (start-up, bootstrap); until
 * then it compares as the C collation does, the order the catalogs' own columns use, and a
 * database's default collation is always deterministic, so equality is the same.
 */
qz_locale_t
string_collation_locale(Oid collid)
{
    qz_locale_t locale = qz_newlocale_from_collation(collid);

    if (locale == nullptr)
        locale = qz_newlocale_from_collation(C_COLLATION_OID);
    return locale;
}

/* Byte order: the common prefix decides, else the shorter string is smaller. */
static int
bytewise_cmp(const char *arg1, int len1, const char *arg2, int len2)
{
    int result = memcmp(arg1, arg2, Min(len1, len2));

    if (result == 0 && len1 != len2)
        result = len1 < len2 ? -1 : 1;
    return result;
}

int
varstr_cmp(const char *arg1, int len1, const char *arg2, int len2, Oid collid)
{
    check_collation_set(collid);
    qz_locale_t locale = string_collation_locale(collid);

    if (locale->collate_bytewise)
        return bytewise_cmp(arg1, len1, arg2, len2);

    /* Equal bytes are equal under every collation: the provider is not asked. */
    if (len1 == len2 && memcmp(arg1, arg2, len1) == 0)
        return 0;

    int result = qz_strncoll(arg1, len1, arg2, len2, locale);
    if (result == 0 && locale->deterministic)
        result = bytewise_cmp(arg1, len1, arg2, len2);
    return result;
}

int
text_collated_cmp(const text *arg1, const text *arg2, Oid collid)
{
    return varstr_cmp(VARDATA_ANY(arg1), (int) VARSIZE_ANY_EXHDR(arg1), VARDATA_ANY(arg2),
                      (int) VARSIZE_ANY_EXHDR(arg2), collid);
}

/* text_collated_cmp of two text arguments, freeing their detoasted copies. */
static int
text_arguments_cmp(FunctionCallRecord *fcinfo)
{
    text *arg1 = QZ_GETARG_TEXT_PP(0);
    text *arg2 = QZ_GETARG_TEXT_PP(1);
    int result = text_collated_cmp(arg1, arg2, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(arg1, 0);
    QZ_FREE_IF_COPY(arg2, 1);
    return result;
}

bool
varlena_arguments_bytes_equal(FunctionCallRecord *fcinfo)
{
    Size length = toast_raw_datum_size(QZ_GETARG_DATUM(0));
    if (length != toast_raw_datum_size(QZ_GETARG_DATUM(1)))
        return false;

    struct varlena *arg1 = QZ_GETARG_VARLENA_PP(0);
    struct varlena *arg2 = QZ_GETARG_VARLENA_PP(1);
    bool equal = memcmp(VARDATA_ANY(arg1), VARDATA_ANY(arg2), length - VARHDRSZ) == 0;
    QZ_FREE_IF_COPY(arg1, 0);
    QZ_FREE_IF_COPY(arg2, 1);
    return equal;
}

/* Equality of two text arguments; under a deterministic collation unequal sizes fetch nothing. */
static bool
text_arguments_equal(FunctionCallRecord *fcinfo)
{
    Oid collid = QZ_GET_COLLATION();

    check_collation_set(collid);
    qz_locale_t locale = string_collation_locale(collid);
    if (!locale->deterministic)
        return text_arguments_cmp(fcinfo) == 0;
    return varlena_arguments_bytes_equal(fcinfo);
}

Datum
texteq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_arguments_equal(fcinfo));
}

Datum
textne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!text_arguments_equal(fcinfo));
}

Datum
text_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_arguments_cmp(fcinfo) < 0);
}

Datum
text_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_arguments_cmp(fcinfo) <= 0);
}

Datum
text_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_arguments_cmp(fcinfo) > 0);
}

Datum
text_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_arguments_cmp(fcinfo) >= 0);
}

Datum
bttextcmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(text_arguments_cmp(fcinfo));
}

/* The larger and smaller return one of the (detoasted) arguments; ties give the second. */
Datum
text_larger(QZ_FUNCTION_ARGS)
{
    text *arg1 = QZ_GETARG_TEXT_PP(0);
    text *arg2 = QZ_GETARG_TEXT_PP(1);

    QZ_RETURN_TEXT_P(text_collated_cmp(arg1, arg2, QZ_GET_COLLATION()) > 0 ? arg1 : arg2);
}

Datum
text_smaller(QZ_FUNCTION_ARGS)
{
    text *arg1 = QZ_GETARG_TEXT_PP(0);
    text *arg2 = QZ_GETARG_TEXT_PP(1);

    QZ_RETURN_TEXT_P(text_collated_cmp(arg1, arg2, QZ_GET_COLLATION()) < 0 ? arg1 : arg2);
}

/*
 * Equality of a name and a text: exact bytes under the C collation, else the collated
 * comparison (which breaks ties by bytes under deterministic collations).
 */
static bool
name_text_equal(Name name, text *value, Oid collid)
{
    check_collation_set(collid);

    const char *name_bytes = NameStr(*name);
    int name_length = (int) strlen(name_bytes);
    int text_length = (int) VARSIZE_ANY_EXHDR(value);

    if (collid == C_COLLATION_OID)
        return name_length == text_length &&
               memcmp(name_bytes, VARDATA_ANY(value), name_length) == 0;
    return varstr_cmp(name_bytes, name_length, VARDATA_ANY(value), text_length, collid) == 0;
}

Datum
nameeqtext(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(1);
    bool equal = name_text_equal(QZ_GETARG_NAME(0), value, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(value, 1);
    QZ_RETURN_BOOL(equal);
}

Datum
namenetext(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(1);
    bool equal = name_text_equal(QZ_GETARG_NAME(0), value, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(value, 1);
    QZ_RETURN_BOOL(!equal);
}

Datum
texteqname(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(0);
    bool equal = name_text_equal(QZ_GETARG_NAME(1), value, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(value, 0);
    QZ_RETURN_BOOL(equal);
}

Datum
textnename(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(0);
    bool equal = name_text_equal(QZ_GETARG_NAME(1), value, QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(value, 0);
    QZ_RETURN_BOOL(!equal);
}

Datum
btnametextcmp(QZ_FUNCTION_ARGS)
{
    Name name = QZ_GETARG_NAME(0);
    text *value = QZ_GETARG_TEXT_PP(1);
    int result = varstr_cmp(NameStr(*name), (int) strlen(NameStr(*name)), VARDATA_ANY(value),
                            (int) VARSIZE_ANY_EXHDR(value), QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(value, 1);
    QZ_RETURN_INT32(result);
}

Datum
bttextnamecmp(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(0);
    Name name = QZ_GETARG_NAME(1);
    int result = varstr_cmp(VARDATA_ANY(value), (int) VARSIZE_ANY_EXHDR(value), NameStr(*name),
                            (int) strlen(NameStr(*name)), QZ_GET_COLLATION());

    QZ_FREE_IF_COPY(value, 0);
    QZ_RETURN_INT32(result);
}

static int
name_text_cmp(FunctionCallRecord *fcinfo)
{
    return DatumGetInt32(DirectFunctionCall2Coll(btnametextcmp, QZ_GET_COLLATION(),
                                                 QZ_GETARG_DATUM(0), QZ_GETARG_DATUM(1)));
}

static int
text_name_cmp(FunctionCallRecord *fcinfo)
{
    return DatumGetInt32(DirectFunctionCall2Coll(bttextnamecmp, QZ_GET_COLLATION(),
                                                 QZ_GETARG_DATUM(0), QZ_GETARG_DATUM(1)));
}

Datum
namelttext(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(name_text_cmp(fcinfo) < 0);
}

Datum
nameletext(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(name_text_cmp(fcinfo) <= 0);
}

Datum
namegttext(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(name_text_cmp(fcinfo) > 0);
}

Datum
namegetext(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(name_text_cmp(fcinfo) >= 0);
}

Datum
textltname(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_name_cmp(fcinfo) < 0);
}

Datum
textlename(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_name_cmp(fcinfo) <= 0);
}

Datum
textgtname(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_name_cmp(fcinfo) > 0);
}

Datum
textgename(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_name_cmp(fcinfo) >= 0);
}

/* The collation-blind order of the pattern operators. */
static int
text_bytewise_cmp(const text *arg1, const text *arg2)
{
    return bytewise_cmp(VARDATA_ANY(arg1), (int) VARSIZE_ANY_EXHDR(arg1), VARDATA_ANY(arg2),
                        (int) VARSIZE_ANY_EXHDR(arg2));
}

static int
text_pattern_arguments_cmp(FunctionCallRecord *fcinfo)
{
    text *arg1 = QZ_GETARG_TEXT_PP(0);
    text *arg2 = QZ_GETARG_TEXT_PP(1);
    int result = text_bytewise_cmp(arg1, arg2);

    QZ_FREE_IF_COPY(arg1, 0);
    QZ_FREE_IF_COPY(arg2, 1);
    return result;
}

Datum
text_pattern_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_pattern_arguments_cmp(fcinfo) < 0);
}

Datum
text_pattern_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_pattern_arguments_cmp(fcinfo) <= 0);
}

Datum
text_pattern_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_pattern_arguments_cmp(fcinfo) >= 0);
}

Datum
text_pattern_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_pattern_arguments_cmp(fcinfo) > 0);
}

Datum
bttext_pattern_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(text_pattern_arguments_cmp(fcinfo));
}

Datum
btvarstrequalimage(QZ_FUNCTION_ARGS)
{
    Oid collid = QZ_GET_COLLATION();

    check_collation_set(collid);
    QZ_RETURN_BOOL(string_collation_locale(collid)->deterministic);
}

/* ----------------------------------------------------------------
 * Sort support
 * ----------------------------------------------------------------
 */

/* The private state of one string sort key (see the invariants at the top). */
typedef struct StringSortState
{
    char *buffer1;       /* the first string compared or keyed, zero-terminated */
    char *buffer2;       /* the second string compared, or the last sort key */
    int buffer1_size;
    int buffer2_size;
    int last_length1;    /* length of what buffer1 holds; -1 when nothing valid */
    int last_length2;    /* length of what buffer2 holds; -1 when nothing valid */
    int last_result;     /* the last collated comparison of buffer1 and buffer2 */
    bool holds_blob;     /* buffer2 holds a sort key, not a compared string */
    bool collate_bytewise;
    Oid type;            /* the string type sorted */
    hyperLogLogState key_estimator;
    hyperLogLogState full_estimator;
    double proportion_threshold;
    qz_locale_t locale;  /* null under a byte-order collation */
} StringSortState;

#define STRING_SORT_BUFFER_SIZE 1024
#define STRING_SORT_HASH_PREFIX 128

/*
 * Makes *buffer hold at least needed bytes, growing to the larger of needed and twice the
 * size (capped). The old buffer's content is lost: the caller marks it as holding nothing.
 * The new buffer is allocated before the old one is given back, so an allocation failure
 * leaves the state as it was.
 */
static void
grow_sort_buffer(SortSupport ssup, char **buffer, int *size, int needed)
{
    if (needed <= *size)
        return;
    Size doubled = Min((Size) *size * 2, MEMCTX_MAX_ALLOC_SIZE);
    Size new_size = Max((Size) needed, doubled);
    char *replacement = (char *) MemoryContextAlloc(ssup->memoryContext, new_size);

    pfree(*buffer);
    *buffer = replacement;
    *size = (int) new_size;
}

static int
varstr_sort_cmp_bytes(Datum x, Datum y, SortSupport ssup)
{
    text *arg1 = DatumGetTextPP(x);
    text *arg2 = DatumGetTextPP(y);
    int result = text_bytewise_cmp(arg1, arg2);

    if ((Datum) arg1 != x)
        pfree(arg1);
    if ((Datum) arg2 != y)
        pfree(arg2);
    return result;
}

static int
bpchar_sort_cmp_bytes(Datum x, Datum y, SortSupport ssup)
{
    BpChar *arg1 = DatumGetTextPP(x);
    BpChar *arg2 = DatumGetTextPP(y);
    int len1 = bpchartruelen(VARDATA_ANY(arg1), (int) VARSIZE_ANY_EXHDR(arg1));
    int len2 = bpchartruelen(VARDATA_ANY(arg2), (int) VARSIZE_ANY_EXHDR(arg2));
    int result = bytewise_cmp(VARDATA_ANY(arg1), len1, VARDATA_ANY(arg2), len2);

    if ((Datum) arg1 != x)
        pfree(arg1);
    if ((Datum) arg2 != y)
        pfree(arg2);
    return result;
}

/* The zero padding of names makes this a comparison of their texts, within 64 bytes. */
static int
name_sort_cmp_bytes(Datum x, Datum y, SortSupport ssup)
{
    return strncmp(NameStr(*(Name) DatumGetPointer(x)), NameStr(*(Name) DatumGetPointer(y)),
                   NAMEDATALEN);
}

/*
 * The collated comparison of the sort: the two strings are copied zero-terminated into the
 * state's buffers, which lets a sort comparing one pivot against many values skip the copy
 * of the pivot, and the same pair twice skip the provider.
 */
static int
string_sort_cmp_collated(const char *arg1, int len1, const char *arg2, int len2,
                         SortSupport ssup)
{
    StringSortState *state = (StringSortState *) ssup->extra;

    if (len1 == len2 && memcmp(arg1, arg2, len1) == 0)
        return 0;

    if (state->type == BPCHAROID) {
        len1 = bpchartruelen(arg1, len1);
        len2 = bpchartruelen(arg2, len2);
    }

    if (len1 >= state->buffer1_size) {
        grow_sort_buffer(ssup, &state->buffer1, &state->buffer1_size, len1 + 1);
        state->last_length1 = -1;
    }
    if (len2 >= state->buffer2_size) {
        grow_sort_buffer(ssup, &state->buffer2, &state->buffer2_size, len2 + 1);
        state->last_length2 = -1;
        state->holds_blob = false;
    }

    bool same_pair = true;
    if (len1 != state->last_length1 || memcmp(state->buffer1, arg1, len1) != 0) {
        memcpy(state->buffer1, arg1, len1);
        state->buffer1[len1] = '\0';
        state->last_length1 = len1;
        same_pair = false;
    }
    /* A sort key in buffer 2 is never taken for the string, even when its bytes match. */
    if (state->holds_blob || len2 != state->last_length2 ||
        memcmp(state->buffer2, arg2, len2) != 0) {
        memcpy(state->buffer2, arg2, len2);
        state->buffer2[len2] = '\0';
        state->last_length2 = len2;
        state->holds_blob = false;
        same_pair = false;
    }
    if (same_pair)
        return state->last_result;

    /* Until the provider answers, buffer 1 holds no pair whose result is known. */
    state->last_length1 = -1;
    int result = qz_strcoll(state->buffer1, state->buffer2, state->locale);
    if (result == 0 && state->locale->deterministic)
        result = strcmp(state->buffer1, state->buffer2);
    state->last_length1 = len1;
    state->last_result = result;
    return result;
}

static int
varstr_sort_cmp_collated(Datum x, Datum y, SortSupport ssup)
{
    text *arg1 = DatumGetTextPP(x);
    text *arg2 = DatumGetTextPP(y);
    int result = string_sort_cmp_collated(VARDATA_ANY(arg1), (int) VARSIZE_ANY_EXHDR(arg1),
                                          VARDATA_ANY(arg2), (int) VARSIZE_ANY_EXHDR(arg2),
                                          ssup);

    if ((Datum) arg1 != x)
        pfree(arg1);
    if ((Datum) arg2 != y)
        pfree(arg2);
    return result;
}

static int
name_sort_cmp_collated(Datum x, Datum y, SortSupport ssup)
{
    const char *name1 = NameStr(*(Name) DatumGetPointer(x));
    const char *name2 = NameStr(*(Name) DatumGetPointer(y));

    return string_sort_cmp_collated(name1, (int) strlen(name1), name2, (int) strlen(name2),
                                    ssup);
}

/*
 * The 8-byte abbreviated key: the first bytes of the string under a byte-order collation,
 * else the first bytes of its sort key, made big-endian so that an unsigned comparison of
 * keys is a byte comparison of them.
 */
static Datum
varstr_abbrev_key(Datum original, SortSupport ssup)
{
    StringSortState *state = (StringSortState *) ssup->extra;
    text *value = DatumGetTextPP(original);
    const char *data = VARDATA_ANY(value);
    int length = (int) VARSIZE_ANY_EXHDR(value);
    uint8 key[sizeof(Datum)] = {};

    if (state->type == BPCHAROID)
        length = bpchartruelen(data, length);

    if (state->collate_bytewise) {
        memcpy(key, data, Min((size_t) length, sizeof(key)));
    } else {
        if (length >= state->buffer1_size) {
            grow_sort_buffer(ssup, &state->buffer1, &state->buffer1_size, length + 1);
            state->last_length1 = -1;
        }
        if (state->holds_blob && state->last_length1 == length &&
            memcmp(state->buffer1, data, length) == 0) {
            /* The same string as the last key: its key is still in buffer 2. */
            memcpy(key, state->buffer2, Min((size_t) state->last_length2, sizeof(key)));
            goto done;
        }

        memcpy(state->buffer1, data, length);
        state->buffer1[length] = '\0';
        state->last_length1 = length;
        /* Buffer 2 holds nothing valid until the key is in. */
        state->last_length2 = -1;
        state->holds_blob = false;

        size_t key_length;
        if (qz_strxfrm_prefix_enabled(state->locale)) {
            if (state->buffer2_size < (int) sizeof(key))
                grow_sort_buffer(ssup, &state->buffer2, &state->buffer2_size, (int) sizeof(key));
            key_length = qz_strxfrm_prefix(state->buffer2, state->buffer1, sizeof(key),
                                           state->locale);
        } else {
            for (;;) {
                key_length = qz_strxfrm(state->buffer2, state->buffer1,
                                        (size_t) state->buffer2_size, state->locale);
                if (key_length < (size_t) state->buffer2_size)
                    break;
                grow_sort_buffer(ssup, &state->buffer2, &state->buffer2_size,
                                 (int) key_length + 1);
            }
        }
        state->last_length2 = (int) key_length;
        memcpy(key, state->buffer2, Min(key_length, sizeof(key)));
    }

    {
        uint32 hash =
            hash_bytes((const unsigned char *) data, Min(length, STRING_SORT_HASH_PREFIX));
        if (length > STRING_SORT_HASH_PREFIX)
            hash ^= hash_bytes_uint32((uint32) length);
        addHyperLogLog(&state->full_estimator, hash);

        uint64 word;
        memcpy(&word, key, sizeof(word));
        addHyperLogLog(&state->key_estimator,
                       hash_bytes_uint32((uint32) word ^ (uint32) (word >> 32)));
        state->holds_blob = true;
    }

done:
    if ((Datum) value != original)
        pfree(value);

    uint64 result = 0;
    for (uint8 byte : key)
        result = (result << 8) | byte;
    return (Datum) result;
}

/*
 * Gives up abbreviation when the keys are much less distinct than the strings they stand
 * for; the threshold falls as the input grows, since a few more full comparisons matter less.
 */
static bool
varstr_abbrev_abort(int memtupcount, SortSupport ssup)
{
    StringSortState *state = (StringSortState *) ssup->extra;

    if (memtupcount < 100)
        return false;

    double key_distinct = Max(1.0, estimateHyperLogLog(&state->key_estimator));
    double full_distinct = Max(1.0, estimateHyperLogLog(&state->full_estimator));

    if (trace_sort)
        elog(LOG,
             "varstr_abbrev: abbrev_distinct after %d: %f (key_distinct: %f, norm_abbrev_card: "
             "%f, prop_card: %f)",
             memtupcount, key_distinct, full_distinct, key_distinct / memtupcount,
             state->proportion_threshold);

    if (key_distinct > full_distinct * state->proportion_threshold) {
        if (memtupcount > 10000)
            state->proportion_threshold *= 0.65;
        return false;
    }

    if (trace_sort)
        elog(LOG,
             "varstr_abbrev: aborted abbreviation at %d (abbrev_distinct: %f, key_distinct: %f, "
             "prop_card: %f)",
             memtupcount, key_distinct, full_distinct, state->proportion_threshold);
    return true;
}

void
varstr_sortsupport(SortSupport ssup, Oid typid, Oid collid)
{
    bool abbreviate = ssup->abbreviate;

    check_collation_set(collid);
    qz_locale_t locale = string_collation_locale(collid);

    if (locale->collate_bytewise) {
        if (typid == BPCHAROID) {
            ssup->comparator = bpchar_sort_cmp_bytes;
        } else if (typid == NAMEOID) {
            ssup->comparator = name_sort_cmp_bytes;
            abbreviate = false;
        } else {
            ssup->comparator = varstr_sort_cmp_bytes;
        }
        if (!abbreviate)
            return;
    } else {
        if (typid == NAMEOID) {
            ssup->comparator = name_sort_cmp_collated;
            abbreviate = false;
        } else {
            ssup->comparator = varstr_sort_cmp_collated;
        }
        if (!qz_strxfrm_enabled(locale))
            abbreviate = false;
    }

    StringSortState *state = (StringSortState *) palloc(sizeof(StringSortState));
    state->buffer1 = (char *) palloc(STRING_SORT_BUFFER_SIZE);
    state->buffer2 = (char *) palloc(STRING_SORT_BUFFER_SIZE);
    state->buffer1_size = STRING_SORT_BUFFER_SIZE;
    state->buffer2_size = STRING_SORT_BUFFER_SIZE;
    state->last_length1 = -1;
    state->last_length2 = -1;
    state->last_result = 0;
    state->holds_blob = true;
    state->collate_bytewise = locale->collate_bytewise;
    state->type = typid;
    state->proportion_threshold = 0.20;
    state->locale = locale->collate_bytewise ? nullptr : locale;
    ssup->extra = state;

    if (abbreviate) {
        initHyperLogLog(&state->key_estimator, 10);
        initHyperLogLog(&state->full_estimator, 10);
        ssup->fullComparator = ssup->comparator;
        ssup->comparator = ssup_datum_unsigned_cmp;
        ssup->abbreviationConverter = varstr_abbrev_key;
        ssup->abbreviationAbort = varstr_abbrev_abort;
    }
}

Datum
bttextsortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);
    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);

    varstr_sortsupport(ssup, TEXTOID, ssup->collation);
    MemoryContextSwitchTo(old_context);
    QZ_RETURN_VOID();
}

Datum
bttext_pattern_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);
    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);

    varstr_sortsupport(ssup, TEXTOID, C_COLLATION_OID);
    MemoryContextSwitchTo(old_context);
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * Hashing
 * ----------------------------------------------------------------
 */

/* PLACEHOLDER: the hash of the bytes, which agrees with texteq under deterministic collations. */
Datum
hashtext(QZ_FUNCTION_ARGS)
{
    text *key = QZ_GETARG_TEXT_PP(0);
    uint32 hash =
        hash_bytes((const unsigned char *) VARDATA_ANY(key), (int) VARSIZE_ANY_EXHDR(key));

    QZ_FREE_IF_COPY(key, 0);
    QZ_RETURN_UINT32(hash);
}

/* ----------------------------------------------------------------
 * Text functions
 * ----------------------------------------------------------------
 */

/* Characters of a text value; single-byte encodings answer from the stored size alone. */
static int32
text_char_length(Datum value)
{
    if (qz_database_encoding_max_length() == 1)
        return (int32) (toast_raw_datum_size(value) - VARHDRSZ);

    text *plain = DatumGetTextPP(value);
    int32 result = qz_mbstrlen_with_len(VARDATA_ANY(plain), (int) VARSIZE_ANY_EXHDR(plain));
    if ((Datum) plain != value)
        pfree(plain);
    return result;
}

Datum
textlen(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(text_char_length(QZ_GETARG_DATUM(0)));
}

Datum
textoctetlen(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32((int32) (toast_raw_datum_size(QZ_GETARG_DATUM(0)) - VARHDRSZ));
}

static text *
text_join_two(const text *first, const text *second)
{
    int length1 = (int) VARSIZE_ANY_EXHDR(first);
    int length2 = (int) VARSIZE_ANY_EXHDR(second);
    text *result = (text *) palloc(length1 + length2 + VARHDRSZ);

    SET_VARSIZE(result, length1 + length2 + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA_ANY(first), length1);
    memcpy(VARDATA(result) + length1, VARDATA_ANY(second), length2);
    return result;
}

Datum
textcat(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(text_join_two(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TEXT_PP(1)));
}

/* Characters in the first length bytes, counting no further than limit (or a zero byte). */
static int32
count_chars_upto(const char *bytes, int length, int32 limit)
{
    const char *end = bytes + length;
    int32 count = 0;

    while (count < limit && bytes < end && *bytes != '\0') {
        bytes += qz_mblen_range(bytes, end);
        count++;
    }
    return count;
}

static void
negative_substring_length(void)
{
    ereport(ERROR, errcode(ERRCODE_SUBSTRING_ERROR),
            errmsg("negative substring length not allowed"));
}

/*
 * The SQL substring: length characters from the 1-based start, where a start before 1
 * shortens the result instead of moving it. Only the bytes that can hold the result are
 * fetched from an out-of-line value.
 */
static text *
text_substring(Datum value, int32 start, int32 length, bool length_not_given)
{
    int32 max_char_length = qz_database_encoding_max_length();
    int32 start1 = Max(start, 1);
    int32 end;

    if (max_char_length == 1) {
        if (length_not_given || qz_add_s32_overflow(start, length, &end)) {
            if (!length_not_given && length < 0)
                negative_substring_length();
            return DatumGetTextPSlice(value, start1 - 1, -1);
        }
        if (length < 0)
            negative_substring_length();
        if (end < 1)
            return empty_text();
        return DatumGetTextPSlice(value, start1 - 1, end - start1);
    }
    if (max_char_length < 1)
        elog(ERROR, "invalid backend encoding: encoding max length < 1");

    int32 length1;     /* characters wanted from start1, or -1 for all */
    int32 slice_size;  /* bytes that can hold them from the value's start, or -1 */
    if (!length_not_given && length < 0)
        negative_substring_length();
    if (length_not_given || qz_add_s32_overflow(start, length, &end)) {
        length1 = -1;
        slice_size = -1;
    } else {
        if (end <= 1)
            return empty_text();
        length1 = end - start1;
        if (qz_mul_s32_overflow(end - 1, max_char_length, &slice_size))
            slice_size = -1;
    }

    struct varlena *raw = (struct varlena *) DatumGetPointer(value);
    text *slice = (VARATT_IS_COMPRESSED(raw) || VARATT_IS_EXTERNAL(raw))
                      ? DatumGetTextPSlice(value, 0, slice_size)
                      : (text *) raw;
    const char *data = VARDATA_ANY(slice);
    int slice_length = (int) VARSIZE_ANY_EXHDR(slice);
    text *result;

    int32 slice_chars = slice_size == -1 ? qz_mbstrlen_with_len(data, slice_length)
                                         : count_chars_upto(data, slice_length, end - 1);
    if (slice_length == 0 || start1 > slice_chars) {
        result = empty_text();
    } else {
        int32 end1 = length1 >= 0 ? Min(start1 + length1, slice_chars + 1) : slice_chars + 1;
        const char *first = data;
        for (int32 i = 1; i < start1; i++)
            first += qz_mblen_unbounded(first);
        const char *last = first;
        for (int32 i = start1; i < end1; i++)
            last += qz_mblen_unbounded(last);
        result = cstring_to_text_with_len(first, (int) (last - first));
    }
    if (slice != (text *) raw)
        pfree(slice);
    return result;
}

Datum
text_substr(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(
        text_substring(QZ_GETARG_DATUM(0), QZ_GETARG_INT32(1), QZ_GETARG_INT32(2), false));
}

Datum
text_substr_no_len(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(text_substring(QZ_GETARG_DATUM(0), QZ_GETARG_INT32(1), -1, true));
}

/* The string with count characters from start replaced; a negative count repeats a part. */
static text *
text_overlay(text *string, text *replacement, int32 start, int32 count)
{
    int32 after;

    if (start <= 0)
        negative_substring_length();
    if (qz_add_s32_overflow(start, count, &after))
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));

    text *head = text_substring(PointerGetDatum(string), 1, start - 1, false);
    text *tail = text_substring(PointerGetDatum(string), after, -1, true);
    text *joined = text_join_two(head, replacement);
    text *result = text_join_two(joined, tail);

    pfree(head);
    pfree(tail);
    pfree(joined);
    return result;
}

Datum
textoverlay(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(text_overlay(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TEXT_PP(1),
                                  QZ_GETARG_INT32(2), QZ_GETARG_INT32(3)));
}

Datum
textoverlay_no_len(QZ_FUNCTION_ARGS)
{
    text *replacement = QZ_GETARG_TEXT_PP(1);
    int32 count = text_char_length(PointerGetDatum(replacement));

    QZ_RETURN_TEXT_P(
        text_overlay(QZ_GETARG_TEXT_PP(0), replacement, QZ_GETARG_INT32(2), count));
}

Datum
text_left(QZ_FUNCTION_ARGS)
{
    int32 n = QZ_GETARG_INT32(1);

    if (n >= 0)
        QZ_RETURN_TEXT_P(text_substring(QZ_GETARG_DATUM(0), 1, n, false));

    text *string = QZ_GETARG_TEXT_PP(0);
    const char *data = VARDATA_ANY(string);
    int length = (int) VARSIZE_ANY_EXHDR(string);
    int32 keep = qz_mbstrlen_with_len(data, length) + n;
    QZ_RETURN_TEXT_P(cstring_to_text_with_len(data, qz_mbcharcliplen(data, length, keep)));
}

Datum
text_right(QZ_FUNCTION_ARGS)
{
    text *string = QZ_GETARG_TEXT_PP(0);
    int32 n = QZ_GETARG_INT32(1);
    const char *data = VARDATA_ANY(string);
    int length = (int) VARSIZE_ANY_EXHDR(string);
    int32 drop;

    /* -n of the most negative count overflows; no string has that many characters anyway. */
    if (n < 0)
        drop = n == INT32_MIN ? INT32_MAX : -n;
    else
        drop = qz_mbstrlen_with_len(data, length) - n;

    int offset = drop <= 0 ? 0 : qz_mbcharcliplen(data, length, drop);
    QZ_RETURN_TEXT_P(cstring_to_text_with_len(data + offset, length - offset));
}

Datum
text_reverse(QZ_FUNCTION_ARGS)
{
    text *string = QZ_GETARG_TEXT_PP(0);
    const char *data = VARDATA_ANY(string);
    int length = (int) VARSIZE_ANY_EXHDR(string);
    const char *end = data + length;
    text *result = (text *) palloc(length + VARHDRSZ);
    char *out = VARDATA(result) + length;

    SET_VARSIZE(result, length + VARHDRSZ);
    if (qz_database_encoding_max_length() > 1) {
        /* Characters go to the result from its end backwards, each with its bytes in order. */
        while (data < end) {
            int char_length = qz_mblen_range(data, end);
            out -= char_length;
            memcpy(out, data, char_length);
            data += char_length;
        }
    } else {
        while (data < end)
            *(--out) = *data++;
    }
    QZ_RETURN_TEXT_P(result);
}

Datum
text_starts_with(QZ_FUNCTION_ARGS)
{
    Datum string_datum = QZ_GETARG_DATUM(0);
    Datum prefix_datum = QZ_GETARG_DATUM(1);
    Oid collid = QZ_GET_COLLATION();

    check_collation_set(collid);
    if (!string_collation_locale(collid)->deterministic)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("nondeterministic collations are not supported for substring "
                       "searches"));

    Size string_size = toast_raw_datum_size(string_datum);
    Size prefix_size = toast_raw_datum_size(prefix_datum);
    if (prefix_size > string_size)
        QZ_RETURN_BOOL(false);

    /* As many characters as the prefix has bytes always cover the prefix's bytes. */
    text *head = text_substring(string_datum, 1, (int32) prefix_size, false);
    text *prefix = QZ_GETARG_TEXT_PP(1);
    bool result =
        memcmp(VARDATA_ANY(head), VARDATA_ANY(prefix), VARSIZE_ANY_EXHDR(prefix)) == 0;

    pfree(head);
    QZ_FREE_IF_COPY(prefix, 1);
    QZ_RETURN_BOOL(result);
}

/* ----------------------------------------------------------------
 * The string aggregate
 * ----------------------------------------------------------------
 */

/*
 * A new aggregate state in the aggregate's memory context. Its data hold the first value's
 * delimiter, then the values with the later delimiters between them; its cursor is the
 * length of that first delimiter, so the result starts at the cursor.
 */
StringInfo
makeStringAggState(FunctionCallRecord *fcinfo)
{
    MemoryContext aggregate_context;

    if (!AggCheckCallContext(fcinfo, &aggregate_context))
        elog(ERROR, "string_agg_transfn called in non-aggregate context");

    MemoryContext old_context = MemoryContextSwitchTo(aggregate_context);
    StringInfo state = makeStringInfo();
    MemoryContextSwitchTo(old_context);
    return state;
}

Datum
string_agg_transfn(QZ_FUNCTION_ARGS)
{
    StringInfo state = QZ_ARGISNULL(0) ? nullptr : (StringInfo) QZ_GETARG_POINTER(0);

    if (!QZ_ARGISNULL(1)) {
        text *value = QZ_GETARG_TEXT_PP(1);
        bool is_first = state == nullptr;

        if (is_first)
            state = makeStringAggState(fcinfo);
        if (!QZ_ARGISNULL(2)) {
            text *delimiter = QZ_GETARG_TEXT_PP(2);
            append_text_bytes(state, delimiter);
            if (is_first)
                state->cursor = (int) VARSIZE_ANY_EXHDR(delimiter);
        }
        append_text_bytes(state, value);
    }

    if (state == nullptr)
        QZ_RETURN_NULL();
    QZ_RETURN_POINTER(state);
}

Datum
string_agg_finalfn(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0))
        QZ_RETURN_NULL();

    StringInfo state = (StringInfo) QZ_GETARG_POINTER(0);
    QZ_RETURN_TEXT_P(
        cstring_to_text_with_len(state->data + state->cursor, state->length - state->cursor));
}

/* Appends the second state, its leading delimiter included, to the first. */
Datum
string_agg_combine(QZ_FUNCTION_ARGS)
{
    MemoryContext aggregate_context;

    if (!AggCheckCallContext(fcinfo, &aggregate_context))
        elog(ERROR, "aggregate function called in non-aggregate context");

    StringInfo state1 = QZ_ARGISNULL(0) ? nullptr : (StringInfo) QZ_GETARG_POINTER(0);
    StringInfo state2 = QZ_ARGISNULL(1) ? nullptr : (StringInfo) QZ_GETARG_POINTER(1);

    if (state2 == nullptr) {
        if (state1 == nullptr)
            QZ_RETURN_NULL();
        QZ_RETURN_POINTER(state1);
    }
    if (state1 == nullptr) {
        MemoryContext old_context = MemoryContextSwitchTo(aggregate_context);
        state1 = makeStringInfo();
        appendBinaryStringInfo(state1, state2->data, state2->length);
        state1->cursor = state2->cursor;
        MemoryContextSwitchTo(old_context);
    } else if (state2->length > 0) {
        appendBinaryStringInfo(state1, state2->data, state2->length);
    }
    QZ_RETURN_POINTER(state1);
}

/* The cursor as a big-endian 32-bit integer, then the data. */
Datum
string_agg_serialize(QZ_FUNCTION_ARGS)
{
    StringInfo state = (StringInfo) QZ_GETARG_POINTER(0);
    StringInfoData buffer;

    zk_begintypsend(&buffer);
    zk_sendint32(&buffer, (uint32) state->cursor);
    zk_sendbytes(&buffer, state->data, state->length);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buffer));
}

Datum
string_agg_deserialize(QZ_FUNCTION_ARGS)
{
    bytea *serialized = QZ_GETARG_BYTEA_PP(0);
    StringInfoData buffer;

    /* A read-only view of the serialized bytes. */
    buffer.data = VARDATA_ANY(serialized);
    buffer.length = (int) VARSIZE_ANY_EXHDR(serialized);
    buffer.capacity = 0;
    buffer.cursor = 0;

    int cursor = (int) zk_getmsgint(&buffer, 4);
    int data_length = buffer.length - buffer.cursor;
    const char *data = zk_getmsgbytes(&buffer, data_length);
    StringInfo state = makeStringAggState(fcinfo);

    appendBinaryStringInfo(state, data, data_length);
    state->cursor = cursor;
    zk_getmsgend(&buffer);
    QZ_RETURN_POINTER(state);
}

/* ----------------------------------------------------------------
 * Splitting lists of names
 * ----------------------------------------------------------------
 */

/* How an unquoted name ends and what is done to each name. */
typedef enum NameListKind
{
    NAME_LIST_IDENTIFIERS, /* folded, truncated identifiers */
    NAME_LIST_SETTING,     /* names as written */
} NameListKind;

/*
 * Ends the quoted name that starts after the quote at *next: a doubled quote inside stands
 * for one (the rest of the string moves left over it). Returns the closing quote, or null
 * when there is none.
 */
static char *
end_quoted_name(char *name)
{
    char *search = name;

    for (;;) {
        char *quote = strchr(search, '"');
        if (quote == nullptr)
            return nullptr;
        if (quote[1] != '"')
            return quote;
        memmove(quote, quote + 1, strlen(quote));
        search = quote + 1;
    }
}

/*
 * Skips the white space after a name, then the separator and the white space after it.
 * Returns false when something else follows the name; *at_end tells whether the string ended.
 */
static bool
skip_to_next_name(char **next, char separator, bool *at_end)
{
    while (scanner_isspace(**next))
        (*next)++;
    *at_end = **next == '\0';
    if (*at_end)
        return true;
    if (**next != separator)
        return false;
    (*next)++;
    while (scanner_isspace(**next))
        (*next)++;
    return true;
}

static bool
split_name_list(char *rawstring, char separator, NameListKind kind, List **namelist)
{
    char *next = rawstring;

    *namelist = NIL;
    while (scanner_isspace(*next))
        next++;
    if (*next == '\0')
        return true;

    for (;;) {
        char *name;
        char *end;
        bool quoted = *next == '"';

        if (quoted) {
            name = next + 1;
            end = end_quoted_name(name);
            if (end == nullptr)
                return false;
            next = end + 1;
        } else {
            name = next;
            while (*next != '\0' && *next != separator && !scanner_isspace(*next))
                next++;
            end = next;
            if (name == end)
                return false;
        }

        bool at_end;
        if (!skip_to_next_name(&next, separator, &at_end))
            return false;
        *end = '\0';

        if (kind == NAME_LIST_IDENTIFIERS) {
            if (!quoted) {
                int length = (int) (end - name);
                char *folded = downcase_truncate_identifier(name, length, false);
                /* The folded form is never longer; strncpy zeroes what it leaves over. */
                strncpy(name, folded, length);
                pfree(folded);
            }
            truncate_identifier(name, (int) strlen(name), false);
        }
        *namelist = lappend(*namelist, name);
        if (at_end)
            return true;
    }
}

bool
SplitIdentifierString(char *rawstring, char separator, List **namelist)
{
    return split_name_list(rawstring, separator, NAME_LIST_IDENTIFIERS, namelist);
}

bool
SplitGUCList(char *rawstring, char separator, List **namelist)
{
    return split_name_list(rawstring, separator, NAME_LIST_SETTING, namelist);
}

bool
SplitDirectoriesString(char *rawstring, char separator, List **namelist)
{
    char *next = rawstring;

    *namelist = NIL;
    while (scanner_isspace(*next))
        next++;
    if (*next == '\0')
        return true;

    for (;;) {
        char *name;
        char *end;

        if (*next == '"') {
            name = next + 1;
            end = end_quoted_name(name);
            if (end == nullptr)
                return false;
            next = end + 1;
        } else {
            /* White space inside the name stays; trailing white space does not. */
            name = end = next;
            while (*next != '\0' && *next != separator) {
                if (!scanner_isspace(*next))
                    end = next + 1;
                next++;
            }
            if (name == end)
                return false;
        }

        bool at_end;
        if (!skip_to_next_name(&next, separator, &at_end))
            return false;
        *end = '\0';

        if (strlen(name) >= MAXQZPATH)
            name[MAXQZPATH - 1] = '\0';
        char *path = pstrdup(name);
        canonicalize_path(path);
        *namelist = lappend(*namelist, path);
        if (at_end)
            return true;
    }
}

List *
textToQualifiedNameList(const text *textval)
{
    char *rawname = text_to_cstring(textval);
    List *namelist = NIL;

    if (!SplitIdentifierString(rawname, '.', &namelist) || namelist == NIL)
        ereport(ERROR, errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax"));

    List *result = NIL;
    for (int i = 0; i < list_length(namelist); i++)
        result = lappend(result, makeString(pstrdup((const char *) list_nth(namelist, i))));
    list_free(namelist);
    pfree(rawname);
    return result;
}

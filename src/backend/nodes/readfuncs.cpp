/*
 * readfuncs.cpp
 *    The per-label reader of the node text form: parseNodeString finds the reader of a
 *    braced node's label, and each reader rebuilds its node field by field in the writer's
 *    order. The readers of most types are generated from nodes/nodedefs.txt; the special
 *    cases are here, beside the field readers they all use and the readers of compound
 *    values (datums, bitmapsets, scalar arrays) that module read callbacks use too.
 *
 * Relies on the generic reader (read.cpp) for tokens and for node-valued fields, and on the
 * extensible-node and custom-scan registries. The reader is positional: a field is its
 * ":name" token, skipped unexamined, then its value. Scalar values are converted as the C
 * library's decimal conversions of the text form's definition do (leading digits, anything
 * after them ignored, no digits reading as 0), at the 32-bit widths the stored form was
 * defined with. Structured values (nodes, bitmapsets, arrays, datums, the words of the
 * special readers) must have their exact shape. Location fields are read as -1 whatever
 * the text holds. Text that runs out is an internal ERROR, never a read past its end.
 *
 * Invariant: nothing read is followed, copied or written back on trust. A node field of a
 * given type holds a node of that type or none, and a constant's value is as long as its
 * length says; text that breaks either is refused as badly formatted.
 */
#include "norvex.h"

#include <cerrno>
#include <cmath>

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "nodes/readfuncs.h"
#include "read_scan.h"
#include "utils/datum.h"

/* ----------------------------------------------------------------
 * Tokens of one field
 * ----------------------------------------------------------------
 */

/* The next token, which the text must still hold. */
static const char *
required_token(int *length)
{
    const char *token = qz_strtok(length);

    if (token == nullptr)
        elog(ERROR, "unexpected end of node string");
    return token;
}

/* Skips a field's ":name" token and returns its value token. */
static const char *
field_value_token(int *length)
{
    required_token(length);
    return required_token(length);
}

static void
skip_field_name(void)
{
    int length;

    required_token(&length);
}

/* ----------------------------------------------------------------
 * Scalar conversions: an optional sign and the leading decimal digits
 * ----------------------------------------------------------------
 */

/* Sign and magnitude of a token's leading number; the magnitude saturates far above 2^64. */
static void
leading_decimal(const char *token, int length, bool *negative, uint64 *magnitude,
                bool *beyond_64_bits)
{
    int i = 0;

    *negative = false;
    if (i < length && (token[i] == '+' || token[i] == '-')) {
        *negative = token[i] == '-';
        i++;
    }
    uint64 value = 0;
    bool overflow = false;
    for (; i < length && token[i] >= '0' && token[i] <= '9'; i++) {
        uint64 digit = (uint64) (token[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    *magnitude = overflow ? UINT64_MAX : value;
    *beyond_64_bits = overflow;
}

/* The 32-bit signed conversion: saturates at the range's ends. */
static int32
token_to_int32(const char *token, int length)
{
    bool negative, beyond;
    uint64 magnitude;

    leading_decimal(token, length, &negative, &magnitude, &beyond);
    if (negative)
        return magnitude > (uint64) QZ_INT32_MAX + 1 ? QZ_INT32_MIN
                                                       : (int32) -(int64) magnitude;
    return magnitude > (uint64) QZ_INT32_MAX ? QZ_INT32_MAX : (int32) magnitude;
}

/* The 32-bit unsigned conversion: a "-" negates modulo 2^32; out of range saturates. */
static uint32
token_to_uint32(const char *token, int length)
{
    bool negative, beyond;
    uint64 magnitude;

    leading_decimal(token, length, &negative, &magnitude, &beyond);
    if (magnitude > QZ_UINT32_MAX)
        return QZ_UINT32_MAX;
    return negative ? (uint32) 0 - (uint32) magnitude : (uint32) magnitude;
}

static int64
token_to_int64(const char *token, int length)
{
    bool negative, beyond;
    uint64 magnitude;

    leading_decimal(token, length, &negative, &magnitude, &beyond);
    if (negative)
        return magnitude > (uint64) INT64_MAX + 1 ? INT64_MIN : (int64) (0 - magnitude);
    return magnitude > (uint64) INT64_MAX ? INT64_MAX : (int64) magnitude;
}

static uint64
token_to_uint64(const char *token, int length)
{
    bool negative, beyond;
    uint64 magnitude;

    leading_decimal(token, length, &negative, &magnitude, &beyond);
    if (beyond)
        return UINT64_MAX;
    return negative ? 0 - magnitude : magnitude;
}

static inline bool
token_to_bool(const char *token, int length)
{
    return length > 0 && token[0] == 't';
}

/* The decimal-to-double conversion of the token's longest leading number. */
static double
token_to_double(const char *token, int length)
{
    char text[64];

    if (length >= (int) sizeof(text))
        length = (int) sizeof(text) - 1;
    memcpy(text, token, length);
    text[length] = '\0';
    return strtod(text, nullptr);
}

/* ----------------------------------------------------------------
 * Field readers used by the per-label readers
 * ----------------------------------------------------------------
 */
static inline int32
read_int32_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return token_to_int32(token, length);
}

static inline uint32
read_uint32_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return token_to_uint32(token, length);
}

static inline int64
read_int64_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return token_to_int64(token, length);
}

static inline uint64
read_uint64_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return token_to_uint64(token, length);
}

static inline bool
read_bool_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return token_to_bool(token, length);
}

/* "<>" is the zero character; otherwise a one-character token, perhaps behind a backslash. */
static inline char
read_char_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    if (length == 0)
        return '\0';
    return token[0] == '\\' && length > 1 ? token[1] : token[0];
}

static inline double
read_double_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return token_to_double(token, length);
}

/* "<>" is a null string, two double quotes the empty string, anything else a token. */
static char *
read_string_token(const char *token, int length)
{
    if (length == 0)
        return nullptr;
    if (length == 2 && token[0] == '"' && token[1] == '"')
        return pstrdup("");
    return debackslash(token, length);
}

static inline char *
read_string_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return read_string_token(token, length);
}

/* Whether a node has the type a field expects; null for a field that takes any node. */
typedef bool (*NodeTypeTest)(const Node *node);

/* The error for an item of the wrong type, showing the text from the item on. */
[[noreturn]] static void
badly_formatted(const char *token)
{
    elog(ERROR, "badly formatted node string \"%.32s\"...", token != nullptr ? token : "");
}

/*
 * One item that must be null or pass test. The code that follows a typed field relies on its
 * type (a list's length, a table function's column lists), so a node of another type is
 * refused here rather than misread there.
 */
static void *
read_typed_node(const char *token, int length, NodeTypeTest test)
{
    void *node = nodeRead(token, length);

    if (node != nullptr && test != nullptr && !test((const Node *) node))
        badly_formatted(token);
    return node;
}

static inline void *
read_node_field(NodeTypeTest test)
{
    skip_field_name();
    int length;
    const char *token = qz_strtok(&length);
    return read_typed_node(token, length, test);
}

static inline int32
read_location_field(void)
{
    int length;

    field_value_token(&length);
    return -1;
}

/* ----------------------------------------------------------------
 * Compound values: bitmapsets and scalar arrays
 * ----------------------------------------------------------------
 */

/* "(b", the members, ")": the only form of a bitmapset field, empty sets included. */
Bitmapset *
readBitmapset(void)
{
    int length;
    const char *token = qz_strtok(&length);

    if (token == nullptr)
        elog(ERROR, "incomplete Bitmapset structure");
    if (length != 1 || token[0] != '(')
        elog(ERROR, "unrecognized token: \"%.*s\"", length, token);
    token = qz_strtok(&length);
    if (token == nullptr)
        elog(ERROR, "incomplete Bitmapset structure");
    if (length != 1 || token[0] != 'b')
        elog(ERROR, "unrecognized token: \"%.*s\"", length, token);

    Bitmapset *result = nullptr;
    for (;;) {
        token = qz_strtok(&length);
        if (token == nullptr)
            elog(ERROR, "unterminated Bitmapset structure");
        if (length == 1 && token[0] == ')')
            return result;
        int32 member;
        bool overflow;
        if (!read_scan_int32(token, length, &member, &overflow))
            elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
        result = bms_add_member(result, member);
    }
}

static inline Bitmapset *
read_bitmapset_field(void)
{
    skip_field_name();
    return readBitmapset();
}

/*
 * Scalar arrays: "<>" for a null array, else "(", exactly count elements and ")". The count
 * was read from an earlier field; it only sizes the new array, and the text must hold that
 * many elements.
 */
static bool
read_array_start(int count)
{
    int length;
    const char *token = qz_strtok(&length);

    if (token == nullptr)
        elog(ERROR, "incomplete scalar array");
    if (length == 0)
        return false;
    if (length != 1 || token[0] != '(')
        elog(ERROR, "unrecognized token: \"%.*s\"", length, token);
    if (count < 0)
        elog(ERROR, "invalid array length in node string: %d", count);
    return true;
}

static const char *
read_array_element(int *length)
{
    const char *token = qz_strtok(length);

    if (token == nullptr || (*length > 0 && token[0] == ')'))
        elog(ERROR, "incomplete scalar array");
    return token;
}

static void
read_array_end(void)
{
    int length;
    const char *token = qz_strtok(&length);

    if (token == nullptr || length != 1 || token[0] != ')')
        elog(ERROR, "incomplete scalar array");
}

template <typename Element, typename Convert>
static void
read_array_elements(Element *array, int count, Convert convert)
{
    for (int i = 0; i < count; i++) {
        int length;
        const char *token = read_array_element(&length);
        array[i] = convert(token, length);
    }
    read_array_end();
}

template <typename Element, typename Convert>
static Element *
read_array(int count, Convert convert)
{
    if (!read_array_start(count))
        return nullptr;
    Element *array = (Element *) palloc(Max(count, 1) * sizeof(Element));
    read_array_elements(array, count, convert);
    return array;
}

static inline int16
token_to_int16(const char *token, int length)
{
    /* An attribute number keeps the low 16 bits of the conversion. */
    return (int16) token_to_int32(token, length);
}

int16 *
readAttrNumberCols(int numCols)
{
    return read_array<int16>(numCols, token_to_int16);
}

Oid *
readOidCols(int numCols)
{
    return read_array<Oid>(numCols, token_to_uint32);
}

int32 *
readIntCols(int numCols)
{
    return read_array<int32>(numCols, token_to_int32);
}

bool *
readBoolCols(int numCols)
{
    return read_array<bool>(numCols, token_to_bool);
}

/* The generated readers' names for the array readers: the field name, then the array. */
static inline int16 *
read_int16_array_field(int count)
{
    skip_field_name();
    return readAttrNumberCols(count);
}

static inline int32 *
read_int32_array_field(int count)
{
    skip_field_name();
    return readIntCols(count);
}

static inline Oid *
read_oid_array_field(int count)
{
    skip_field_name();
    return readOidCols(count);
}

static inline Index *
read_index_array_field(int count)
{
    skip_field_name();
    return read_array<Index>(count, token_to_uint32);
}

static inline bool *
read_bool_array_field(int count)
{
    skip_field_name();
    return readBoolCols(count);
}

static inline void **
read_node_array_field(int count, NodeTypeTest test)
{
    skip_field_name();
    return read_array<void *>(count, [test](const char *token, int length) {
        return read_typed_node(token, length, test);
    });
}

/* Arrays held inside the node: the count must also fit the capacity. */
template <typename Element, typename Convert>
static void
read_array_into_field(Element *array, int count, int capacity, Convert convert)
{
    skip_field_name();
    if (!read_array_start(count))
        return;
    if (count > capacity)
        elog(ERROR, "invalid array length in node string: %d", count);
    read_array_elements(array, count, convert);
}

static inline void
read_int16_array_into_field(int16 *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, token_to_int16);
}

static inline void
read_int32_array_into_field(int32 *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, token_to_int32);
}

static inline void
read_oid_array_into_field(Oid *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, token_to_uint32);
}

static inline void
read_index_array_into_field(Index *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, token_to_uint32);
}

static inline void
read_bool_array_into_field(bool *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, token_to_bool);
}

static inline void
read_node_array_into_field(void **array, int count, int capacity, NodeTypeTest test)
{
    read_array_into_field(array, count, capacity, [test](const char *token, int length) {
        return read_typed_node(token, length, test);
    });
}

/* ----------------------------------------------------------------
 * Datums
 * ----------------------------------------------------------------
 */

/* The rest of the text from a token on, for the datum errors ("[NULL]" at its end). */
static const char *
rest_of_text(const char *token)
{
    return token != nullptr ? token : "[NULL]";
}

/* One byte of a datum: the integer conversion of its token, truncated to a byte. */
static char
read_datum_byte(void)
{
    int length;
    const char *token = qz_strtok(&length);

    if (token == nullptr)
        elog(ERROR, "unexpected end of node string");
    return (char) token_to_int32(token, length);
}

/*
 * The datum form, from its length token (already taken) on: the length, "[", the bytes,
 * "]". A by-value datum is followed by all eight bytes of the word, whatever its length
 * says; a by-reference one by its length's bytes, copied into a new block ("0 [ ]" is a
 * null pointer). The length the text gave is stored in *datum_length.
 */
static Datum
read_datum(const char *token, int length, bool typbyval, Size *datum_length)
{
    *datum_length = token_to_uint32(token, length);

    token = qz_strtok(&length);
    if (token == nullptr || token[0] != '[')
        elog(ERROR, "expected \"[\" to start datum, but got \"%s\"; length = %zu",
             rest_of_text(token), *datum_length);

    Datum result = 0;
    if (typbyval) {
        if (*datum_length > sizeof(Datum))
            elog(ERROR, "byval datum but length = %zu", *datum_length);
        char *bytes = (char *) &result;
        for (Size i = 0; i < sizeof(Datum); i++)
            bytes[i] = read_datum_byte();
    } else if (*datum_length > 0) {
        char *bytes = (char *) palloc(*datum_length);
        for (Size i = 0; i < *datum_length; i++)
            bytes[i] = read_datum_byte();
        result = PointerGetDatum(bytes);
    }

    token = qz_strtok(&length);
    if (token == nullptr || token[0] != ']')
        elog(ERROR, "expected \"]\" to end datum, but got \"%s\"; length = %zu",
             rest_of_text(token), *datum_length);
    return result;
}

Datum
readDatum(bool typbyval)
{
    int length;
    const char *token = required_token(&length);
    Size datum_length;

    return read_datum(token, length, typbyval, &datum_length);
}

/* ----------------------------------------------------------------
 * Generated readers, with the type tests of node fields and the label table
 * ----------------------------------------------------------------
 */
struct NodeLabelReader
{
    const char *label;
    int length;
    Node *(*read)(void);
};

#include "nodes/readfuncs_gen.inc"

/* ----------------------------------------------------------------
 * Hand-written readers of types and fields that depart from the field-by-field rule
 * ----------------------------------------------------------------
 */

/*
 * Copying, comparing and writing a constant go by its length: a by-value constant keeps 1 to
 * 8 bytes of the word (a variable length is never by value).
 */
static bool
const_length_is_valid(const Const *node)
{
    if (node->constbyval)
        return node->constlen >= 1 && node->constlen <= (int32) sizeof(Datum);
    return true;
}

/*
 * Whether a by-reference value read from the text is as long as its constant's length makes
 * it (a fixed length, a variable-length value's header (-1), or a C string's terminator
 * (-2)), so that copying or comparing it reads only the bytes the text gave.
 */
static bool
const_value_has_its_length(const Const *node, Size datum_length)
{
    const char *bytes = (const char *) DatumGetPointer(node->constvalue);

    if (node->constlen > 0)
        return datum_length == (Size) node->constlen;
    if (datum_length == 0 || (node->constlen != -1 && node->constlen != -2))
        return false;
    if (node->constlen == -2)
        return memchr(bytes, '\0', datum_length) == bytes + datum_length - 1;

    /*
     * A variable-length value's header gives its size. It is read from a zero-padded copy of
     * the first bytes, so that a text shorter than a header cannot lead the reading beyond
     * the bytes it gave.
     */
    char header[8] = {};
    memcpy(header, bytes, Min(datum_length, sizeof(header)));
    return datumGetSize(PointerGetDatum(header), false, -1) == datum_length;
}

/* The value comes last, after the two flags that decide how it is read. */
static Node *
_readConst(void)
{
    Const *local_node = makeNode(Const);

    local_node->consttype = read_uint32_field();
    local_node->consttypmod = read_int32_field();
    local_node->constcollid = read_uint32_field();
    int length;
    const char *length_token = field_value_token(&length);
    local_node->constlen = token_to_int32(length_token, length);
    local_node->constbyval = read_bool_field();
    local_node->constisnull = read_bool_field();
    local_node->location = read_location_field();
    if (!const_length_is_valid(local_node))
        badly_formatted(length_token);

    skip_field_name();
    const char *value_token = required_token(&length);
    if (local_node->constisnull)
        return (Node *) local_node; /* the token was "<>" */

    Size datum_length;
    local_node->constvalue = read_datum(value_token, length, local_node->constbyval,
                                        &datum_length);
    if (!local_node->constbyval && !const_value_has_its_length(local_node, datum_length))
        badly_formatted(value_token);
    return (Node *) local_node;
}

static void
_readBoolExpr_boolop(BoolExpr *node)
{
    int length;
    const char *token = field_value_token(&length);

    if (length == 3 && memcmp(token, "and", 3) == 0)
        node->boolop = AND_EXPR;
    else if (length == 2 && memcmp(token, "or", 2) == 0)
        node->boolop = OR_EXPR;
    else if (length == 3 && memcmp(token, "not", 3) == 0)
        node->boolop = NOT_EXPR;
    else
        elog(ERROR, "unrecognized boolop \"%.*s\"", length, token);
}

/* The token after the label: a kind word, or the plain operator's ":name" entry itself. */
static Node *
_readA_Expr(void)
{
    static const char *const kind_words[] = {
        ":name", "ANY", "ALL", "DISTINCT", "NOT_DISTINCT", "NULLIF", "IN", "LIKE", "ILIKE",
        "SIMILAR", "BETWEEN", "NOT_BETWEEN", "BETWEEN_SYM", "NOT_BETWEEN_SYM",
    };
    A_Expr *local_node = makeNode(A_Expr);
    int length;
    const char *token = required_token(&length);

    int kind = -1;
    for (int i = 0; i < (int) lengthof(kind_words); i++) {
        if (length == (int) strlen(kind_words[i]) && memcmp(token, kind_words[i], length) == 0) {
            kind = i;
            break;
        }
    }
    if (kind < 0)
        elog(ERROR, "unrecognized A_Expr kind: \"%.*s\"", length, token);
    local_node->kind = (A_Expr_Kind) kind;
    if (kind != AEXPR_OP)
        skip_field_name();

    int name_length;
    const char *name_token = qz_strtok(&name_length);
    local_node->name = (List *) read_typed_node(name_token, name_length, node_is_List);
    local_node->lexpr = (Node *) read_node_field(nullptr);
    local_node->rexpr = (Node *) read_node_field(nullptr);
    local_node->rexpr_list_start = read_location_field();
    local_node->rexpr_list_end = read_location_field();
    local_node->location = read_location_field();
    return (Node *) local_node;
}

/* The word NULL, or ":val" and a value node copied into the A_Const. */
static Node *
_readA_Const(void)
{
    A_Const *local_node = makeNode(A_Const);
    int length;
    const char *token = required_token(&length);

    if (length == 4 && memcmp(token, "NULL", 4) == 0) {
        local_node->isnull = true;
    } else {
        void *value = nodeRead(nullptr, 0);
        if (value == nullptr)
            elog(ERROR, "A_Const value is missing");
        switch (nodeTag(value)) {
            case T_Integer:
                local_node->val.ival = *(Integer *) value;
                break;
            case T_Float:
                local_node->val.fval = *(Float *) value;
                break;
            case T_Boolean:
                local_node->val.boolval = *(Boolean *) value;
                break;
            case T_String:
                local_node->val.sval = *(String *) value;
                break;
            case T_BitString:
                local_node->val.bsval = *(BitString *) value;
                break;
            default:
                elog(ERROR, "unrecognized node type: %d", (int) nodeTag(value));
        }
    }
    local_node->location = read_location_field();
    return (Node *) local_node;
}

/* The fields of the entry's kind between the common head and tail; the others stay zero. */
static Node *
_readRangeTblEntry(void)
{
    RangeTblEntry *local_node = makeNode(RangeTblEntry);

    local_node->alias = (Alias *) read_node_field(node_is_Alias);
    local_node->eref = (Alias *) read_node_field(node_is_Alias);
    local_node->rtekind = (RTEKind) read_int32_field();

    switch (local_node->rtekind) {
        case RTE_RELATION:
            local_node->relid = read_uint32_field();
            local_node->inh = read_bool_field();
            local_node->relkind = read_char_field();
            local_node->rellockmode = read_int32_field();
            local_node->perminfoindex = read_uint32_field();
            local_node->tablesample =
                (TableSampleClause *) read_node_field(node_is_TableSampleClause);
            break;
        case RTE_SUBQUERY:
            local_node->subquery = (Query *) read_node_field(node_is_Query);
            local_node->security_barrier = read_bool_field();
            local_node->relid = read_uint32_field();
            local_node->inh = read_bool_field();
            local_node->relkind = read_char_field();
            local_node->rellockmode = read_int32_field();
            local_node->perminfoindex = read_uint32_field();
            break;
        case RTE_JOIN:
            local_node->jointype = (JoinKind) read_int32_field();
            local_node->joinmergedcols = read_int32_field();
            local_node->joinaliasvars = (List *) read_node_field(node_is_List);
            local_node->joinleftcols = (List *) read_node_field(node_is_List);
            local_node->joinrightcols = (List *) read_node_field(node_is_List);
            local_node->join_using_alias = (Alias *) read_node_field(node_is_Alias);
            break;
        case RTE_FUNCTION:
            local_node->functions = (List *) read_node_field(node_is_List);
            local_node->funcordinality = read_bool_field();
            break;
        case RTE_ROWSETS:
            local_node->rowsets = (Rowsets *) read_node_field(node_is_Rowsets);
            /* The entry shares the table function's column lists. */
            if (local_node->rowsets != nullptr) {
                local_node->coltypes = local_node->rowsets->coltypes;
                local_node->coltypmods = local_node->rowsets->coltypmods;
                local_node->colcollations = local_node->rowsets->colcollations;
            }
            break;
        case RTE_VALUES:
            local_node->values_lists = (List *) read_node_field(node_is_List);
            local_node->coltypes = (List *) read_node_field(node_is_List);
            local_node->coltypmods = (List *) read_node_field(node_is_List);
            local_node->colcollations = (List *) read_node_field(node_is_List);
            break;
        case RTE_CTE:
            local_node->ctename = read_string_field();
            local_node->ctelevelsup = read_uint32_field();
            local_node->self_reference = read_bool_field();
            local_node->coltypes = (List *) read_node_field(node_is_List);
            local_node->coltypmods = (List *) read_node_field(node_is_List);
            local_node->colcollations = (List *) read_node_field(node_is_List);
            break;
        case RTE_NAMEDTUPLESTORE:
            local_node->enrname = read_string_field();
            local_node->enrtuples = read_double_field();
            local_node->coltypes = (List *) read_node_field(node_is_List);
            local_node->coltypmods = (List *) read_node_field(node_is_List);
            local_node->colcollations = (List *) read_node_field(node_is_List);
            local_node->relid = read_uint32_field();
            break;
        case RTE_RESULT:
            break;
        case RTE_GROUP:
            local_node->groupexprs = (List *) read_node_field(node_is_List);
            break;
        default:
            elog(ERROR, "unrecognized RTE kind: %d", (int) local_node->rtekind);
    }

    local_node->lateral = read_bool_field();
    local_node->inFromCl = read_bool_field();
    local_node->securityQuals = (List *) read_node_field(node_is_List);
    return (Node *) local_node;
}

/* The provider's name, turned back into its registered methods table. */
static void
_readCustomScan_methods(CustomScan *node)
{
    int length;
    const char *token = field_value_token(&length);
    char *name = read_string_token(token, length);

    if (name == nullptr)
        elog(ERROR, "custom scan provider name is missing");
    node->methods = GetCustomScanMethods(name, false);
}

/* The name first; the registered methods size the node and read the module's fields. */
static Node *
_readExtensibleNode(void)
{
    int length;
    const char *token = field_value_token(&length);
    char *extnodename = read_string_token(token, length);

    if (extnodename == nullptr)
        elog(ERROR, "extnodename has to be supplied");
    const ExtensibleNodeMethods *methods = GetExtensibleNodeMethods(extnodename, false);

    ExtensibleNode *local_node =
        (ExtensibleNode *) newNode(methods->node_size, T_ExtensibleNode);
    local_node->extnodename = extnodename;
    methods->read_fields(local_node);
    return (Node *) local_node;
}

/* ----------------------------------------------------------------
 * Dispatch on the label
 * ----------------------------------------------------------------
 */
/* Byte order of a token against a label, as the generated table is sorted. */
static int
compare_label(const char *token, int length, const NodeLabelReader *entry)
{
    int common = Min(length, entry->length);
    int result = memcmp(token, entry->label, common);

    if (result != 0)
        return result;
    return length - entry->length;
}

Node *
parseNodeString(void)
{
    check_stack_depth();

    int length;
    const char *token = qz_strtok(&length);
    if (token != nullptr) {
        int low = 0;
        int high = (int) lengthof(node_label_readers) - 1;
        while (low <= high) {
            int middle = (low + high) / 2;
            int order = compare_label(token, length, &node_label_readers[middle]);
            if (order == 0)
                return node_label_readers[middle].read();
            if (order < 0)
                high = middle - 1;
            else
                low = middle + 1;
        }
    }
    elog(ERROR, "badly formatted node string \"%.32s\"...", token != nullptr ? token : "");
}

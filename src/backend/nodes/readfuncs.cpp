/*
 * readfuncs.cpp
 *    The per-label reader of the node text form: parseNodeString finds the reader of a
 *    braced node's label, and each reader rebuilds its node field by field in the writer's
 *    order. The readers of most types are generated from nodes/nodedefs.txt; the special
 *    cases are here, beside the field readers they all use.
 *
 * Relies on the generic reader (read.cpp) for tokens and for node-valued fields, and on the
 * extensible-node registry. A field is its ":name" token, which is skipped, then its value;
 * location fields are read as -1 whatever the text holds, so source positions never survive
 * a write and a read. The text runs out or holds a malformed value: an internal ERROR, never
 * a read past the text or a value of the wrong type stored in a node.
 */
#include "norvex.h"

#include <cerrno>

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "nodes/readfuncs.h"
#include "read_scan.h"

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

static int32
parse_int32_token(const char *token, int length)
{
    int32 value;
    bool overflow;

    if (!read_scan_int32(token, length, &value, &overflow))
        elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
    return value;
}

static uint32
parse_uint32_token(const char *token, int length)
{
    uint32 value;

    if (!read_scan_uint32(token, length, &value))
        elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
    return value;
}

/* 64-bit values: the token, copied so that the C library sees a terminated text. */
template <typename Result, typename Convert>
static Result
parse_64bit_token(const char *token, int length, Convert convert)
{
    char text[32];

    if (length <= 0 || length >= (int) sizeof(text))
        elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
    memcpy(text, token, length);
    text[length] = '\0';
    char *end;
    errno = 0;
    Result value = (Result) convert(text, &end, 10);
    if (*end != '\0' || errno == ERANGE)
        elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
    return value;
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

    return parse_int32_token(token, length);
}

static inline uint32
read_uint32_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return parse_uint32_token(token, length);
}

static inline int64
read_int64_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return parse_64bit_token<int64>(token, length, strtoll);
}

static inline uint64
read_uint64_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    if (length > 0 && token[0] == '-')
        elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
    return parse_64bit_token<uint64>(token, length, strtoull);
}

static inline bool
read_bool_token(const char *token, int length)
{
    if (length == 4 && memcmp(token, "true", 4) == 0)
        return true;
    if (length == 5 && memcmp(token, "false", 5) == 0)
        return false;
    elog(ERROR, "unrecognized boolean: \"%.*s\"", length, token);
}

static inline bool
read_bool_field(void)
{
    int length;
    const char *token = field_value_token(&length);

    return read_bool_token(token, length);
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
    char text[64];

    if (length <= 0 || length >= (int) sizeof(text))
        elog(ERROR, "unrecognized floating-point number: \"%.*s\"", length, token);
    memcpy(text, token, length);
    text[length] = '\0';
    char *end;
    double value = strtod(text, &end);
    if (*end != '\0')
        elog(ERROR, "unrecognized floating-point number: \"%.*s\"", length, token);
    return value;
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

static inline void *
read_node_field(void)
{
    skip_field_name();
    return nodeRead(nullptr, 0);
}

/* A set field holds "(b ...)" only: any other item would put a wrong type in the node. */
static inline Bitmapset *
read_bitmapset_field(void)
{
    skip_field_name();
    void *result = nodeRead(nullptr, 0);
    if (result != nullptr && !IsA(result, Bitmapset))
        elog(ERROR, "badly formatted node string: a bitmapset was expected");
    return (Bitmapset *) result;
}

static inline int32
read_location_field(void)
{
    int length;

    field_value_token(&length);
    return -1;
}

/*
 * Arrays: "<>" for a null array, else "(", count elements and ")". The count was read from
 * an earlier field; it is checked against the text, never trusted to size a write beyond
 * an array held inside the node.
 */
static bool
read_array_start(int count)
{
    int length;
    const char *token = field_value_token(&length);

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

    if (token == nullptr || (*length == 1 && token[0] == ')'))
        elog(ERROR, "incomplete array in node string");
    return token;
}

static void
read_array_end(void)
{
    int length;
    const char *token = qz_strtok(&length);

    if (token == nullptr || length != 1 || token[0] != ')')
        elog(ERROR, "incomplete array in node string");
}

template <typename Element, typename Parse>
static void
read_array_elements(Element *array, int count, Parse parse)
{
    for (int i = 0; i < count; i++) {
        int length;
        const char *token = read_array_element(&length);
        array[i] = parse(token, length);
    }
    read_array_end();
}

template <typename Element, typename Parse>
static Element *
read_array_field(int count, Parse parse)
{
    if (!read_array_start(count))
        return nullptr;
    Element *array = (Element *) palloc(Max(count, 1) * sizeof(Element));
    read_array_elements(array, count, parse);
    return array;
}

template <typename Element, typename Parse>
static void
read_array_into_field(Element *array, int count, int capacity, Parse parse)
{
    if (!read_array_start(count))
        return;
    if (count > capacity)
        elog(ERROR, "invalid array length in node string: %d", count);
    read_array_elements(array, count, parse);
}

static inline int16
parse_int16_element(const char *token, int length)
{
    return (int16) parse_int32_token(token, length);
}

static inline bool
parse_bool_element(const char *token, int length)
{
    return read_bool_token(token, length);
}

static inline void *
parse_node_element(const char *token, int length)
{
    return nodeRead(token, length);
}

static inline int16 *
read_int16_array_field(int count)
{
    return read_array_field<int16>(count, parse_int16_element);
}

static inline int32 *
read_int32_array_field(int count)
{
    return read_array_field<int32>(count, parse_int32_token);
}

static inline Oid *
read_oid_array_field(int count)
{
    return read_array_field<Oid>(count, parse_uint32_token);
}

static inline Index *
read_index_array_field(int count)
{
    return read_array_field<Index>(count, parse_uint32_token);
}

static inline bool *
read_bool_array_field(int count)
{
    return read_array_field<bool>(count, parse_bool_element);
}

static inline void **
read_node_array_field(int count)
{
    return read_array_field<void *>(count, parse_node_element);
}

static inline void
read_int16_array_into_field(int16 *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, parse_int16_element);
}

static inline void
read_int32_array_into_field(int32 *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, parse_int32_token);
}

static inline void
read_oid_array_into_field(Oid *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, parse_uint32_token);
}

static inline void
read_index_array_into_field(Index *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, parse_uint32_token);
}

static inline void
read_bool_array_into_field(bool *array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, parse_bool_element);
}

static inline void
read_node_array_into_field(void **array, int count, int capacity)
{
    read_array_into_field(array, count, capacity, parse_node_element);
}

/* ----------------------------------------------------------------
 * Hand-written readers of types and fields that depart from the field-by-field rule
 * ----------------------------------------------------------------
 */

/*
 * The datum form: the length, "[", the bytes, "]". A by-value datum is followed by all
 * eight bytes of the word; a by-reference one by its length's bytes, copied into a new
 * block ("0 [ ]" is a null pointer).
 */
static Datum
read_datum(bool typbyval)
{
    int length;
    const char *token = required_token(&length);
    uint32 datum_length = parse_uint32_token(token, length);

    token = required_token(&length);
    if (length != 1 || token[0] != '[')
        elog(ERROR, "malformed datum in node string: \"[\" expected, found \"%.*s\"", length,
             token);

    Datum result = 0;
    char *bytes;
    Size nbytes;
    if (typbyval) {
        if (datum_length > sizeof(Datum))
            elog(ERROR, "malformed datum in node string: by-value length %u", datum_length);
        bytes = (char *) &result;
        nbytes = sizeof(Datum);
    } else if (datum_length == 0) {
        bytes = nullptr;
        nbytes = 0;
    } else {
        bytes = (char *) palloc(datum_length);
        nbytes = datum_length;
        result = PointerGetDatum(bytes);
    }
    for (Size i = 0; i < nbytes; i++) {
        token = required_token(&length);
        bytes[i] = (char) parse_int32_token(token, length);
    }

    token = required_token(&length);
    if (length != 1 || token[0] != ']')
        elog(ERROR, "malformed datum in node string: \"]\" expected, found \"%.*s\"", length,
             token);
    return result;
}

static Node *
_readConst(void)
{
    Const *local_node = makeNode(Const);

    local_node->consttype = read_uint32_field();
    local_node->consttypmod = read_int32_field();
    local_node->constcollid = read_uint32_field();
    local_node->constlen = read_int32_field();
    local_node->constbyval = read_bool_field();
    local_node->constisnull = read_bool_field();
    local_node->location = read_location_field();

    skip_field_name();
    if (local_node->constisnull) {
        int length;
        required_token(&length); /* "<>" */
    } else {
        local_node->constvalue = read_datum(local_node->constbyval);
    }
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

/* The name first; the registered methods size the node and read the module's fields. */
static Node *
_readExtensibleNode(void)
{
    int length;
    const char *token = field_value_token(&length);
    char *extnodename = read_string_token(token, length);

    if (extnodename == nullptr || extnodename[0] == '\0')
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
struct NodeLabelReader
{
    const char *label;
    int length;
    Node *(*read)(void);
};

#include "nodes/readfuncs_gen.inc"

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

/*
 * outfuncs.cpp
 *    The writer of the node text form: entry points, the token rules, the unlabelled forms
 *    (lists, bitmapsets, value nodes, datums), one writer per field kind, and the special
 *    cases beside the per-type writers generated from nodes/nodedefs.txt.
 *
 * Relies on string buffers, the stack-depth guard, the extensible-node registry and
 * datumGetSize. The text is built in one growing buffer; the writer allocates nothing else.
 *
 * Grammar: a node is "{LABEL :field value ...}", a pointer list "(item item)", a scalar list
 * "(i 1 2)", "(o ...)", "(x ...)", a bitmapset "(b 1 2)", a null pointer "<>". No line breaks;
 * a tab or newline inside a string is written behind a backslash. Labels and field orders are
 * a stored format (catalog columns) and the leader-to-worker plan format.
 *
 * Process-wide state: whether location fields carry their stored value (otherwise -1), and
 * whether a node with no text form is an ERROR (nodeToString: its "{}" could never be read
 * back) or a WARNING with "{}" in its place (nodeToStringWithLocations, the debug display).
 * Each entry sets both and puts the previous values back when it returns; a direct outNode
 * call (a module's write callback) follows the current values.
 */
#include "norvex.h"


#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "utils/datum.h"

#include "common/shortest_dec.h"

/* Location fields carry their stored values (otherwise -1). */
static bool write_location_fields = false;
/* A node with no text form is an ERROR (otherwise a WARNING and "{}"). */
static bool unwritable_node_is_error = true;

/* The digit test shared with the reader. */
static inline bool
is_decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* ----------------------------------------------------------------
 * Numbers and literal text, without the formatting engine
 * ----------------------------------------------------------------
 */
static inline void
out_literal(StringInfo str, const char *text, int length)
{
    appendBinaryStringInfo(str, text, length);
}

static void
out_uint64(StringInfo str, uint64 value)
{
    char buffer[24];
    char *end = buffer + sizeof(buffer);
    char *p = end;

    do {
        *--p = (char) ('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out_literal(str, p, (int) (end - p));
}

static void
out_int64(StringInfo str, int64 value)
{
    if (value < 0) {
        appendStringInfoChar(str, '-');
        out_uint64(str, (uint64) 0 - (uint64) value);
        return;
    }
    out_uint64(str, (uint64) value);
}

static void
out_double(StringInfo str, double value)
{
    char buffer[32];
    int length = double_to_shortest_decimal_buf(value, buffer);

    out_literal(str, buffer, length);
}

/* ----------------------------------------------------------------
 * Tokens
 * ----------------------------------------------------------------
 */
void
outToken(StringInfo str, const char *s)
{
    if (s == nullptr) {
        out_literal(str, "<>", 2);
        return;
    }
    if (*s == '\0') {
        out_literal(str, "\"\"", 2);
        return;
    }
    /* A first character that would make the reader see a null, a string or a number. */
    if (*s == '<' || *s == '"' || is_decimal_digit(*s) ||
        ((*s == '+' || *s == '-') && (is_decimal_digit(s[1]) || s[1] == '.')))
        appendStringInfoChar(str, '\\');

    const char *run = s;
    const char *p = s;
    for (; *p != '\0'; p++) {
        switch (*p) {
            case ' ':
            case '\t':
            case '\n':
            case '(':
            case ')':
            case '{':
            case '}':
            case '\\':
                out_literal(str, run, (int) (p - run));
                appendStringInfoChar(str, '\\');
                run = p;
                break;
            default:
                break;
        }
    }
    out_literal(str, run, (int) (p - run));
}

/* A one-character token, or "<>" for the zero character. */
static void
out_char(StringInfo str, char c)
{
    char text[2] = {c, '\0'};

    outToken(str, c == '\0' ? nullptr : text);
}

/* ----------------------------------------------------------------
 * Unlabelled items
 * ----------------------------------------------------------------
 */
void
outBitmapset(StringInfo str, const Bitmapset *bms)
{
    out_literal(str, "(b", 2);
    for (int x = bms_next_member(bms, -1); x >= 0; x = bms_next_member(bms, x)) {
        appendStringInfoChar(str, ' ');
        out_int64(str, x);
    }
    appendStringInfoChar(str, ')');
}

void
outDatum(StringInfo str, Datum value, int32 typlen, bool typbyval)
{
    Size length = datumGetSize(value, typbyval, typlen);

    if (typbyval) {
        /* All eight bytes of the word, whatever the type's length. */
        const signed char *bytes = (const signed char *) &value;
        out_uint64(str, (uint32) length);
        out_literal(str, " [ ", 3);
        for (Size i = 0; i < sizeof(Datum); i++) {
            out_int64(str, bytes[i]);
            appendStringInfoChar(str, ' ');
        }
        appendStringInfoChar(str, ']');
        return;
    }
    const signed char *bytes = (const signed char *) DatumGetPointer(value);
    if (bytes == nullptr) {
        out_literal(str, "0 [ ]", 5);
        return;
    }
    out_uint64(str, (uint32) length);
    out_literal(str, " [ ", 3);
    for (Size i = 0; i < length; i++) {
        out_int64(str, bytes[i]);
        appendStringInfoChar(str, ' ');
    }
    appendStringInfoChar(str, ']');
}

static void
out_list(StringInfo str, const List *list)
{
    appendStringInfoChar(str, '(');
    switch (nodeTag(list)) {
        case T_List:
            for (int i = 0; i < list->length; i++) {
                if (i > 0)
                    appendStringInfoChar(str, ' ');
                outNode(str, lfirst(&list->cells[i]));
            }
            break;
        case T_IntegerList:
            appendStringInfoChar(str, 'i');
            for (int i = 0; i < list->length; i++) {
                appendStringInfoChar(str, ' ');
                out_int64(str, lfirst_int(&list->cells[i]));
            }
            break;
        case T_ObjectIdList:
            appendStringInfoChar(str, 'o');
            for (int i = 0; i < list->length; i++) {
                appendStringInfoChar(str, ' ');
                out_uint64(str, lfirst_oid(&list->cells[i]));
            }
            break;
        case T_TransactionIdList:
            appendStringInfoChar(str, 'x');
            for (int i = 0; i < list->length; i++) {
                appendStringInfoChar(str, ' ');
                out_uint64(str, lfirst_xid(&list->cells[i]));
            }
            break;
        default:
            elog(ERROR, "unrecognized list node type: %d", (int) nodeTag(list));
    }
    appendStringInfoChar(str, ')');
}

/* A String is always in double quotes; its content goes through the token rules. */
static void
out_string_value(StringInfo str, const String *node)
{
    appendStringInfoChar(str, '"');
    if (node->strval != nullptr && node->strval[0] != '\0')
        outToken(str, node->strval);
    appendStringInfoChar(str, '"');
}

/* ----------------------------------------------------------------
 * Field writers used by the per-type writers: " :name " and the value
 * ----------------------------------------------------------------
 */
static inline void
out_label(StringInfo str, const char *label, int length)
{
    out_literal(str, label, length);
}

static inline void
out_int32_field(StringInfo str, const char *head, int head_length, int32 value)
{
    out_literal(str, head, head_length);
    out_int64(str, value);
}

static inline void
out_uint32_field(StringInfo str, const char *head, int head_length, uint32 value)
{
    out_literal(str, head, head_length);
    out_uint64(str, value);
}

static inline void
out_int64_field(StringInfo str, const char *head, int head_length, int64 value)
{
    out_literal(str, head, head_length);
    out_int64(str, value);
}

static inline void
out_uint64_field(StringInfo str, const char *head, int head_length, uint64 value)
{
    out_literal(str, head, head_length);
    out_uint64(str, value);
}

static inline void
out_bool_field(StringInfo str, const char *head, int head_length, bool value)
{
    out_literal(str, head, head_length);
    if (value)
        out_literal(str, "true", 4);
    else
        out_literal(str, "false", 5);
}

static inline void
out_char_field(StringInfo str, const char *head, int head_length, char value)
{
    out_literal(str, head, head_length);
    out_char(str, value);
}

static inline void
out_double_field(StringInfo str, const char *head, int head_length, double value)
{
    out_literal(str, head, head_length);
    out_double(str, value);
}

static inline void
out_string_field(StringInfo str, const char *head, int head_length, const char *value)
{
    out_literal(str, head, head_length);
    outToken(str, value);
}

static inline void
out_node_field(StringInfo str, const char *head, int head_length, const void *value)
{
    out_literal(str, head, head_length);
    outNode(str, value);
}

static inline void
out_bitmapset_field(StringInfo str, const char *head, int head_length, const Bitmapset *value)
{
    out_literal(str, head, head_length);
    outBitmapset(str, value);
}

static inline void
out_location_field(StringInfo str, const char *head, int head_length, int32 value)
{
    out_literal(str, head, head_length);
    out_int64(str, write_location_fields ? value : -1);
}

/*
 * Arrays: "<>" for a null pointer, otherwise "(", a blank and the element for each of the
 * count elements, and ")". The count is another field (or a list's length); it is not
 * written here.
 */
template <typename Element, typename WriteElement>
static inline void
out_array_field(StringInfo str, const char *head, int head_length, const Element *array,
                int count, WriteElement write_element)
{
    out_literal(str, head, head_length);
    if (array == nullptr) {
        out_literal(str, "<>", 2);
        return;
    }
    appendStringInfoChar(str, '(');
    for (int i = 0; i < count; i++) {
        appendStringInfoChar(str, ' ');
        write_element(array[i]);
    }
    appendStringInfoChar(str, ')');
}

static inline void
out_int16_array_field(StringInfo str, const char *head, int head_length, const int16 *array,
                      int count)
{
    out_array_field(str, head, head_length, array, count,
                    [str](int16 value) { out_int64(str, value); });
}

static inline void
out_int32_array_field(StringInfo str, const char *head, int head_length, const int32 *array,
                      int count)
{
    out_array_field(str, head, head_length, array, count,
                    [str](int32 value) { out_int64(str, value); });
}

static inline void
out_oid_array_field(StringInfo str, const char *head, int head_length, const Oid *array,
                    int count)
{
    out_array_field(str, head, head_length, array, count,
                    [str](Oid value) { out_uint64(str, value); });
}

static inline void
out_index_array_field(StringInfo str, const char *head, int head_length, const Index *array,
                      int count)
{
    out_array_field(str, head, head_length, array, count,
                    [str](Index value) { out_uint64(str, value); });
}

static inline void
out_bool_array_field(StringInfo str, const char *head, int head_length, const bool *array,
                     int count)
{
    out_array_field(str, head, head_length, array, count, [str](bool value) {
        if (value)
            out_literal(str, "true", 4);
        else
            out_literal(str, "false", 5);
    });
}

static inline void
out_node_array_field(StringInfo str, const char *head, int head_length,
                     const void *const *array, int count)
{
    out_array_field(str, head, head_length, array, count,
                    [str](const void *value) { outNode(str, value); });
}

/* " :<prefix><name> " for the hand-written field writers. */
static void
out_custom_field_head(StringInfo str, const char *prefix, const char *name)
{
    out_literal(str, " :", 2);
    appendStringInfoString(str, prefix);
    appendStringInfoString(str, name);
    appendStringInfoChar(str, ' ');
}

/* ----------------------------------------------------------------
 * Hand-written writers of types and fields that depart from the field-by-field rule
 * ----------------------------------------------------------------
 */

/* The value is written last, "<>" when null, else in the datum form. */
static void
_outConst(StringInfo str, const Const *node)
{
    out_label(str, "CONST", 5);
    out_uint32_field(str, " :consttype ", 12, node->consttype);
    out_int32_field(str, " :consttypmod ", 14, node->consttypmod);
    out_uint32_field(str, " :constcollid ", 14, node->constcollid);
    out_int32_field(str, " :constlen ", 11, node->constlen);
    out_bool_field(str, " :constbyval ", 13, node->constbyval);
    out_bool_field(str, " :constisnull ", 14, node->constisnull);
    out_location_field(str, " :location ", 11, node->location);
    out_literal(str, " :constvalue ", 13);
    if (node->constisnull)
        out_literal(str, "<>", 2);
    else
        outDatum(str, node->constvalue, node->constlen, node->constbyval);
}

/* The operator is written as the word and, or, not; any other value as "<>". */
static void
_outBoolExpr_boolop(StringInfo str, const BoolExpr *node, const char *prefix)
{
    static const char *const words[] = {"and", "or", "not"};

    out_custom_field_head(str, prefix, "boolop");
    int op = (int) node->boolop;
    outToken(str, op >= 0 && op < (int) lengthof(words) ? words[op] : nullptr);
}

/* The label and the name, then whatever the registered write callback appends. */
static void
_outExtensibleNode(StringInfo str, const ExtensibleNode *node)
{
    const ExtensibleNodeMethods *methods = GetExtensibleNodeMethods(node->extnodename, false);

    out_label(str, "EXTENSIBLENODE", 14);
    out_string_field(str, " :extnodename ", 14, node->extnodename);
    methods->write_fields(str, node);
}

#include "nodes/outfuncs_gen.inc"

/* ----------------------------------------------------------------
 * Entry points
 * ----------------------------------------------------------------
 */
void
outNode(StringInfo str, const void *obj)
{
    check_stack_depth();

    if (obj == nullptr) {
        out_literal(str, "<>", 2);
        return;
    }
    switch (nodeTag(obj)) {
        case T_List:
        case T_IntegerList:
        case T_ObjectIdList:
        case T_TransactionIdList:
            out_list(str, (const List *) obj);
            return;
        case T_Integer:
            out_int64(str, ((const Integer *) obj)->intval);
            return;
        case T_Float:
            /* The number's text exactly as held: no escaping. */
            appendStringInfoString(str, ((const Float *) obj)->floatstr);
            return;
        case T_Boolean:
            if (((const Boolean *) obj)->boolval)
                out_literal(str, "true", 4);
            else
                out_literal(str, "false", 5);
            return;
        case T_String:
            out_string_value(str, (const String *) obj);
            return;
        case T_BitString:
            outToken(str, ((const BitString *) obj)->bitstr);
            return;
        case T_Bitmapset:
            outBitmapset(str, (const Bitmapset *) obj);
            return;
        default:
            break;
    }

    appendStringInfoChar(str, '{');
    if (!out_labelled_node(str, (const Node *) obj)) {
        /*
         * A node with no text form. nodeToString must not produce "{}", which no reader can
         * turn back into a node: stored text would be lost. The debug display goes on.
         */
        ereport(unwritable_node_is_error ? ERROR : WARNING,
                errmsg_internal("could not dump unrecognized node type: %d",
                                (int) nodeTag(obj)));
    }
    appendStringInfoChar(str, '}');
}

static char *
node_to_text(const void *obj, bool with_locations, bool unwritable_is_error)
{
    bool saved_locations = write_location_fields;
    bool saved_unwritable = unwritable_node_is_error;
    StringInfoData str;

    write_location_fields = with_locations;
    unwritable_node_is_error = unwritable_is_error;
    initStringInfo(&str);
    outNode(&str, obj);
    write_location_fields = saved_locations;
    unwritable_node_is_error = saved_unwritable;
    return str.data;
}

char *
nodeToString(const void *obj)
{
    return node_to_text(obj, false, true);
}

char *
nodeToStringWithLocations(const void *obj)
{
    return node_to_text(obj, true, false);
}

char *
bmsToString(const Bitmapset *bms)
{
    StringInfoData str;

    initStringInfo(&str);
    outBitmapset(&str, bms);
    return str.data;
}

/*
 * outfuncs.cpp
 *    The writer of the node text form: entry points, the token rules, the unlabelled forms
 *    (lists, bitmapsets, value nodes, datums), one writer per field kind, and the special
 *    cases beside the per-type writers generated from nodes/nodedefs.txt.
 *
 * Relies on string buffers, the stack-depth guard, the extensible-node registry and
 * datumGetSize. The text is built in one growing buffer; the writer allocates nothing else.
 *
 * The planner's working nodes point at each other both ways; their writers cut the pointers
 * that lead back up (a path's relation and parameterization, a relation's own target, a
 * foreign key's classes and clauses) and write a merged equivalence class as the class that
 * absorbed it. Their text is for debugging; only three of them are read back.
 *
 * Grammar: a node is "{LABEL :field value ...}", a pointer list "(item item)", a scalar list
 * "(i 1 2)", "(o ...)", "(x ...)", a bitmapset "(b 1 2)", a null pointer "<>". No line breaks;
 * a tab or newline inside a string is written behind a backslash. Labels and field orders are
 * a stored format (catalog columns) and the leader-to-worker plan format.
 *
 * Process-wide state: whether location fields carry their stored value (otherwise -1),
 * whether a node with no text form is an ERROR (nodeToString: its "{}" could never be read
 * back) or a WARNING with "{}" in its place (nodeToStringWithLocations, the debug display),
 * and whether secrets are masked (nodeToStringForDisplay only: text that reaches a log).
 * Each entry sets them and puts the previous values back when it returns, also when an ERROR
 * ends the writing; a direct outNode call (a module's write callback) follows the current
 * values.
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
/*
 * The text is for storage or shipping and must read back: a node with no text form, or a
 * value that the reader would refuse, is an ERROR. Otherwise (the debug display) a WARNING
 * and "{}", or "<>" for the value, and writing goes on.
 */
static bool text_must_read_back = true;
/*
 * Secrets are written as secret_mask: a role statement's password option and a
 * subscription's connection string. writing_role_options is set while a role statement is
 * written in that mode, so that its "password" option is recognised among the options.
 */
static bool mask_secrets = false;
static bool writing_role_options = false;
static const char secret_mask[] = "********";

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

/* A string literal and its length, for the writers that take both. */
#define LITERAL(text) text, (int) (sizeof(text) - 1)

/* ----------------------------------------------------------------
 * Hand-written writers of types and fields that depart from the field-by-field rule
 * ----------------------------------------------------------------
 */

/* The value is written last, "<>" when null, else in the datum form. */
static void
_outConst(StringInfo str, const Const *node)
{
    out_label(str, LITERAL("CONST"));
    out_uint32_field(str, LITERAL(" :consttype "), node->consttype);
    out_int32_field(str, LITERAL(" :consttypmod "), node->consttypmod);
    out_uint32_field(str, LITERAL(" :constcollid "), node->constcollid);
    out_int32_field(str, LITERAL(" :constlen "), node->constlen);
    out_bool_field(str, LITERAL(" :constbyval "), node->constbyval);
    out_bool_field(str, LITERAL(" :constisnull "), node->constisnull);
    out_location_field(str, LITERAL(" :location "), node->location);
    out_literal(str, LITERAL(" :constvalue "));
    if (node->constisnull)
        out_literal(str, LITERAL("<>"));
    else
        outDatum(str, node->constvalue, node->constlen, node->constbyval);
}

/*
 * The operator is written as the word and, or, not. Any other value has no word the reader
 * accepts: stored text would be lost, so nodeToString refuses it; the debug display writes
 * "<>" and goes on.
 */
static void
_outBoolExpr_boolop(StringInfo str, const BoolExpr *node, const char *prefix)
{
    static const char *const words[] = {"and", "or", "not"};

    int op = (int) node->boolop;
    bool valid = op >= 0 && op < (int) lengthof(words);
    if (!valid && text_must_read_back)
        elog(ERROR, "unrecognized boolop: %d", op);
    out_custom_field_head(str, prefix, "boolop");
    outToken(str, valid ? words[op] : nullptr);
}

/* The kind is a word right after the label; the plain operator kind has none. */
static void
_outA_Expr(StringInfo str, const A_Expr *node)
{
    static const char *const kind_words[] = {
        nullptr, "ANY", "ALL", "DISTINCT", "NOT_DISTINCT", "NULLIF", "IN", "LIKE", "ILIKE",
        "SIMILAR", "BETWEEN", "NOT_BETWEEN", "BETWEEN_SYM", "NOT_BETWEEN_SYM",
    };
    int kind = (int) node->kind;

    if (kind < 0 || kind >= (int) lengthof(kind_words))
        elog(ERROR, "unrecognized A_Expr_Kind: %d", kind);
    out_label(str, LITERAL("A_EXPR"));
    if (kind_words[kind] != nullptr) {
        appendStringInfoChar(str, ' ');
        appendStringInfoString(str, kind_words[kind]);
    }
    out_node_field(str, LITERAL(" :name "), node->name);
    out_node_field(str, LITERAL(" :lexpr "), node->lexpr);
    out_node_field(str, LITERAL(" :rexpr "), node->rexpr);
    out_location_field(str, LITERAL(" :rexpr_list_start "), node->rexpr_list_start);
    out_location_field(str, LITERAL(" :rexpr_list_end "), node->rexpr_list_end);
    out_location_field(str, LITERAL(" :location "), node->location);
}

/* A null constant is the word NULL; otherwise the embedded value node, written bare. */
static void
_outA_Const(StringInfo str, const A_Const *node)
{
    out_label(str, LITERAL("A_CONST"));
    if (node->isnull) {
        out_literal(str, LITERAL(" NULL"));
    } else {
        out_literal(str, LITERAL(" :val "));
        outNode(str, &node->val);
    }
    out_location_field(str, LITERAL(" :location "), node->location);
}

/* The fields of the entry's kind lie between a common head and a common tail. */
static void
_outRangeTblEntry(StringInfo str, const RangeTblEntry *node)
{
    out_label(str, LITERAL("RANGETBLENTRY"));
    out_node_field(str, LITERAL(" :alias "), node->alias);
    out_node_field(str, LITERAL(" :eref "), node->eref);
    out_int32_field(str, LITERAL(" :rtekind "), (int32) node->rtekind);

    switch (node->rtekind) {
        case RTE_RELATION:
            out_uint32_field(str, LITERAL(" :relid "), node->relid);
            out_bool_field(str, LITERAL(" :inh "), node->inh);
            out_char_field(str, LITERAL(" :relkind "), node->relkind);
            out_int32_field(str, LITERAL(" :rellockmode "), node->rellockmode);
            out_uint32_field(str, LITERAL(" :perminfoindex "), node->perminfoindex);
            out_node_field(str, LITERAL(" :tablesample "), node->tablesample);
            break;
        case RTE_SUBQUERY:
            out_node_field(str, LITERAL(" :subquery "), node->subquery);
            out_bool_field(str, LITERAL(" :security_barrier "), node->security_barrier);
            /* A view turned into a sub-query keeps its relation fields. */
            out_uint32_field(str, LITERAL(" :relid "), node->relid);
            out_bool_field(str, LITERAL(" :inh "), node->inh);
            out_char_field(str, LITERAL(" :relkind "), node->relkind);
            out_int32_field(str, LITERAL(" :rellockmode "), node->rellockmode);
            out_uint32_field(str, LITERAL(" :perminfoindex "), node->perminfoindex);
            break;
        case RTE_JOIN:
            out_int32_field(str, LITERAL(" :jointype "), (int32) node->jointype);
            out_int32_field(str, LITERAL(" :joinmergedcols "), node->joinmergedcols);
            out_node_field(str, LITERAL(" :joinaliasvars "), node->joinaliasvars);
            out_node_field(str, LITERAL(" :joinleftcols "), node->joinleftcols);
            out_node_field(str, LITERAL(" :joinrightcols "), node->joinrightcols);
            out_node_field(str, LITERAL(" :join_using_alias "), node->join_using_alias);
            break;
        case RTE_FUNCTION:
            out_node_field(str, LITERAL(" :functions "), node->functions);
            out_bool_field(str, LITERAL(" :funcordinality "), node->funcordinality);
            break;
        case RTE_ROWSETS:
            /* The column lists are the table function's own; they are not written twice. */
            out_node_field(str, LITERAL(" :rowsets "), node->rowsets);
            break;
        case RTE_VALUES:
            out_node_field(str, LITERAL(" :values_lists "), node->values_lists);
            out_node_field(str, LITERAL(" :coltypes "), node->coltypes);
            out_node_field(str, LITERAL(" :coltypmods "), node->coltypmods);
            out_node_field(str, LITERAL(" :colcollations "), node->colcollations);
            break;
        case RTE_CTE:
            out_string_field(str, LITERAL(" :ctename "), node->ctename);
            out_uint32_field(str, LITERAL(" :ctelevelsup "), node->ctelevelsup);
            out_bool_field(str, LITERAL(" :self_reference "), node->self_reference);
            out_node_field(str, LITERAL(" :coltypes "), node->coltypes);
            out_node_field(str, LITERAL(" :coltypmods "), node->coltypmods);
            out_node_field(str, LITERAL(" :colcollations "), node->colcollations);
            break;
        case RTE_NAMEDTUPLESTORE:
            out_string_field(str, LITERAL(" :enrname "), node->enrname);
            out_double_field(str, LITERAL(" :enrtuples "), node->enrtuples);
            out_node_field(str, LITERAL(" :coltypes "), node->coltypes);
            out_node_field(str, LITERAL(" :coltypmods "), node->coltypmods);
            out_node_field(str, LITERAL(" :colcollations "), node->colcollations);
            /* The relation of a trigger's transition table, when there is one. */
            out_uint32_field(str, LITERAL(" :relid "), node->relid);
            break;
        case RTE_RESULT:
            break;
        case RTE_GROUP:
            out_node_field(str, LITERAL(" :groupexprs "), node->groupexprs);
            break;
        default:
            elog(ERROR, "unrecognized RTE kind: %d", (int) node->rtekind);
    }

    out_bool_field(str, LITERAL(" :lateral "), node->lateral);
    out_bool_field(str, LITERAL(" :inFromCl "), node->inFromCl);
    out_node_field(str, LITERAL(" :securityQuals "), node->securityQuals);
}

/* The provider's registered name stands for its methods table. */
static void
_outCustomScan_methods(StringInfo str, const CustomScan *node, const char *prefix)
{
    out_custom_field_head(str, prefix, "methods");
    outToken(str, node->methods != nullptr ? node->methods->name : nullptr);
}

/* The label and the name, then whatever the registered write callback appends. */
static void
_outExtensibleNode(StringInfo str, const ExtensibleNode *node)
{
    const ExtensibleNodeMethods *methods = GetExtensibleNodeMethods(node->extnodename, false);

    out_label(str, LITERAL("EXTENSIBLENODE"));
    out_string_field(str, LITERAL(" :extnodename "), node->extnodename);
    methods->write_fields(str, node);
}

/*
 * The first part of every path. The relation and the parameterization point back up the
 * planner's records: the text carries only the relation's relids and the required outer
 * relids, under bare labels whatever prefix the path's other inherited fields carry.
 */
static void
_outPath_parent(StringInfo str, const Path *node, const char *)
{
    Assert(node->parent != nullptr);
    out_bitmapset_field(str, LITERAL(" :parent_relids "), node->parent->relids);
}

/* A target that is the very record the relation holds is not repeated for each path. */
static void
_outPath_pathtarget(StringInfo str, const Path *node, const char *prefix)
{
    if (node->pathtarget == node->parent->reltarget)
        return;
    out_custom_field_head(str, prefix, "pathtarget");
    outNode(str, node->pathtarget);
}

static void
_outPath_param_info(StringInfo str, const Path *node, const char *)
{
    out_bitmapset_field(str, LITERAL(" :required_outer "),
                        node->param_info != nullptr ? node->param_info->ppi_req_outer : nullptr);
}

/* The provider's name stands for its path-methods table. */
static void
_outCustomPath_methods(StringInfo str, const CustomPath *node, const char *prefix)
{
    out_custom_field_head(str, prefix, "methods");
    outToken(str, node->methods != nullptr ? node->methods->name : nullptr);
}

/*
 * Per key column a flag, 1 when the column is matched to an equivalence class, without
 * parentheses: the classes themselves point back into the planner's state.
 */
static void
_outForeignKeyOptInfo_eclass(StringInfo str, const ForeignKeyOptInfo *node, const char *prefix)
{
    Assert(node->nkeys >= 0 && node->nkeys <= INDEX_MAX_KEYS);
    out_literal(str, " :", 2);
    appendStringInfoString(str, prefix);
    out_literal(str, LITERAL("eclass"));
    for (int i = 0; i < node->nkeys; i++)
        out_literal(str, node->eclass[i] != nullptr ? " 1" : " 0", 2);
}

/* Per key column the number of clauses matched to it. */
static void
_outForeignKeyOptInfo_rinfos(StringInfo str, const ForeignKeyOptInfo *node, const char *prefix)
{
    Assert(node->nkeys >= 0 && node->nkeys <= INDEX_MAX_KEYS);
    out_literal(str, " :", 2);
    appendStringInfoString(str, prefix);
    out_literal(str, LITERAL("rinfos"));
    for (int i = 0; i < node->nkeys; i++) {
        appendStringInfoChar(str, ' ');
        out_int64(str, list_length(node->rinfos[i]));
    }
}

/* A class that was merged into another is written as the class that absorbed it. */
static void
_outEquivalenceClass(StringInfo str, const EquivalenceClass *node)
{
    while (node->ec_merged_into != nullptr)
        node = node->ec_merged_into;

    out_label(str, LITERAL("EQUIVALENCECLASS"));
    out_node_field(str, LITERAL(" :ec_opfamilies "), node->ec_opfamilies);
    out_uint32_field(str, LITERAL(" :ec_collation "), node->ec_collation);
    out_int32_field(str, LITERAL(" :ec_childmembers_size "), node->ec_childmembers_size);
    out_node_field(str, LITERAL(" :ec_members "), node->ec_members);
    out_node_array_field(str, LITERAL(" :ec_childmembers "),
                         (const void *const *) node->ec_childmembers, node->ec_childmembers_size);
    out_node_field(str, LITERAL(" :ec_sources "), node->ec_sources);
    out_node_field(str, LITERAL(" :ec_derives_list "), node->ec_derives_list);
    out_bitmapset_field(str, LITERAL(" :ec_relids "), node->ec_relids);
    out_bool_field(str, LITERAL(" :ec_has_const "), node->ec_has_const);
    out_bool_field(str, LITERAL(" :ec_has_volatile "), node->ec_has_volatile);
    out_bool_field(str, LITERAL(" :ec_broken "), node->ec_broken);
    out_uint32_field(str, LITERAL(" :ec_sortref "), node->ec_sortref);
    out_uint32_field(str, LITERAL(" :ec_min_security "), node->ec_min_security);
    out_uint32_field(str, LITERAL(" :ec_max_security "), node->ec_max_security);
}

#include "nodes/outfuncs_gen.inc"

/*
 * The labelled writer for text that reaches a log: a node that carries a secret is written
 * as a copy, on the stack, with the secret replaced by the mask; the caller's tree is not
 * touched. A null secret is no secret and stays null.
 */
static bool
out_labelled_node_masked(StringInfo str, const Node *node)
{
    switch (nodeTag(node)) {
        case T_CreateSubscriptionStmt: {
            CreateSubscriptionStmt shown = *(const CreateSubscriptionStmt *) node;
            if (shown.conninfo != nullptr)
                shown.conninfo = (char *) secret_mask;
            return out_labelled_node(str, (const Node *) &shown);
        }
        case T_AlterSubscriptionStmt: {
            AlterSubscriptionStmt shown = *(const AlterSubscriptionStmt *) node;
            if (shown.conninfo != nullptr)
                shown.conninfo = (char *) secret_mask;
            return out_labelled_node(str, (const Node *) &shown);
        }
        case T_CreateRoleStmt:
        case T_AlterRoleStmt: {
            /* An ERROR on the way is reset by the entry point that set mask_secrets. */
            bool saved = writing_role_options;
            writing_role_options = true;
            bool known = out_labelled_node(str, node);
            writing_role_options = saved;
            return known;
        }
        case T_DefElem: {
            const DefElem *option = (const DefElem *) node;
            if (writing_role_options && option->arg != nullptr && option->defname != nullptr &&
                strcmp(option->defname, "password") == 0) {
                String mask = {T_String, (char *) secret_mask};
                DefElem shown = *option;
                shown.arg = (Node *) &mask;
                return out_labelled_node(str, (const Node *) &shown);
            }
            break;
        }
        default:
            break;
    }
    return out_labelled_node(str, node);
}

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
    bool known = mask_secrets ? out_labelled_node_masked(str, (const Node *) obj)
                              : out_labelled_node(str, (const Node *) obj);
    if (!known) {
        /*
         * A node with no text form. nodeToString must not produce "{}", which no reader can
         * turn back into a node: stored text would be lost. The debug display goes on.
         */
        ereport(text_must_read_back ? ERROR : WARNING,
                errmsg_internal("could not dump unrecognized node type: %d",
                                (int) nodeTag(obj)));
    }
    appendStringInfoChar(str, '}');
}

static char *
node_to_text(const void *obj, bool with_locations, bool must_read_back, bool masked)
{
    bool saved_locations = write_location_fields;
    bool saved_must_read_back = text_must_read_back;
    bool saved_mask_secrets = mask_secrets;
    bool saved_role_options = writing_role_options;
    StringInfoData str;

    initStringInfo(&str);
    write_location_fields = with_locations;
    text_must_read_back = must_read_back;
    mask_secrets = masked;
    writing_role_options = false;
    /* An unwritable node raises an ERROR: the flags must not outlive this call. */
    QZ_TRY();
    {
        outNode(&str, obj);
    }
    QZ_FINALLY();
    {
        write_location_fields = saved_locations;
        text_must_read_back = saved_must_read_back;
        mask_secrets = saved_mask_secrets;
        writing_role_options = saved_role_options;
    }
    QZ_END_TRY();
    return str.data;
}

char *
nodeToString(const void *obj)
{
    return node_to_text(obj, false, true, false);
}

char *
nodeToStringWithLocations(const void *obj)
{
    return node_to_text(obj, true, false, false);
}

char *
nodeToStringForDisplay(const void *obj)
{
    return node_to_text(obj, true, false, true);
}

char *
bmsToString(const Bitmapset *bms)
{
    StringInfoData str;

    initStringInfo(&str);
    outBitmapset(&str, bms);
    return str.data;
}

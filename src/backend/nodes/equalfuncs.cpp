/*
 * equalfuncs.cpp
 *    Equality of node trees: equal and one comparer per node type.
 *
 * The comparers of the types defined in nodes/nodedefs.txt are generated from their field
 * lists (nodes/equalfuncs_funcs.inc): fields are compared in declaration order, each by its
 * kind, and the first difference returns false. Location fields, display forms and the
 * fields the table marks equal=ignore are not compared; an identifier marked
 * equal=zero_matches also matches 0 (not looked up yet). Const, A_Const, ExtensibleNode and
 * the lists are written here.
 *
 * Invariants: equal reads both trees, changes nothing and allocates nothing (a module's
 * callback for its extensible nodes aside). Cheap rejections come first: identity, null, tag,
 * then the fields in order; lists compare their lengths before any cell.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "utils/datum.h"

/* The macros of the generated comparers: "a" and "b" are nodes of the same type. */
#define COMPARE_SCALAR_FIELD(fld)                                                             \
    do {                                                                                      \
        if (a->fld != b->fld)                                                                 \
            return false;                                                                     \
    } while (0)

#define COMPARE_NODE_FIELD(fld)                                                               \
    do {                                                                                      \
        if (!equal(a->fld, b->fld))                                                           \
            return false;                                                                     \
    } while (0)

#define COMPARE_BITMAPSET_FIELD(fld)                                                          \
    do {                                                                                      \
        if (!bms_equal(a->fld, b->fld))                                                       \
            return false;                                                                     \
    } while (0)

#define COMPARE_STRING_FIELD(fld)                                                             \
    do {                                                                                      \
        if (!equal_strings(a->fld, b->fld))                                                   \
            return false;                                                                     \
    } while (0)

/* A pointer to an object the node does not own: the same object, not equal contents. */
#define COMPARE_POINTER_IDENTITY(fld) COMPARE_SCALAR_FIELD(fld)

/* An identifier that is 0 until looked up matches any value while it is 0. */
#define COMPARE_ZERO_MATCHES_FIELD(fld)                                                       \
    do {                                                                                      \
        if (a->fld != b->fld && a->fld != 0 && b->fld != 0)                                   \
            return false;                                                                     \
    } while (0)

/* A counted array: the counts, then the counted elements as one byte image. */
#define COMPARE_ARRAY_FIELD(fld, count_a, count_b)                                            \
    do {                                                                                      \
        int compare_count_ = (count_a);                                                       \
        if (compare_count_ != (count_b))                                                      \
            return false;                                                                     \
        if (compare_count_ > 0 &&                                                             \
            memcmp(a->fld, b->fld, (Size) compare_count_ * sizeof(a->fld[0])) != 0)           \
            return false;                                                                     \
    } while (0)

#define COMPARE_NODE_ARRAY_FIELD(fld, count_a, count_b)                                       \
    do {                                                                                      \
        int compare_count_ = (count_a);                                                       \
        if (compare_count_ != (count_b))                                                      \
            return false;                                                                     \
        for (int i_ = 0; i_ < compare_count_; i_++)                                           \
            if (!equal(a->fld[i_], b->fld[i_]))                                               \
                return false;                                                                 \
    } while (0)

/* Both null, or the same bytes up to and including the terminator. */
static inline bool
equal_strings(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

/* ----------------------------------------------------------------
 * Hand-written comparers
 * ----------------------------------------------------------------
 */

/* Constants compare as byte images; the values of two null constants are not looked at. */
static bool
_equalConst(const Const *a, const Const *b)
{
    COMPARE_SCALAR_FIELD(consttype);
    COMPARE_SCALAR_FIELD(consttypmod);
    COMPARE_SCALAR_FIELD(constcollid);
    COMPARE_SCALAR_FIELD(constlen);
    COMPARE_SCALAR_FIELD(constisnull);
    COMPARE_SCALAR_FIELD(constbyval);
    if (a->constisnull)
        return true;
    return datumIsEqual(a->constvalue, b->constvalue, a->constbyval, a->constlen);
}

/* The embedded value nodes are compared in place; a null constant's value is not looked at. */
static bool
_equalA_Const(const A_Const *a, const A_Const *b)
{
    COMPARE_SCALAR_FIELD(isnull);
    if (a->isnull)
        return true;
    return equal(&a->val, &b->val);
}

/* Different names are unequal without a lookup; otherwise the module's callback decides. */
static bool
_equalExtensibleNode(const ExtensibleNode *a, const ExtensibleNode *b)
{
    COMPARE_STRING_FIELD(extnodename);

    const ExtensibleNodeMethods *methods = GetExtensibleNodeMethods(a->extnodename, false);
    return methods->equal_fields(a, b);
}

/* The four list kinds; the tags are known to match (lengths first, then the cells). */
static bool
_equalList(const List *a, const List *b)
{
    COMPARE_SCALAR_FIELD(type);
    COMPARE_SCALAR_FIELD(length);

    switch (nodeTag(a)) {
        case T_List:
            for (int i = 0; i < a->length; i++)
                if (!equal(a->cells[i].ptr_value, b->cells[i].ptr_value))
                    return false;
            return true;
        case T_IntegerList:
        case T_ObjectIdList:
        case T_TransactionIdList:
            /* The three kinds store their 32-bit values in the same place of a cell. */
            for (int i = 0; i < a->length; i++)
                if (a->cells[i].int_value != b->cells[i].int_value)
                    return false;
            return true;
        default:
            break;
    }
    elog(ERROR, "unrecognized list node type: %d", (int) nodeTag(a));
}

#include "nodes/equalfuncs_funcs.inc"

/* ----------------------------------------------------------------
 * Entry point
 * ----------------------------------------------------------------
 */
bool
equal(const void *a, const void *b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    if (nodeTag(a) != nodeTag(b))
        return false;

    /* Deep trees end in the stack-depth error instead of overflowing the stack. */
    check_stack_depth();

    switch (nodeTag(a)) {
#include "nodes/equalfuncs_switch.inc"

        case T_List:
        case T_IntegerList:
        case T_ObjectIdList:
        case T_TransactionIdList:
            return _equalList((const List *) a, (const List *) b);
        case T_Bitmapset:
            return bms_equal((const Bitmapset *) a, (const Bitmapset *) b);
        default:
            break;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(a));
}

/*
 * copyfuncs.cpp
 *    Deep copy of node trees: copyObjectImpl and one copier per node type.
 *
 * The copiers of the types defined in nodes/nodedefs.txt are generated from their field lists
 * (nodes/copyfuncs_funcs.inc): a new zero-filled node of the same type whose fields are copied
 * one by one in declaration order, each by its kind. The types whose copy departs from that
 * rule (Const, A_Const, ExtensibleNode) are written here, as are lists and bitmapsets.
 *
 * Invariants: everything a copy owns is a new allocation in the memory context current at the
 * call, and the source is never changed. The only pointers a copy shares with its source are
 * the fields the table marks copy=pointer (a custom scan's method table and the like). No
 * table of copied nodes is kept: a sub-tree reached twice is copied twice.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "utils/datum.h"

/* The macros of the generated copiers: "from" is the source, "newnode" the copy. */
#define COPY_SCALAR_FIELD(fld) (newnode->fld = from->fld)

/* A copy keeps its source positions. */
#define COPY_LOCATION_FIELD(fld) (newnode->fld = from->fld)

#define COPY_NODE_FIELD(fld) (newnode->fld = (decltype(newnode->fld)) copyObjectImpl(from->fld))

#define COPY_BITMAPSET_FIELD(fld) (newnode->fld = bms_copy(from->fld))

#define COPY_STRING_FIELD(fld) (newnode->fld = from->fld ? pstrdup(from->fld) : nullptr)

/* A counted array: a block of exactly count elements, none (null) for an empty one. */
#define COPY_ARRAY_FIELD(fld, count)                                                          \
    do {                                                                                      \
        int copy_count_ = (count);                                                            \
        if (copy_count_ > 0) {                                                                \
            Size copy_size_ = (Size) copy_count_ * sizeof(*from->fld);                        \
            newnode->fld = (decltype(newnode->fld)) palloc(copy_size_);                       \
            memcpy(newnode->fld, from->fld, copy_size_);                                      \
        }                                                                                     \
    } while (0)

#define COPY_NODE_ARRAY_FIELD(fld, count)                                                     \
    do {                                                                                      \
        int copy_count_ = (count);                                                            \
        if (copy_count_ > 0) {                                                                \
            newnode->fld = (decltype(newnode->fld)) palloc((Size) copy_count_ *               \
                                                           sizeof(*from->fld));               \
            for (int i_ = 0; i_ < copy_count_; i_++)                                          \
                newnode->fld[i_] = (decltype(+newnode->fld[i_])) copyObjectImpl(from->fld[i_]); \
        }                                                                                     \
    } while (0)

/* An array held inside the node: every element, whatever the count says. */
#define COPY_INLINE_ARRAY_FIELD(fld) memcpy(newnode->fld, from->fld, sizeof(from->fld))

#define COPY_INLINE_NODE_ARRAY_FIELD(fld)                                                     \
    do {                                                                                      \
        for (size_t i_ = 0; i_ < lengthof(from->fld); i_++)                                   \
            newnode->fld[i_] = (decltype(+newnode->fld[i_])) copyObjectImpl(from->fld[i_]);   \
    } while (0)

/* ----------------------------------------------------------------
 * Hand-written copiers
 * ----------------------------------------------------------------
 */

/* A constant's by-reference value is copied by its length, not shared. */
static Const *
_copyConst(const Const *from)
{
    Const *newnode = makeNode(Const);

    COPY_SCALAR_FIELD(consttype);
    COPY_SCALAR_FIELD(consttypmod);
    COPY_SCALAR_FIELD(constcollid);
    COPY_SCALAR_FIELD(constlen);
    if (from->constbyval || from->constisnull)
        newnode->constvalue = from->constvalue;
    else
        newnode->constvalue = datumCopy(from->constvalue, false, from->constlen);
    COPY_SCALAR_FIELD(constisnull);
    COPY_SCALAR_FIELD(constbyval);
    COPY_LOCATION_FIELD(location);
    return newnode;
}

/*
 * The value node of an A_Const lives inside it, so it is copied field by field rather than
 * through copyObjectImpl. A null constant keeps an all-zero value, tag included.
 */
static A_Const *
_copyA_Const(const A_Const *from)
{
    A_Const *newnode = makeNode(A_Const);

    COPY_SCALAR_FIELD(isnull);
    if (!from->isnull) {
        NodeTag value_tag = nodeTag(&from->val);

        newnode->val.node.type = value_tag;
        switch (value_tag) {
            case T_Integer:
                COPY_SCALAR_FIELD(val.ival.intval);
                break;
            case T_Boolean:
                COPY_SCALAR_FIELD(val.boolval.boolval);
                break;
            case T_Float:
                COPY_STRING_FIELD(val.fval.floatstr);
                break;
            case T_String:
                COPY_STRING_FIELD(val.sval.strval);
                break;
            case T_BitString:
                COPY_STRING_FIELD(val.bsval.bitstr);
                break;
            default:
                elog(ERROR, "unrecognized node type: %d", (int) value_tag);
        }
    }
    COPY_LOCATION_FIELD(location);
    return newnode;
}

/* A module's node: the registration is found first, then its callback copies its fields. */
static ExtensibleNode *
_copyExtensibleNode(const ExtensibleNode *from)
{
    const ExtensibleNodeMethods *methods = GetExtensibleNodeMethods(from->extnodename, false);
    ExtensibleNode *newnode = (ExtensibleNode *) newNode(methods->node_size, T_ExtensibleNode);

    COPY_STRING_FIELD(extnodename);
    methods->copy_fields(newnode, from);
    return newnode;
}

#include "nodes/copyfuncs_funcs.inc"

/* ----------------------------------------------------------------
 * Entry point
 * ----------------------------------------------------------------
 */
void *
copyObjectImpl(const void *from)
{
    if (from == nullptr)
        return nullptr;

    /* Deep trees end in the stack-depth error instead of overflowing the stack. */
    check_stack_depth();

    switch (nodeTag(from)) {
#include "nodes/copyfuncs_switch.inc"

        case T_List:
            return list_copy_deep((const List *) from);
        case T_IntegerList:
        case T_ObjectIdList:
        case T_TransactionIdList:
            return list_copy((const List *) from);
        case T_Bitmapset:
            return bms_copy((const Bitmapset *) from);
        default:
            break;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(from));
}

/*
 * nbtpreprocesskeys.cpp
 *    Turning the scan keys a caller passed into the B-tree's working set, once per rescan:
 *    index options applied, redundant conditions removed, contradictions detected, = ANY
 *    arrays sorted, deduplicated, intersected and shrunk, inequality arrays reduced to one
 *    value, skip arrays added for key columns without an equality condition, and the keys
 *    that can end the scan marked required for their direction.
 *
 * Relies on the operator family (through lsyscache) for cross-type comparisons and for the
 * operators of skip arrays, and on the index's cached order procedures for the rest.
 *
 * Invariants:
 * - The output keys are in column order; within a column the order is >, >=, =, <=, <,
 *   except that keys whose required marks were taken away follow the marked ones.
 * - Arrays, their elements and order_functions live in the scan's array context, which is
 *   reset (not deleted) by each preparation and deleted at the end of the scan.
 * - An unsatisfiable set of conditions is not an error: quals_possible becomes false.
 */
#include "norvex.h"

#include "access/nbtree.h"
#include "port/qz_qsort.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/skipsupport.h"

/* Outcome of comparing two keys. */
enum class KeyComparison
{
    unknown,
    holds,
    fails,
};

static void
unrecognized_strategy(int strategy)
{
    elog(ERROR, "unrecognized StrategyNumber: %d", strategy);
}

static inline Oid
column_input_type(Relation index, AttrNumber attno)
{
    return index->index_input_types[attno - 1];
}

static inline Oid
column_family(Relation index, AttrNumber attno)
{
    return index->index_families[attno - 1];
}

static inline int16
column_options(Relation index, AttrNumber attno)
{
    return index->index_column_flags != nullptr ? index->index_column_flags[attno - 1] : 0;
}

/* The key's right-hand type, the column's input type when the key has none. */
static inline Oid
key_type(Relation index, ScanKey key)
{
    return key->subtype != InvalidOid ? key->subtype : column_input_type(index, key->attno);
}

/* ----------------------------------------------------------------
 * Index options and required marks
 * ----------------------------------------------------------------
 */

/* False when the key can never match. */
static bool
_bt_apply_index_options(Relation index, ScanKey key)
{
    int32 option_bits = (int32) column_options(index, key->attno) << SK_BT_INDOPTION_SHIFT;

    if ((key->flags & SK_ROW_HEADER) != 0) {
        ScanKey member = (ScanKey) DatumGetPointer(key->argument);
        if ((member->flags & SK_ISNULL) != 0)
            return false;
        if ((option_bits & SK_BT_DESC) != 0 && (key->flags & SK_BT_DESC) == 0)
            key->strategy = (StrategyNumber) (BTMaxStrategyNumber + 1 - key->strategy);
        key->flags |= option_bits;
        for (;; member++) {
            int32 member_bits = (int32) column_options(index, member->attno)
                                << SK_BT_INDOPTION_SHIFT;
            if ((member->flags & SK_BT_DESC) == 0 && (member_bits & SK_BT_DESC) != 0)
                member->strategy = (StrategyNumber) (BTMaxStrategyNumber + 1 - member->strategy);
            member->flags |= member_bits;
            if ((member->flags & SK_ROW_END) != 0)
                break;
        }
        return true;
    }

    bool already_descending = (key->flags & SK_BT_DESC) != 0;
    key->flags |= option_bits;

    if ((key->flags & SK_ISNULL) != 0) {
        if ((key->flags & SK_SEARCHNULL) != 0) {
            key->strategy = BTEqualStrategyNumber;
        } else if ((key->flags & SK_SEARCHNOTNULL) != 0) {
            key->strategy = (key->flags & SK_BT_NULLS_FIRST) != 0 ? BTGreaterStrategyNumber
                                                                   : BTLessStrategyNumber;
        } else {
            return false; /* an ordinary operator with a null argument */
        }
        key->subtype = InvalidOid;
        key->collation = InvalidOid;
        return true;
    }

    if ((option_bits & SK_BT_DESC) != 0 && !already_descending)
        key->strategy = (StrategyNumber) (BTMaxStrategyNumber + 1 - key->strategy);
    return true;
}

static void
_bt_mark_scankey_required(ScanKey key)
{
    int32 bits;
    switch (key->strategy) {
    case BTLessStrategyNumber:
    case BTLessEqualStrategyNumber:
        bits = SK_BT_REQFWD;
        break;
    case BTEqualStrategyNumber:
        bits = SK_BT_REQFWD | SK_BT_REQBKWD;
        break;
    case BTGreaterEqualStrategyNumber:
    case BTGreaterStrategyNumber:
        bits = SK_BT_REQBKWD;
        break;
    default:
        unrecognized_strategy(key->strategy);
        return;
    }
    key->flags |= bits;

    if ((key->flags & SK_ROW_HEADER) != 0) {
        ScanKey member = (ScanKey) DatumGetPointer(key->argument);
        for (AttrNumber attno = key->attno;; member++, attno++) {
            if (member->attno != attno || member->strategy != key->strategy)
                break;
            member->flags |= bits;
            if ((member->flags & SK_ROW_END) != 0)
                break;
        }
    }
}

/* ----------------------------------------------------------------
 * Comparing keys
 * ----------------------------------------------------------------
 */

static KeyComparison _bt_compare_with_array(IndexScanDescriptor scan, ScanKey array_key,
                                            ScanKey key, FunctionLookup *order_proc,
                                            BTArrayKey *array);

static bool
strategy_holds_for_null_order(int strategy, int left_greater)
{
    switch (strategy) {
    case BTLessStrategyNumber:
        return left_greater < 0;
    case BTLessEqualStrategyNumber:
        return left_greater <= 0;
    case BTEqualStrategyNumber:
        return left_greater == 0;
    case BTGreaterEqualStrategyNumber:
        return left_greater >= 0;
    case BTGreaterStrategyNumber:
        return left_greater > 0;
    default:
        unrecognized_strategy(strategy);
        return false;
    }
}

/*
 * Whether "left op right" holds, where op is the operator of op_key. With array, one of the
 * two keys may be an array key and is shrunk by the other.
 */
static KeyComparison
_bt_compare_scankey_args(IndexScanDescriptor scan, ScanKey op_key, ScanKey left, ScanKey right,
                         BTArrayKey *array, FunctionLookup *order_proc)
{
    Relation index = scan->index_relation;

    if (((left->flags | right->flags) & SK_ISNULL) != 0) {
        ScanKey skip_key = (left->flags & SK_BT_SKIP) != 0    ? left
                           : (right->flags & SK_BT_SKIP) != 0 ? right
                                                               : nullptr;
        if (skip_key != nullptr && array != nullptr) {
            /* A skip array with an IS NOT NULL key: the array just loses its NULL. */
            array->has_null_element = false;
            return KeyComparison::holds;
        }
        /* Nulls compare as greater than every value. */
        int left_greater = ((left->flags & SK_ISNULL) != 0 ? 1 : 0) -
                           ((right->flags & SK_ISNULL) != 0 ? 1 : 0);
        int strategy = op_key->strategy;
        if ((op_key->flags & SK_BT_NULLS_FIRST) != 0)
            strategy = BTMaxStrategyNumber + 1 - strategy;
        return strategy_holds_for_null_order(strategy, left_greater) ? KeyComparison::holds
                                                                     : KeyComparison::fails;
    }

    if (((left->flags | right->flags) & SK_ROW_HEADER) != 0)
        return KeyComparison::unknown;

    if (array != nullptr) {
        bool left_array = (left->flags & SK_SEARCHARRAY) != 0;
        bool right_array = (right->flags & SK_SEARCHARRAY) != 0;
        if (left_array && right_array)
            return KeyComparison::unknown;
        if (left_array)
            return _bt_compare_with_array(scan, left, right, order_proc, array);
        if (right_array)
            return _bt_compare_with_array(scan, right, left, order_proc, array);
    }

    Oid input_type = column_input_type(index, left->attno);
    Oid left_type = left->subtype != InvalidOid ? left->subtype : input_type;
    Oid right_type = right->subtype != InvalidOid ? right->subtype : input_type;
    Oid op_type = op_key->subtype != InvalidOid ? op_key->subtype : input_type;

    if (left_type == input_type && right_type == op_type &&
        op_key->function.function_id != InvalidOid) {
        bool result = DatumGetBool(FunctionCall2Coll(&op_key->function, op_key->collation,
                                                     left->argument, right->argument));
        return result ? KeyComparison::holds : KeyComparison::fails;
    }

    /* The family's operator for these types; on descending columns the strategy is stored
     * commuted, so look up the original one. */
    int strategy = op_key->strategy;
    if ((op_key->flags & SK_BT_DESC) != 0)
        strategy = BTMaxStrategyNumber + 1 - strategy;
    Oid operator_id = get_opfamily_member(column_family(index, left->attno), left_type,
                                          right_type, (int16) strategy);
    if (!OidIsValid(operator_id))
        return KeyComparison::unknown;
    Oid function_id = get_opcode(operator_id);
    if (!OidIsValid(function_id))
        return KeyComparison::unknown;
    bool result = DatumGetBool(OidFunctionCall2Coll(function_id, op_key->collation,
                                                    left->argument, right->argument));
    return result ? KeyComparison::holds : KeyComparison::fails;
}

/* A < / <= / > / >= key becomes a bound of the skip array unless a stricter one exists. */
static KeyComparison
_bt_skiparray_shrink(IndexScanDescriptor scan, ScanKey key, BTArrayKey *array)
{
    array->has_null_element = false;

    ScanKey *bound;
    switch (key->strategy) {
    case BTLessStrategyNumber:
    case BTLessEqualStrategyNumber:
        bound = &array->upper_bound;
        break;
    case BTGreaterEqualStrategyNumber:
    case BTGreaterStrategyNumber:
        bound = &array->lower_bound;
        break;
    default:
        unrecognized_strategy(key->strategy);
        return KeyComparison::unknown;
    }

    if (*bound == nullptr) {
        *bound = key;
        return KeyComparison::holds;
    }
    KeyComparison more_restrictive =
        _bt_compare_scankey_args(scan, *bound, key, *bound, nullptr, nullptr);
    if (more_restrictive == KeyComparison::unknown)
        return KeyComparison::unknown;
    if (more_restrictive == KeyComparison::holds)
        *bound = key;
    return KeyComparison::holds;
}

/* Keeps the elements of an = ANY array that satisfy the key. */
static KeyComparison
_bt_saoparray_shrink(IndexScanDescriptor scan, ScanKey array_key, ScanKey key,
                     FunctionLookup *order_proc, BTArrayKey *array)
{
    Relation index = scan->index_relation;
    Oid input_type = column_input_type(index, key->attno);
    FunctionLookup cross_type;

    if (key->subtype != InvalidOid && key->subtype != input_type) {
        Oid element_type = key_type(index, array_key);
        Oid procedure = get_opfamily_proc(column_family(index, key->attno), element_type,
                                          key->subtype, BTORDER_PROC);
        if (!OidIsValid(procedure))
            return KeyComparison::unknown;
        fmgr_info(procedure, &cross_type);
        order_proc = &cross_type;
    }

    int32 comparison;
    int position = _bt_binsrch_array_skey(order_proc, false, NoMovementScanDirection,
                                          key->argument, false, array, array_key, &comparison);
    /* comparison is that of the key's argument with the element at position. */
    int keep_from = 0;
    int keep_to = array->element_count; /* exclusive */
    switch (key->strategy) {
    case BTLessStrategyNumber:
        keep_to = position + (comparison > 0 ? 1 : 0);
        break;
    case BTLessEqualStrategyNumber:
        keep_to = position + (comparison >= 0 ? 1 : 0);
        break;
    case BTEqualStrategyNumber:
        if (comparison == 0) {
            keep_from = position;
            keep_to = position + 1;
        } else {
            keep_to = 0;
        }
        break;
    case BTGreaterEqualStrategyNumber:
        keep_from = position + (comparison > 0 ? 1 : 0);
        break;
    case BTGreaterStrategyNumber:
        keep_from = position + (comparison >= 0 ? 1 : 0);
        break;
    default:
        unrecognized_strategy(key->strategy);
    }
    int kept = Max(keep_to - keep_from, 0);
    if (kept > 0 && keep_from > 0)
        memmove(array->elements, array->elements + keep_from, kept * sizeof(Datum));
    array->element_count = kept;
    return kept > 0 ? KeyComparison::holds : KeyComparison::fails;
}

static KeyComparison
_bt_compare_with_array(IndexScanDescriptor scan, ScanKey array_key, ScanKey key,
                       FunctionLookup *order_proc, BTArrayKey *array)
{
    if (array->element_count == -1)
        return _bt_skiparray_shrink(scan, key, array);
    return _bt_saoparray_shrink(scan, array_key, key, order_proc, array);
}

/* ----------------------------------------------------------------
 * Arrays
 * ----------------------------------------------------------------
 */

/* The operator function of the family's strategy for the type, or an ERROR. */
static Oid
family_operator_function(Oid family, Oid type, int strategy, bool missing_ok)
{
    Oid operator_id = get_opfamily_member(family, type, type, (int16) strategy);
    if (!OidIsValid(operator_id)) {
        if (missing_ok)
            return InvalidOid;
        elog(ERROR, "missing operator %d(%u,%u) in opfamily %u", strategy, type, type, family);
    }
    Oid function_id = get_opcode(operator_id);
    if (!OidIsValid(function_id) && !missing_ok)
        elog(ERROR, "missing oprcode for operator %u", operator_id);
    return function_id;
}

static void
_bt_setup_array_cmp(IndexScanDescriptor scan, ScanKey key, Oid element_type,
                    FunctionLookup *order_proc, FunctionLookup *sort_proc)
{
    Relation index = scan->index_relation;
    BTScanState *so = (BTScanState *) scan->am_state;
    Oid input_type = column_input_type(index, key->attno);

    if (element_type == input_type) {
        FunctionLookup *cached = index_getprocinfo(index, key->attno, BTORDER_PROC);
        fmgr_info_copy(order_proc, cached, so->array_memory);
        if (sort_proc != nullptr)
            fmgr_info_copy(sort_proc, cached, so->array_memory);
        return;
    }

    Oid family = column_family(index, key->attno);
    Oid procedure = get_opfamily_proc(family, input_type, element_type, BTORDER_PROC);
    if (!OidIsValid(procedure))
        elog(ERROR, "missing support function %d(%u,%u) for attribute %d of index \"%s\"",
             BTORDER_PROC, input_type, element_type, key->attno,
             RelationGetRelationName(index));
    fmgr_info_cxt(procedure, order_proc, so->array_memory);
    if (sort_proc == nullptr)
        return;
    procedure = get_opfamily_proc(family, element_type, element_type, BTORDER_PROC);
    if (!OidIsValid(procedure))
        elog(ERROR, "missing support function %d(%u,%u) for attribute %d of index \"%s\"",
             BTORDER_PROC, element_type, element_type, key->attno,
             RelationGetRelationName(index));
    fmgr_info_cxt(procedure, sort_proc, so->array_memory);
}

struct ElementSortContext
{
    FunctionLookup *sort_proc;
    Oid collation;
    bool reverse;
};

static int
compare_array_elements(const void *a, const void *b, void *arg)
{
    ElementSortContext *context = (ElementSortContext *) arg;
    int32 result = DatumGetInt32(FunctionCall2Coll(context->sort_proc, context->collation,
                                                   *(const Datum *) a, *(const Datum *) b));
    if (context->reverse)
        result = result < 0 ? 1 : (result > 0 ? -1 : 0);
    return result;
}

static int
_bt_sort_unique_elements(Datum *elements, int count, FunctionLookup *sort_proc, Oid collation,
                         bool reverse)
{
    if (count <= 1)
        return count;
    ElementSortContext context = {sort_proc, collation, reverse};
    qsort_arg(elements, (size_t) count, sizeof(Datum), compare_array_elements, &context);
    int unique = 1;
    for (int i = 1; i < count; i++) {
        if (compare_array_elements(&elements[unique - 1], &elements[i], &context) != 0)
            elements[unique++] = elements[i];
    }
    return unique;
}

/* The greatest (or least) element in index order, by the family's > (or <) operator. */
static Datum
_bt_find_extreme_element(IndexScanDescriptor scan, ScanKey key, Oid element_type, int strategy,
                         const Datum *elements, int count)
{
    Relation index = scan->index_relation;
    /* On a descending column the key's strategy is commuted: undo it for the operator. */
    int original = strategy;
    if ((key->flags & SK_BT_DESC) != 0)
        original = BTMaxStrategyNumber + 1 - strategy;
    Oid function_id = family_operator_function(column_family(index, key->attno), element_type,
                                               original, false);
    FunctionLookup lookup;
    fmgr_info(function_id, &lookup);
    Datum result = elements[0];
    for (int i = 1; i < count; i++) {
        if (DatumGetBool(FunctionCall2Coll(&lookup, key->collation, elements[i], result)))
            result = elements[i];
    }
    return result;
}

/* Leaves in a the elements equal to one of b's; both are sorted. */
static int
_bt_intersect_arrays(IndexScanDescriptor scan, ScanKey key, BTArrayKey *a, const Datum *b,
                     int b_count, FunctionLookup *order_proc)
{
    int kept = 0;
    int j = 0;
    for (int i = 0; i < a->element_count && j < b_count;) {
        int32 comparison = _bt_compare_array_element(order_proc, a->elements[i], false, b[j],
                                                     key);
        if (comparison == 0) {
            a->elements[kept++] = a->elements[i];
            i++;
            j++;
        } else if (comparison < 0) {
            i++;
        } else {
            j++;
        }
    }
    a->element_count = kept;
    return kept;
}

/* The equality operator's function of the column, 0 when the family has none. */
static Oid
column_equality_function(Relation index, AttrNumber attno)
{
    Oid type = column_input_type(index, attno);
    Oid operator_id =
        get_opfamily_member(column_family(index, attno), type, type, BTEqualStrategyNumber);
    if (!OidIsValid(operator_id))
        return InvalidOid;
    return operator_id;
}

/*
 * Counts the = ANY arrays and decides which key columns get skip arrays (skip_columns[c] for
 * column c). Returns the number of arrays, skip arrays included.
 */
static int
_bt_count_array_keys(IndexScanDescriptor scan, bool *skip_columns, int *skip_count)
{
    Relation index = scan->index_relation;
    int key_columns = IndexRelationGetNumberOfKeyAttributes(index);
    int arrays = 0;
    int skips = 0;
    bool counting_skips = key_columns > 1;
    AttrNumber next_column = 1;
    AttrNumber previous_column = 0;
    bool previous_has_equal = false;
    int added_since_previous = 0;

    for (int i = 0; i < scan->key_count; i++) {
        ScanKey key = &scan->keys[i];
        if ((key->flags & SK_SEARCHARRAY) != 0)
            arrays++;
        if (!counting_skips)
            continue;

        if (key->attno != previous_column) {
            added_since_previous = 0;
            if (previous_column != 0 && !previous_has_equal) {
                if (!OidIsValid(column_equality_function(index, previous_column))) {
                    counting_skips = false;
                    continue;
                }
                skip_columns[previous_column] = true;
                skips++;
                added_since_previous++;
            }
            for (AttrNumber column = next_column; column < key->attno; column++) {
                if (!OidIsValid(column_equality_function(index, column))) {
                    /* Drop what was added since the previous key was taken up. */
                    for (AttrNumber c = (AttrNumber) Max(previous_column, 1); c < column; c++) {
                        if (skip_columns[c]) {
                            skip_columns[c] = false;
                            skips--;
                        }
                    }
                    counting_skips = false;
                    break;
                }
                skip_columns[column] = true;
                skips++;
            }
            if (!counting_skips)
                continue;
            previous_column = key->attno;
            previous_has_equal = false;
            next_column = (AttrNumber) (key->attno + 1);
        }
        if (key->strategy == BTEqualStrategyNumber || (key->flags & SK_SEARCHNULL) != 0)
            previous_has_equal = true;
        if ((key->flags & SK_ROW_HEADER) != 0)
            counting_skips = false;
    }
    (void) added_since_previous;
    *skip_count = skips;
    return arrays + skips;
}

/* A new skip array's key and array for the column. */
static void
make_skip_array(IndexScanDescriptor scan, AttrNumber attno, ScanKey key, BTArrayKey *array,
                FunctionLookup *order_proc)
{
    Relation index = scan->index_relation;
    BTScanState *so = (BTScanState *) scan->am_state;
    Oid operator_id = column_equality_function(index, attno);
    Oid function_id = get_opcode(operator_id);
    if (!OidIsValid(function_id))
        elog(ERROR, "missing oprcode for skipping equals operator %u", operator_id);

    ScanKeyEntryInitialize(key, SK_SEARCHARRAY | SK_BT_SKIP, attno, BTEqualStrategyNumber,
                           InvalidOid, index->index_collations[attno - 1], function_id,
                           (Datum) 0);
    Form_qz_attribute attribute = TupleDescAttr(RelationGetDescr(index), attno - 1);
    bool reverse = (column_options(index, attno) & INDOPTION_DESC) != 0;
    *array = BTArrayKey{};
    array->element_count = -1;
    array->current = -1;
    array->value_length = attribute->attlen;
    array->by_value = attribute->attbyval;
    array->has_null_element = true;
    array->skip_support = PrepareSkipSupportFromOpclass(column_family(index, attno),
                                                        column_input_type(index, attno),
                                                        reverse);
    _bt_setup_array_cmp(scan, key, column_input_type(index, attno), order_proc, nullptr);
    (void) so;
}

/*
 * Builds the key array with arrays expanded and skip arrays added, in the array context.
 * Returns null when the scan has no arrays (the descriptor's keys are used as they are).
 */
static ScanKey
_bt_preprocess_array_keys(IndexScanDescriptor scan, int *key_count_out)
{
    Relation index = scan->index_relation;
    BTScanState *so = (BTScanState *) scan->am_state;
    bool skip_columns[INDEX_MAX_KEYS + 1] = {};
    int skip_count = 0;
    int array_total = _bt_count_array_keys(scan, skip_columns, &skip_count);

    so->has_skip_array = skip_count > 0;
    if (array_total == 0)
        return nullptr;

    if (so->array_memory == nullptr)
        so->array_memory = AllocSetContextCreate(CurrentMemoryContext, "BTree array context",
                                                 MEMCTX_SIZES_SMALL);
    else
        MemoryContextReset(so->array_memory);
    MemoryContext old_context = MemoryContextSwitchTo(so->array_memory);

    int capacity = scan->key_count + skip_count;
    ScanKey keys = (ScanKey) palloc0(capacity * sizeof(ScanKeyData));
    so->arrays = (BTArrayKey *) palloc0(array_total * sizeof(BTArrayKey));
    so->order_functions = (FunctionLookup *) palloc0(capacity * sizeof(FunctionLookup));
    so->array_count = 0;

    int out = 0;
    AttrNumber next_skip_column = 1;
    int first_array_of_column = -1;
    AttrNumber array_column = 0;

    for (int i = 0; i <= scan->key_count && so->quals_possible; i++) {
        AttrNumber up_to = i < scan->key_count ? scan->keys[i].attno : 0;
        for (; next_skip_column <= up_to; next_skip_column++) {
            if (!skip_columns[next_skip_column])
                continue;
            BTArrayKey *array = &so->arrays[so->array_count++];
            make_skip_array(scan, next_skip_column, &keys[out], array, &so->order_functions[out]);
            array->key_index = out;
            out++;
        }
        if (i == scan->key_count)
            break;

        ScanKey input = &scan->keys[i];
        keys[out] = *input;
        ScanKey key = &keys[out];
        if ((input->flags & SK_SEARCHARRAY) == 0) {
            out++;
            continue;
        }
        if ((input->flags & SK_ISNULL) != 0) {
            so->quals_possible = false;
            break;
        }

        /* The key's options are needed to sort the elements in the column's order. */
        int16 options = column_options(index, key->attno);
        Oid element_type = key_type(index, key);
        int16 element_length;
        bool element_by_value;
        char element_align;
        get_typlenbyvalalign(element_type, &element_length, &element_by_value, &element_align);
        ArrayType *array_value = DatumGetArrayTypeP(input->argument);
        Datum *elements;
        bool *nulls;
        int element_count;
        deconstruct_array(array_value, element_type, element_length, element_by_value,
                          element_align, &elements, &nulls, &element_count);
        int non_null = 0;
        for (int j = 0; j < element_count; j++)
            if (!nulls[j])
                elements[non_null++] = elements[j];
        if (non_null == 0) {
            so->quals_possible = false;
            break;
        }

        int strategy = key->strategy;
        if (strategy != BTEqualStrategyNumber) {
            int extreme;
            switch (strategy) {
            case BTLessStrategyNumber:
            case BTLessEqualStrategyNumber:
                extreme = BTGreaterStrategyNumber;
                break;
            case BTGreaterEqualStrategyNumber:
            case BTGreaterStrategyNumber:
                extreme = BTLessStrategyNumber;
                break;
            default:
                unrecognized_strategy(strategy);
                return nullptr;
            }
            key->argument = _bt_find_extreme_element(scan, key, element_type, extreme,
                                                     elements, non_null);
            key->flags &= ~SK_SEARCHARRAY;
            out++;
            continue;
        }

        FunctionLookup sort_proc;
        _bt_setup_array_cmp(scan, key, element_type, &so->order_functions[out], &sort_proc);
        non_null = _bt_sort_unique_elements(elements, non_null, &sort_proc, key->collation,
                                            (options & INDOPTION_DESC) != 0);
        key->flags |= (int32) options << SK_BT_INDOPTION_SHIFT;

        if (array_column == key->attno && first_array_of_column >= 0) {
            BTArrayKey *first = &so->arrays[first_array_of_column];
            ScanKey first_key = &keys[first->key_index];
            if (key_type(index, first_key) == element_type) {
                if (_bt_intersect_arrays(scan, key, first, elements, non_null,
                                         &so->order_functions[first->key_index]) == 0)
                    so->quals_possible = false;
                continue; /* this key is dropped */
            }
            Oid procedure = get_opfamily_proc(column_family(index, key->attno),
                                              key_type(index, first_key), element_type,
                                              BTORDER_PROC);
            if (OidIsValid(procedure)) {
                FunctionLookup cross;
                fmgr_info(procedure, &cross);
                if (_bt_intersect_arrays(scan, key, first, elements, non_null, &cross) == 0)
                    so->quals_possible = false;
                continue;
            }
        } else {
            array_column = key->attno;
            first_array_of_column = so->array_count;
        }

        BTArrayKey *array = &so->arrays[so->array_count++];
        *array = BTArrayKey{};
        array->key_index = out;
        array->element_count = non_null;
        array->elements = elements;
        array->current = -1;
        out++;
    }

    MemoryContextSwitchTo(old_context);
    *key_count_out = out;
    return keys;
}

/* The array whose key is at index key_index of the intermediate keys, or null. */
static BTArrayKey *
array_of_key(BTScanState *so, int key_index)
{
    for (int i = 0; i < so->array_count; i++)
        if (so->arrays[i].key_index == key_index)
            return &so->arrays[i];
    return nullptr;
}

/* Turns a skip array's strict bounds into inclusive ones where the type allows it. */
static void
_bt_skiparray_bounds_adjust(IndexScanDescriptor scan, ScanKey skip_key, BTArrayKey *array)
{
    Relation index = scan->index_relation;
    BTScanState *so = (BTScanState *) scan->am_state;
    Oid input_type = column_input_type(index, skip_key->attno);
    bool descending = (skip_key->flags & SK_BT_DESC) != 0;
    MemoryContext old_context = MemoryContextSwitchTo(so->array_memory);

    ScanKey upper = array->upper_bound;
    if (upper != nullptr && upper->strategy == BTLessStrategyNumber &&
        (upper->subtype == InvalidOid || upper->subtype == input_type)) {
        bool underflow = false;
        Datum value = array->skip_support->decrement(index, upper->argument, &underflow);
        if (underflow) {
            so->quals_possible = false;
        } else {
            Oid function_id = family_operator_function(
                column_family(index, skip_key->attno), input_type,
                descending ? BTGreaterEqualStrategyNumber : BTLessEqualStrategyNumber, true);
            if (OidIsValid(function_id)) {
                ScanKey adjusted = (ScanKey) palloc(sizeof(ScanKeyData));
                *adjusted = *upper;
                fmgr_info(function_id, &adjusted->function);
                adjusted->argument = value;
                adjusted->strategy = BTLessEqualStrategyNumber;
                array->upper_bound = adjusted;
            }
        }
    }

    ScanKey lower = array->lower_bound;
    if (so->quals_possible && lower != nullptr && lower->strategy == BTGreaterStrategyNumber &&
        (lower->subtype == InvalidOid || lower->subtype == input_type)) {
        bool overflow = false;
        Datum value = array->skip_support->increment(index, lower->argument, &overflow);
        if (overflow) {
            so->quals_possible = false;
        } else {
            Oid function_id = family_operator_function(
                column_family(index, skip_key->attno), input_type,
                descending ? BTLessEqualStrategyNumber : BTGreaterEqualStrategyNumber, true);
            if (OidIsValid(function_id)) {
                ScanKey adjusted = (ScanKey) palloc(sizeof(ScanKeyData));
                *adjusted = *lower;
                fmgr_info(function_id, &adjusted->function);
                adjusted->argument = value;
                adjusted->strategy = BTGreaterEqualStrategyNumber;
                array->lower_bound = adjusted;
            }
        }
    }
    MemoryContextSwitchTo(old_context);
}

/*
 * Rewrites the arrays for the output keys (map: output index -> intermediate index): arrays
 * whose key was dropped go, one-element = ANY arrays become plain = keys, and skip arrays
 * get inclusive bounds.
 */
static void
_bt_preprocess_array_keys_final(IndexScanDescriptor scan, const int *map)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    if (so->array_count == 0)
        return;

    MemoryContext old_context = MemoryContextSwitchTo(so->array_memory);
    BTArrayKey *arrays = (BTArrayKey *) palloc0(Max(so->array_count, 1) * sizeof(BTArrayKey));
    FunctionLookup *order_functions =
        (FunctionLookup *) palloc0(Max(so->key_count, 1) * sizeof(FunctionLookup));
    int kept = 0;

    for (int out = 0; out < so->key_count; out++) {
        ScanKey key = &so->keys[out];
        if (key->strategy != BTEqualStrategyNumber)
            continue;
        if ((key->flags & SK_SEARCHARRAY) == 0) {
            if ((key->flags & SK_BT_REQFWD) != 0 && (key->flags & SK_ISNULL) == 0) {
                Oid type = key_type(index, key);
                _bt_setup_array_cmp(scan, key, type, &order_functions[out], nullptr);
            }
            continue;
        }
        BTArrayKey *array = array_of_key(so, map[out]);
        Assert(array != nullptr);
        order_functions[out] = so->order_functions[map[out]];
        if (array->element_count == 1) {
            key->argument = array->elements[0];
            key->flags &= ~SK_SEARCHARRAY;
            continue;
        }
        arrays[kept] = *array;
        arrays[kept].key_index = out;
        if (array->element_count == -1 && array->skip_support != nullptr &&
            !array->has_null_element)
            _bt_skiparray_bounds_adjust(scan, key, &arrays[kept]);
        kept++;
    }
    so->arrays = arrays;
    so->array_count = kept;
    so->order_functions = order_functions;
    MemoryContextSwitchTo(old_context);

    if (scan->parallel_scan != nullptr && kept > 32)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("number of array scan keys left by preprocessing (%d) exceeds the "
                       "maximum allowed by parallel btree index scans (%d)",
                       kept, 32));
}

/*
 * Where two keys of one direction on a column could not be compared, only the first keeps
 * its required mark; marked keys move to the front.
 */
static void
_bt_unmark_redundant_keys(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    int count = so->key_count;
    bool *keep = (bool *) palloc0(count * sizeof(bool));

    for (int start = 0; start < count;) {
        AttrNumber attno = so->keys[start].attno;
        int end = start;
        while (end < count && so->keys[end].attno == attno)
            end++;
        int equal_key = -1;
        for (int i = start; i < end; i++) {
            int32 both = SK_BT_REQFWD | SK_BT_REQBKWD;
            if ((so->keys[i].flags & both) == both) {
                equal_key = i;
                break;
            }
        }
        bool seen_forward = false;
        bool seen_backward = false;
        for (int i = start; i < end; i++) {
            ScanKey key = &so->keys[i];
            bool keeps;
            if (equal_key >= 0) {
                keeps = i == equal_key;
            } else if ((key->flags & SK_BT_REQFWD) != 0) {
                keeps = !seen_forward;
                seen_forward = true;
            } else if ((key->flags & SK_BT_REQBKWD) != 0) {
                keeps = !seen_backward;
                seen_backward = true;
            } else {
                keeps = false;
            }
            if (!keeps && (key->flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) != 0) {
                key->flags &= ~(SK_BT_REQFWD | SK_BT_REQBKWD);
                if ((key->flags & SK_ROW_HEADER) != 0) {
                    ScanKey member = (ScanKey) DatumGetPointer(key->argument);
                    for (;; member++) {
                        member->flags &= ~(SK_BT_REQFWD | SK_BT_REQBKWD);
                        if ((member->flags & SK_ROW_END) != 0)
                            break;
                    }
                }
            }
            keep[i] = (key->flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) != 0;
        }
        start = end;
    }

    ScanKey keys = (ScanKey) palloc(count * sizeof(ScanKeyData));
    FunctionLookup *functions = nullptr;
    if (so->order_functions != nullptr)
        functions = (FunctionLookup *) palloc0(count * sizeof(FunctionLookup));
    int *new_index = (int *) palloc(count * sizeof(int));
    int out = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < count; i++) {
            if (keep[i] != (pass == 0))
                continue;
            keys[out] = so->keys[i];
            if (functions != nullptr)
                functions[out] = so->order_functions[i];
            new_index[i] = out++;
        }
    }
    memcpy(so->keys, keys, count * sizeof(ScanKeyData));
    if (functions != nullptr)
        memcpy(so->order_functions, functions, count * sizeof(FunctionLookup));
    for (int i = 0; i < so->array_count; i++)
        so->arrays[i].key_index = new_index[so->arrays[i].key_index];
    /* Keep the arrays in key order. */
    for (int i = 1; i < so->array_count; i++) {
        BTArrayKey moving = so->arrays[i];
        int j = i - 1;
        for (; j >= 0 && so->arrays[j].key_index > moving.key_index; j--)
            so->arrays[j + 1] = so->arrays[j];
        so->arrays[j + 1] = moving;
    }
    pfree(keys);
    if (functions != nullptr)
        pfree(functions);
    pfree(new_index);
    pfree(keep);
}

/* ----------------------------------------------------------------
 * The whole preparation
 * ----------------------------------------------------------------
 */

struct StrategySlot
{
    ScanKey key;
    int input_index;
};

void
_bt_preprocess_keys(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;

    if (so->key_count > 0)
        return;
    so->quals_possible = true;
    so->key_count = 0;
    so->array_count = 0;
    so->has_skip_array = false;
    if (scan->key_count < 1)
        return;

    int input_count = scan->key_count;
    ScanKey input = _bt_preprocess_array_keys(scan, &input_count);
    if (!so->quals_possible)
        return;
    bool have_arrays = input != nullptr;
    if (input == nullptr) {
        input = scan->keys;
    } else if (input_count > scan->key_count) {
        so->keys = (ScanKey) repalloc(so->keys, input_count * sizeof(ScanKeyData));
    }
    int *map = have_arrays ? (int *) palloc(input_count * sizeof(int)) : nullptr;

    if (input[0].attno < 1)
        elog(ERROR, "btree index keys must be ordered by attribute");

    if (input_count == 1) {
        so->keys[0] = input[0];
        if (!_bt_apply_index_options(index, &so->keys[0]))
            so->quals_possible = false;
        so->key_count = 1;
        if (so->keys[0].attno == 1)
            _bt_mark_scankey_required(&so->keys[0]);
        if (map != nullptr)
            pfree(map);
        return;
    }

    StrategySlot slots[BTMaxStrategyNumber] = {};
    AttrNumber column = input[0].attno;
    int equal_columns = 0;
    bool redundant_kept = false;
    int out = 0;

    auto emit = [&](ScanKey key, int input_index) {
        so->keys[out] = *key;
        if (map != nullptr)
            map[out] = input_index;
        if (equal_columns == so->keys[out].attno - 1)
            _bt_mark_scankey_required(&so->keys[out]);
        out++;
    };
    auto array_for = [&](ScanKey key, int input_index) -> BTArrayKey * {
        if (!have_arrays || (key->flags & SK_SEARCHARRAY) == 0)
            return nullptr;
        return array_of_key(so, input_index);
    };

    for (int i = 0;; i++) {
        ScanKey key = i < input_count ? &input[i] : nullptr;
        if (key != nullptr && !_bt_apply_index_options(index, key)) {
            so->quals_possible = false;
            break;
        }
        if (key != nullptr && key->attno < column)
            elog(ERROR, "btree index keys must be ordered by attribute");

        if (key == nullptr || key->attno != column) {
            /* The column is complete: reduce its slots and emit them. */
            StrategySlot &equal = slots[BTEqualStrategyNumber - 1];
            if (equal.key != nullptr) {
                BTArrayKey *array = array_for(equal.key, equal.input_index);
                for (int s = 0; s < BTMaxStrategyNumber; s++) {
                    if (s == BTEqualStrategyNumber - 1 || slots[s].key == nullptr)
                        continue;
                    if ((equal.key->flags & SK_SEARCHNULL) != 0) {
                        so->quals_possible = false;
                        break;
                    }
                    KeyComparison result = _bt_compare_scankey_args(
                        scan, slots[s].key, equal.key, slots[s].key, array,
                        array != nullptr ? &so->order_functions[equal.input_index] : nullptr);
                    if (result == KeyComparison::holds)
                        slots[s].key = nullptr;
                    else if (result == KeyComparison::fails)
                        so->quals_possible = false;
                    else
                        redundant_kept = true;
                    if (!so->quals_possible)
                        break;
                }
                if (!so->quals_possible)
                    break;
            }
            StrategySlot &lt = slots[BTLessStrategyNumber - 1];
            StrategySlot &le = slots[BTLessEqualStrategyNumber - 1];
            if (lt.key != nullptr && le.key != nullptr) {
                KeyComparison result =
                    _bt_compare_scankey_args(scan, le.key, lt.key, le.key, nullptr, nullptr);
                if (result == KeyComparison::holds)
                    le.key = nullptr;
                else if (result == KeyComparison::fails)
                    lt.key = nullptr;
                else
                    redundant_kept = true;
            }
            StrategySlot &gt = slots[BTGreaterStrategyNumber - 1];
            StrategySlot &ge = slots[BTGreaterEqualStrategyNumber - 1];
            if (gt.key != nullptr && ge.key != nullptr) {
                KeyComparison result =
                    _bt_compare_scankey_args(scan, ge.key, gt.key, ge.key, nullptr, nullptr);
                if (result == KeyComparison::holds)
                    ge.key = nullptr;
                else if (result == KeyComparison::fails)
                    gt.key = nullptr;
                else
                    redundant_kept = true;
            }
            bool column_has_equal = equal.key != nullptr;
            for (int s = BTMaxStrategyNumber - 1; s >= 0; s--) {
                if (slots[s].key != nullptr)
                    emit(slots[s].key, slots[s].input_index);
                slots[s] = StrategySlot{};
            }
            if (column_has_equal && equal_columns == column - 1)
                equal_columns = column;
            if (key == nullptr)
                break;
            column = key->attno;
        }

        int slot = key->strategy - 1;
        if (slot < 0 || slot >= BTMaxStrategyNumber)
            unrecognized_strategy(key->strategy);
        if (slots[slot].key == nullptr) {
            slots[slot] = {key, i};
            continue;
        }
        StrategySlot &old = slots[slot];
        BTArrayKey *array = nullptr;
        FunctionLookup *order_proc = nullptr;
        if (slot == BTEqualStrategyNumber - 1) {
            if ((key->flags & SK_SEARCHARRAY) != 0) {
                array = array_for(key, i);
                order_proc = &so->order_functions[i];
            } else if ((old.key->flags & SK_SEARCHARRAY) != 0) {
                array = array_for(old.key, old.input_index);
                order_proc = &so->order_functions[old.input_index];
            }
        }
        KeyComparison result = _bt_compare_scankey_args(scan, key, key, old.key, array, order_proc);
        if (result == KeyComparison::holds) {
            bool old_is_array = (old.key->flags & SK_SEARCHARRAY) != 0;
            bool new_is_array = (key->flags & SK_SEARCHARRAY) != 0;
            if (!(old_is_array && !new_is_array))
                old = {key, i};
        } else if (result == KeyComparison::fails) {
            if (slot == BTEqualStrategyNumber - 1) {
                so->quals_possible = false;
                break;
            }
            /* The old key is the more restrictive one: drop the new one. */
        } else {
            emit(old.key, old.input_index);
            old = {key, i};
            redundant_kept = true;
        }
    }

    so->key_count = out;
    if (so->quals_possible && have_arrays)
        _bt_preprocess_array_keys_final(scan, map);
    if (so->quals_possible && redundant_kept)
        _bt_unmark_redundant_keys(scan);
    if (map != nullptr)
        pfree(map);
}

/*
 * nbtcheckkeys.cpp
 *    The per-tuple scan machinery of B-tree scans: checking a tuple against the prepared
 *    keys, advancing = ANY and skip arrays in step with the scan, deciding between going on
 *    along the leaf level and a new descent, and marking dead entries for scans.
 *
 * Relies on the keys and arrays prepared by nbtpreprocesskeys.cpp and on the leaf reading of
 * nbtsearch.cpp, which owns the BTLeafReadState passed in.
 *
 * Invariants:
 * - Within one direction of travel arrays only move forward: element searches begin after
 *   the current element, and exhausted arrays are left on their last element.
 * - A key marked required for the scan direction that a tuple fails ends the scan in that
 *   direction unless the tuple still lies before the current array elements.
 * - Dead marks are hints: they are set under a share lock, never logged, and only while the
 *   page provably holds the entries the scan saw (pin held, or page LSN unchanged).
 */
#include "norvex.h"

#include "access/nbtree.h"
#include "storage/bufmgr.h"
#include "utils/datum.h"
#include "utils/memutils.h"
#include "utils/skipsupport.h"

static bool _bt_advance_arrays(IndexScanDescriptor scan, BTLeafReadState *read_state,
                               IndexTuple tuple, int attribute_count, TupleDesc desc,
                               int trigger, bool trigger_required);

static inline bool
skip_key_at_marker(const ScanKey key)
{
    return (key->flags & (SK_BT_MINVAL | SK_BT_MAXVAL | SK_BT_NEXT | SK_BT_PRIOR)) != 0;
}

/* The array of the key at key_index, or null. */
static BTArrayKey *
array_for_key(BTScanState *so, int key_index)
{
    for (int i = 0; i < so->array_count; i++)
        if (so->arrays[i].key_index == key_index)
            return &so->arrays[i];
    return nullptr;
}

/* ----------------------------------------------------------------
 * Element comparison and search
 * ----------------------------------------------------------------
 */

int32
_bt_compare_array_element(FunctionLookup *order_proc, Datum value, bool is_null,
                          Datum element, ScanKey key)
{
    if (is_null) {
        if ((key->flags & SK_ISNULL) != 0)
            return 0;
        return (key->flags & SK_BT_NULLS_FIRST) != 0 ? -1 : 1;
    }
    if ((key->flags & SK_ISNULL) != 0)
        return (key->flags & SK_BT_NULLS_FIRST) != 0 ? 1 : -1;
    int32 result =
        DatumGetInt32(FunctionCall2Coll(order_proc, key->collation, value, element));
    if ((key->flags & SK_BT_DESC) != 0)
        result = result < 0 ? 1 : (result > 0 ? -1 : 0);
    return result;
}

/* Compares with an element for an element search: the key's own null flag is ignored. */
static inline int32
compare_with_element(FunctionLookup *order_proc, Datum value, bool is_null, Datum element,
                     ScanKey key)
{
    if (is_null)
        return (key->flags & SK_BT_NULLS_FIRST) != 0 ? -1 : 1;
    int32 result =
        DatumGetInt32(FunctionCall2Coll(order_proc, key->collation, value, element));
    if ((key->flags & SK_BT_DESC) != 0)
        result = result < 0 ? 1 : (result > 0 ? -1 : 0);
    return result;
}

int
_bt_binsrch_array_skey(FunctionLookup *order_proc, bool current_triggered,
                       ScanDirection direction, Datum value, bool is_null, BTArrayKey *array,
                       ScanKey key, int32 *result)
{
    int low = 0;
    int high = array->element_count - 1;

    if (current_triggered) {
        if (ScanDirectionIsForward(direction)) {
            int next = array->current + 1;
            if (next > high) {
                *result = 1;
                return high;
            }
            int32 comparison = compare_with_element(order_proc, value, is_null,
                                                    array->elements[next], key);
            if (comparison <= 0) {
                *result = comparison;
                return next;
            }
            low = next + 1;
            if (low > high) {
                *result = 1;
                return high;
            }
        } else {
            int previous = array->current - 1;
            if (previous < 0) {
                *result = -1;
                return 0;
            }
            int32 comparison = compare_with_element(order_proc, value, is_null,
                                                    array->elements[previous], key);
            if (comparison >= 0) {
                *result = comparison;
                return previous;
            }
            high = previous - 1;
            if (high < 0) {
                *result = -1;
                return 0;
            }
        }
    }

    int32 comparison = 0;
    int last_compared = -1;
    while (low < high) {
        int mid = low + (high - low) / 2;
        comparison = compare_with_element(order_proc, value, is_null, array->elements[mid], key);
        last_compared = mid;
        if (comparison == 0) {
            *result = 0;
            return mid;
        }
        if (comparison > 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (last_compared != low)
        comparison = compare_with_element(order_proc, value, is_null, array->elements[low], key);
    *result = comparison;
    return low;
}

static bool
bound_holds(ScanKey bound, Datum value)
{
    return DatumGetBool(FunctionCall2Coll(&bound->function, bound->collation, value,
                                          bound->argument));
}

/* 0 when the value lies within the skip array's range, -1 below it, +1 above it. */
static int32
_bt_skiparray_range_check(bool current_triggered, ScanDirection direction, Datum value,
                          bool is_null, BTArrayKey *array, ScanKey key)
{
    if (array->has_null_element)
        return 0;
    if (is_null)
        return (key->flags & SK_BT_NULLS_FIRST) != 0 ? -1 : 1;
    if (ScanDirectionIsForward(direction)) {
        if (!current_triggered && array->lower_bound != nullptr &&
            !bound_holds(array->lower_bound, value))
            return -1;
        if (array->upper_bound != nullptr && !bound_holds(array->upper_bound, value))
            return 1;
    } else {
        if (!current_triggered && array->upper_bound != nullptr &&
            !bound_holds(array->upper_bound, value))
            return 1;
        if (array->lower_bound != nullptr && !bound_holds(array->lower_bound, value))
            return -1;
    }
    return 0;
}

/* ----------------------------------------------------------------
 * Setting and stepping arrays
 * ----------------------------------------------------------------
 */

static void
skip_clear_element(ScanKey key, BTArrayKey *array)
{
    if (!array->by_value && (key->flags & (SK_ISNULL | SK_BT_MINVAL | SK_BT_MAXVAL)) == 0 &&
        key->argument != (Datum) 0)
        pfree(DatumGetPointer(key->argument));
    key->argument = (Datum) 0;
    key->flags &= ~(SK_ISNULL | SK_SEARCHNULL | SK_BT_MINVAL | SK_BT_MAXVAL | SK_BT_NEXT |
                    SK_BT_PRIOR);
}

static void
skip_set_value(BTScanState *so, ScanKey key, BTArrayKey *array, Datum value, bool is_null)
{
    skip_clear_element(key, array);
    if (is_null) {
        key->flags |= SK_ISNULL | SK_SEARCHNULL;
        return;
    }
    MemoryContext old_context = MemoryContextSwitchTo(so->array_memory);
    key->argument = datumCopy(value, array->by_value, array->value_length);
    MemoryContextSwitchTo(old_context);
}

static void
_bt_array_set_first_or_last(ScanKey key, BTArrayKey *array, bool lowest)
{
    if (array->element_count != -1) {
        array->current = lowest ? 0 : array->element_count - 1;
        key->argument = array->elements[array->current];
        return;
    }
    skip_clear_element(key, array);
    bool nulls_first = (key->flags & SK_BT_NULLS_FIRST) != 0;
    if (array->has_null_element && lowest == nulls_first) {
        key->flags |= SK_ISNULL | SK_SEARCHNULL;
        return;
    }
    key->flags |= lowest ? SK_BT_MINVAL : SK_BT_MAXVAL;
}

/* Moves the array one element up (forward) or down; false when it has no more. */
static bool
_bt_array_step(BTScanState *so, ScanKey key, BTArrayKey *array, bool up)
{
    if (array->element_count != -1) {
        int next = array->current + (up ? 1 : -1);
        if (next < 0 || next >= array->element_count)
            return false;
        array->current = next;
        key->argument = array->elements[next];
        return true;
    }

    bool nulls_first = (key->flags & SK_BT_NULLS_FIRST) != 0;
    if ((key->flags & (up ? SK_BT_MAXVAL : SK_BT_MINVAL)) != 0)
        return false;
    if ((key->flags & SK_ISNULL) != 0 && nulls_first != up)
        return false; /* NULL is already the last element in this direction */

    if (array->skip_support == nullptr) {
        /*
         * Only "just after (before) the current element" can be named; from NULL that is the
         * first (last) non-null value, so the null flag stays with the marker.
         */
        key->flags &= ~(SK_BT_NEXT | SK_BT_PRIOR);
        key->flags |= up ? SK_BT_NEXT : SK_BT_PRIOR;
        return true;
    }

    SkipSupport support = array->skip_support;
    if ((key->flags & SK_ISNULL) != 0) {
        Datum start = up ? support->lowest_value : support->highest_value;
        skip_set_value(so, key, array, start, false);
        return true;
    }
    if ((key->flags & (SK_BT_MINVAL | SK_BT_MAXVAL)) != 0) {
        /* From the lowest marker the next value is the bound's or the type's lowest. */
        Datum start = up ? support->lowest_value : support->highest_value;
        skip_set_value(so, key, array, start, false);
        return true;
    }

    bool overflow = false;
    Datum next = up ? support->increment(nullptr, key->argument, &overflow)
                    : support->decrement(nullptr, key->argument, &overflow);
    if (overflow) {
        if (array->has_null_element && nulls_first != up) {
            skip_clear_element(key, array);
            key->flags |= SK_ISNULL | SK_SEARCHNULL;
            return true;
        }
        return false;
    }
    ScanKey limit = up ? array->upper_bound : array->lower_bound;
    if (limit != nullptr && !bound_holds(limit, next)) {
        if (!array->by_value)
            pfree(DatumGetPointer(next));
        return false;
    }
    skip_clear_element(key, array);
    key->argument = next;
    return true;
}

void
_bt_start_array_keys(IndexScanDescriptor scan, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    for (int i = 0; i < so->array_count; i++) {
        BTArrayKey *array = &so->arrays[i];
        _bt_array_set_first_or_last(&so->keys[array->key_index], array,
                                    ScanDirectionIsForward(direction));
    }
    so->behind = false;
    so->behind_opposite_check = false;
}

bool
_bt_start_prim_scan(IndexScanDescriptor scan, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    so->behind = false;
    so->behind_opposite_check = false;
    if (so->primscan_needed)
        return true;
    _bt_parallel_done(scan);
    return false;
}

/* Steps the arrays as a whole, last array fastest; false when all are exhausted. */
static bool
_bt_arrays_increment(IndexScanDescriptor scan, ScanDirection direction, bool *skip_changed)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    bool forward = ScanDirectionIsForward(direction);
    for (int i = so->array_count - 1; i >= 0; i--) {
        BTArrayKey *array = &so->arrays[i];
        ScanKey key = &so->keys[array->key_index];
        if (array->element_count == -1)
            *skip_changed = true;
        if (_bt_array_step(so, key, array, forward))
            return true;
        _bt_array_set_first_or_last(key, array, forward);
    }
    for (int i = 0; i < so->array_count; i++) {
        BTArrayKey *array = &so->arrays[i];
        _bt_array_set_first_or_last(&so->keys[array->key_index], array, !forward);
    }
    so->behind = false;
    so->behind_opposite_check = false;
    return false;
}

/* ----------------------------------------------------------------
 * Tuple checks
 * ----------------------------------------------------------------
 */

static bool
_bt_check_rowcompare(ScanKey header, IndexTuple tuple, int attribute_count, TupleDesc desc,
                     ScanDirection direction, bool force_non_required, bool *may_continue)
{
    ScanKey member = (ScanKey) DatumGetPointer(header->argument);
    bool forward = ScanDirectionIsForward(direction);
    int32 comparison = 0;

    for (;; member++) {
        if ((member->flags & SK_ISNULL) != 0) {
            if (!force_non_required && member != (ScanKey) DatumGetPointer(header->argument)) {
                ScanKey previous = member - 1;
                if ((previous->flags & (forward ? SK_BT_REQFWD : SK_BT_REQBKWD)) != 0)
                    *may_continue = false;
            }
            return false;
        }
        if (member->attno > attribute_count)
            return true;
        bool is_null;
        Datum value = index_getattr(tuple, member->attno, desc, &is_null);
        if (is_null) {
            if (!force_non_required) {
                bool first = member == (ScanKey) DatumGetPointer(header->argument);
                int32 either = SK_BT_REQFWD | SK_BT_REQBKWD;
                if ((member->flags & SK_BT_NULLS_FIRST) != 0) {
                    if (!forward && ((member->flags & SK_BT_REQBKWD) != 0 ||
                                     (first && (member->flags & either) != 0)))
                        *may_continue = false;
                } else if (forward && ((member->flags & SK_BT_REQFWD) != 0 ||
                                       (first && (member->flags & either) != 0))) {
                    *may_continue = false;
                }
            }
            return false;
        }
        comparison = DatumGetInt32(
            FunctionCall2Coll(&member->function, member->collation, value, member->argument));
        if ((member->flags & SK_BT_DESC) != 0)
            comparison = comparison < 0 ? 1 : (comparison > 0 ? -1 : 0);
        if (comparison != 0 || (member->flags & SK_ROW_END) != 0)
            break;
    }

    bool result;
    switch (member->strategy) {
    case BTLessStrategyNumber:
        result = comparison < 0;
        break;
    case BTLessEqualStrategyNumber:
        result = comparison <= 0;
        break;
    case BTGreaterEqualStrategyNumber:
        result = comparison >= 0;
        break;
    case BTGreaterStrategyNumber:
        result = comparison > 0;
        break;
    default:
        elog(ERROR, "unexpected strategy number %d", member->strategy);
        return false;
    }
    if (!result && !force_non_required &&
        (member->flags & (forward ? SK_BT_REQFWD : SK_BT_REQBKWD)) != 0)
        *may_continue = false;
    return result;
}

/*
 * Checks the tuple against the keys from *key_index on; leaves the deciding key's index
 * there. Clears *may_continue when a required key fails so that no later tuple can match.
 */
static bool
_bt_check_tuple_keys(IndexScanDescriptor scan, ScanDirection direction, IndexTuple tuple,
                     int attribute_count, bool advance_non_required, bool force_non_required,
                     bool *may_continue, int *key_index)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    TupleDesc desc = RelationGetDescr(scan->index_relation);
    bool forward = ScanDirectionIsForward(direction);
    *may_continue = true;

    for (int i = *key_index; i < so->key_count; i++) {
        ScanKey key = &so->keys[i];
        *key_index = i;
        bool required_here = false;
        bool required_opposite_only = false;
        if (!force_non_required) {
            int32 here = forward ? SK_BT_REQFWD : SK_BT_REQBKWD;
            int32 there = forward ? SK_BT_REQBKWD : SK_BT_REQFWD;
            required_here = (key->flags & here) != 0;
            required_opposite_only = !required_here && (key->flags & there) != 0;
        }
        (void) required_opposite_only;

        if (key->attno > attribute_count)
            continue; /* a truncated attribute of a high key */

        if ((key->flags & SK_BT_SKIP) != 0 && skip_key_at_marker(key)) {
            if (force_non_required)
                return _bt_advance_arrays(scan, nullptr, tuple, attribute_count, desc, i,
                                          false);
            *may_continue = false;
            return false;
        }

        if ((key->flags & SK_ROW_HEADER) != 0) {
            if (!_bt_check_rowcompare(key, tuple, attribute_count, desc, direction,
                                      force_non_required, may_continue))
                return false;
            continue;
        }

        bool is_null;
        Datum value = index_getattr(tuple, key->attno, desc, &is_null);

        if ((key->flags & SK_ISNULL) != 0) {
            bool wants_null = (key->flags & SK_SEARCHNULL) != 0;
            if (wants_null == is_null)
                continue;
            if (required_here) {
                *may_continue = false;
                return false;
            }
            if ((key->flags & SK_BT_SKIP) != 0 && force_non_required)
                return _bt_advance_arrays(scan, nullptr, tuple, attribute_count, desc, i,
                                          false);
            return false;
        }

        if (is_null) {
            if (force_non_required && (key->flags & SK_BT_SKIP) != 0)
                return _bt_advance_arrays(scan, nullptr, tuple, attribute_count, desc, i,
                                          false);
            int32 either = SK_BT_REQFWD | SK_BT_REQBKWD;
            if (!force_non_required && (key->flags & either) != 0) {
                if ((key->flags & SK_BT_NULLS_FIRST) != 0) {
                    if (!forward)
                        *may_continue = false;
                } else if (forward) {
                    *may_continue = false;
                }
            }
            return false;
        }

        if (!DatumGetBool(
                FunctionCall2Coll(&key->function, key->collation, value, key->argument))) {
            if (required_here) {
                *may_continue = false;
            } else if (advance_non_required && (key->flags & SK_SEARCHARRAY) != 0 &&
                       key->strategy == BTEqualStrategyNumber) {
                return _bt_advance_arrays(scan, nullptr, tuple, attribute_count, desc, i,
                                          false);
            }
            return false;
        }
    }
    *key_index = so->key_count;
    return true;
}

/*
 * Whether the tuple lies before the current array elements in the scan direction. Sets
 * *behind when a required key's column is truncated in the tuple.
 */
static bool
_bt_tuple_before_arrays(IndexScanDescriptor scan, ScanDirection direction, IndexTuple tuple,
                        TupleDesc desc, int attribute_count, bool read_page_tuple,
                        int first_key, bool *behind)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    bool forward = ScanDirectionIsForward(direction);
    *behind = false;

    for (int i = first_key; i < so->key_count; i++) {
        ScanKey key = &so->keys[i];
        if ((key->flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) == 0)
            return false;
        if (key->attno > attribute_count) {
            *behind = true;
            return false;
        }
        if (key->strategy != BTEqualStrategyNumber) {
            if (read_page_tuple)
                return false;
            continue;
        }
        bool is_null;
        Datum value = index_getattr(tuple, key->attno, desc, &is_null);
        int32 result;
        if ((key->flags & SK_BT_SKIP) != 0 &&
            (key->flags & (SK_BT_MINVAL | SK_BT_MAXVAL)) != 0) {
            BTArrayKey *array = array_for_key(so, i);
            if (array->has_null_element)
                return false;
            if (is_null) {
                result = (key->flags & SK_BT_NULLS_FIRST) != 0 ? -1 : 1;
            } else if (!forward) {
                if (array->upper_bound != nullptr && !bound_holds(array->upper_bound, value))
                    return true;
                return false;
            } else {
                if (array->lower_bound != nullptr && !bound_holds(array->lower_bound, value))
                    return true;
                return false;
            }
        } else {
            result = _bt_compare_array_element(&so->order_functions[i], value, is_null,
                                               key->argument, key);
            if (result == 0 && (key->flags & SK_BT_NEXT) != 0)
                result = -1;
            else if (result == 0 && (key->flags & SK_BT_PRIOR) != 0)
                result = 1;
        }
        if ((forward && result < 0) || (!forward && result > 0))
            return true;
        if (read_page_tuple || result != 0)
            return false;
    }
    return false;
}

/* Whether the boundary tuple passes the keys with the direction reversed. */
static bool
_bt_opposite_dir_check(IndexScanDescriptor scan, ScanDirection direction,
                       IndexTuple boundary_tuple)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    ScanDirection reversed =
        ScanDirectionIsForward(direction) ? BackwardScanDirection : ForwardScanDirection;
    bool may_continue;
    int key_index = 0;
    int attribute_count = BTreeTupleGetNAtts(boundary_tuple, scan->index_relation);
    _bt_check_tuple_keys(scan, reversed, boundary_tuple, attribute_count, false, false,
                         &may_continue, &key_index);
    if (!may_continue && key_index < so->key_count &&
        so->keys[key_index].strategy != BTEqualStrategyNumber)
        return false;
    return true;
}

bool
_bt_scanbehind_checkkeys(IndexScanDescriptor scan, ScanDirection direction,
                         IndexTuple boundary_tuple)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    bool behind;
    int attribute_count = BTreeTupleGetNAtts(boundary_tuple, index);
    if (_bt_tuple_before_arrays(scan, direction, boundary_tuple, RelationGetDescr(index),
                                attribute_count, false, 0, &behind))
        return false;
    if (behind)
        return false;
    if (!so->behind_opposite_check)
        return true;
    return _bt_opposite_dir_check(scan, direction, boundary_tuple);
}

/*
 * Moves the arrays to the tuple's values after the trigger key failed. Returns whether the
 * tuple matches the new elements; sets may_continue, skip_to, behind and primscan_needed to
 * say how the scan goes on.
 */
static bool
_bt_advance_arrays(IndexScanDescriptor scan, BTLeafReadState *read_state, IndexTuple tuple,
                   int attribute_count, TupleDesc desc, int trigger, bool trigger_required)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    ScanDirection direction = read_state != nullptr ? (ScanDirection) read_state->dir
                                                    : (ScanDirection) so->curr.dir;
    bool forward = ScanDirectionIsForward(direction);

    if (trigger_required) {
        read_state->before_count = 0;
        read_state->look_ahead_distance = 0;
    } else {
        ScanKey last = &so->keys[so->key_count - 1];
        if (trigger != so->key_count - 1 && (last->flags & SK_SEARCHARRAY) == 0) {
            bool may_continue;
            int key_index = so->key_count - 1;
            if (!_bt_check_tuple_keys(scan, direction, tuple, attribute_count, false, false,
                                      &may_continue, &key_index))
                return false;
        }
    }

    bool beyond_end = false;
    bool required_failed = false;
    bool all_satisfied = true;
    bool opposite_only_inequality = false;
    bool skip_changed = false;
    bool stop_walk = false;

    for (int i = 0; i < so->key_count && !stop_walk; i++) {
        ScanKey key = &so->keys[i];
        bool required = (key->flags & (forward ? SK_BT_REQFWD : SK_BT_REQBKWD)) != 0;
        bool is_array = (key->flags & SK_SEARCHARRAY) != 0;
        if (key->strategy != BTEqualStrategyNumber &&
            (key->flags & (forward ? SK_BT_REQBKWD : SK_BT_REQFWD)) != 0 && !required)
            opposite_only_inequality = true;
        if (i < trigger)
            continue;
        if (required && key->attno > attribute_count)
            so->behind = true;

        if (i == trigger && !is_array) {
            beyond_end = true;
            all_satisfied = false;
            continue;
        }
        if (key->strategy != BTEqualStrategyNumber || (!required && !is_array))
            continue;

        BTArrayKey *array = is_array ? array_for_key(so, i) : nullptr;
        if (beyond_end) {
            if (array != nullptr)
                _bt_array_set_first_or_last(key, array, !forward);
            continue;
        }
        if (required_failed || key->attno > attribute_count) {
            if (array != nullptr)
                _bt_array_set_first_or_last(key, array, forward);
            continue;
        }

        bool is_null;
        Datum value = index_getattr(tuple, key->attno, desc, &is_null);
        int32 result;
        int element = -1;
        bool current_triggered = trigger_required && i == trigger;
        if (array != nullptr && array->element_count != -1) {
            element = _bt_binsrch_array_skey(&so->order_functions[i], current_triggered,
                                             direction, value, is_null, array, key, &result);
        } else if (array != nullptr) {
            result = _bt_skiparray_range_check(current_triggered, direction, value, is_null,
                                               array, key);
        } else {
            result = _bt_compare_array_element(&so->order_functions[i], value, is_null,
                                               key->argument, key);
        }

        if (trigger_required && required && ((forward && result > 0) || (!forward && result < 0))) {
            /*
             * The tuple lies beyond this key's closest element: take that element now and
             * let the increment below step past it, carrying into earlier arrays.
             */
            beyond_end = true;
            all_satisfied = false;
        } else if (result != 0) {
            all_satisfied = false;
            if (!trigger_required || !required)
                stop_walk = true;
            else
                required_failed = true;
        }

        if (array != nullptr && array->element_count == -1) {
            if (result == 0)
                skip_set_value(so, key, array, value, is_null);
            else
                _bt_array_set_first_or_last(key, array, result < 0);
        } else if (array != nullptr) {
            array->current = element;
            key->argument = array->elements[element];
        }
    }

    if (beyond_end) {
        if (!_bt_arrays_increment(scan, direction, &skip_changed)) {
            if (read_state != nullptr)
                read_state->may_continue = false;
            so->primscan_needed = false;
            return false;
        }
    }
    if (trigger_required && skip_changed)
        read_state->skip_array_moves++;

    bool required_satisfied = !beyond_end && !required_failed;
    if ((trigger_required && required_satisfied) || (!trigger_required && all_satisfied)) {
        bool may_continue;
        int key_index = trigger + 1;
        bool matches = _bt_check_tuple_keys(scan, direction, tuple, attribute_count, false,
                                            !trigger_required, &may_continue, &key_index);
        if (!trigger_required)
            return matches && !so->behind;
        if (matches && !so->behind) {
            read_state->may_continue = true;
            return true;
        }
        if (!may_continue) {
            _bt_advance_arrays(scan, read_state, tuple, attribute_count, desc, key_index, true);
            return false;
        }
    }
    if (!trigger_required)
        return false;

    bool new_primscan = false;
    if (!required_satisfied) {
        if (read_state->boundary_tuple == tuple) {
            new_primscan = true;
        } else if (read_state->boundary_tuple != nullptr) {
            bool truncated;
            int boundary_atts = BTreeTupleGetNAtts(read_state->boundary_tuple,
                                                   scan->index_relation);
            if (_bt_tuple_before_arrays(scan, direction, read_state->boundary_tuple, desc,
                                        boundary_atts, false, 0, &truncated))
                new_primscan = true;
            if (truncated)
                so->behind = true;
        }
    }
    if (!new_primscan && !so->behind && opposite_only_inequality &&
        read_state->boundary_tuple != nullptr &&
        !_bt_opposite_dir_check(scan, direction, read_state->boundary_tuple))
        new_primscan = true;

    if (new_primscan) {
        if (!read_state->primscan_first_page || read_state->skip_array_moves > 3) {
            so->behind = true;
        } else {
            read_state->may_continue = false;
            so->primscan_needed = true;
            if (scan->parallel_scan != nullptr)
                _bt_parallel_primscan_schedule(scan, so->curr.page);
            return false;
        }
    }

    read_state->may_continue = true;
    so->primscan_needed = false;
    if (so->behind) {
        so->behind_opposite_check = opposite_only_inequality;
        if (forward)
            read_state->skip_to = (OffsetNumber) (read_state->last_data_offset + 1);
    }
    return false;
}

/* Probes further ahead while tuples keep lying before the arrays. */
static void
_bt_look_ahead(IndexScanDescriptor scan, BTLeafReadState *read_state, int attribute_count,
               TupleDesc desc)
{
    bool forward = ScanDirectionIsForward((ScanDirection) read_state->dir);
    if (read_state->offset < read_state->first_data_offset)
        return;
    if (forward ? read_state->offset + 5 >= read_state->last_data_offset
                : read_state->offset <= read_state->first_data_offset + 5)
        return;
    if (read_state->look_ahead_distance == 0)
        read_state->look_ahead_distance = 5;
    else if (read_state->look_ahead_distance < 204)
        read_state->look_ahead_distance *= 2;

    int target = forward ? Min(read_state->offset + read_state->look_ahead_distance,
                               (int) read_state->last_data_offset)
                         : Max(read_state->offset - read_state->look_ahead_distance,
                               (int) read_state->first_data_offset);
    IndexTuple ahead = (IndexTuple) PageGetItem(read_state->page,
                                                PageGetItemId(read_state->page,
                                                              (OffsetNumber) target));
    bool behind;
    if (_bt_tuple_before_arrays(scan, (ScanDirection) read_state->dir, ahead, desc,
                                attribute_count, true, 0, &behind)) {
        read_state->skip_to = (OffsetNumber) (forward ? target + 1 : target - 1);
    } else {
        read_state->before_count = 0;
        read_state->look_ahead_distance =
            (int16) Max(read_state->look_ahead_distance / 8, 1);
    }
}

bool
_bt_checkkeys(IndexScanDescriptor scan, BTLeafReadState *read_state, bool has_arrays,
              IndexTuple tuple, int attribute_count)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    TupleDesc desc = RelationGetDescr(scan->index_relation);
    ScanDirection direction = (ScanDirection) read_state->dir;
    int key_index = read_state->first_key_to_check;
    bool may_continue;

    bool matches = _bt_check_tuple_keys(scan, direction, tuple, attribute_count, has_arrays,
                                        read_state->treat_all_non_required, &may_continue,
                                        &key_index);
    read_state->may_continue = may_continue;
    if (!has_arrays || may_continue)
        return matches;

    bool behind;
    if (_bt_tuple_before_arrays(scan, direction, tuple, desc, attribute_count, true, key_index,
                                &behind)) {
        read_state->may_continue = true;
        if (++read_state->before_count >= 3)
            _bt_look_ahead(scan, read_state, attribute_count, desc);
        return false;
    }
    (void) so;
    return _bt_advance_arrays(scan, read_state, tuple, attribute_count, desc, key_index, true);
}

/* ----------------------------------------------------------------
 * Dead entries
 * ----------------------------------------------------------------
 */

void
_bt_killitems(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    int count = so->killed_count;
    so->killed_count = 0;
    if (count == 0 || !BTScanPosIsValid(so->curr))
        return;

    Buffer buffer;
    if (!so->unpin_after_read) {
        buffer = so->curr.buf;
        _bt_lockbuf(index, buffer, BT_READ);
    } else {
        buffer = _bt_getbuf(index, so->curr.page, BT_READ);
        /* A changed page may hold other entries under the same TIDs: mark nothing. */
        if (PageGetLSN(BufferGetPage(buffer)) != so->curr.page_lsn) {
            _bt_relbuf(index, buffer);
            return;
        }
    }

    Page page = BufferGetPage(buffer);
    BTPageSpecial *special = BTPageGetSpecial(page);
    OffsetNumber min_offset = P_FIRSTDATAKEY(special);
    OffsetNumber max_offset = PageGetMaxOffsetNumber(page);
    bool marked = false;

    for (int i = 0; i < count; i++) {
        int item_index = so->killed[i];
        BTScanPositionItem *item = &so->curr.items[item_index];
        OffsetNumber offset = item->index_offset;
        if (offset < min_offset)
            continue;
        for (; offset <= max_offset; offset++) {
            ItemId item_id = PageGetItemId(page, offset);
            IndexTuple tuple = (IndexTuple) PageGetItem(page, item_id);
            bool found;
            if (BTreeTupleIsPosting(tuple)) {
                int posting_count = BTreeTupleGetNPosting(tuple);
                found = true;
                int j = 0;
                for (; j < posting_count; j++) {
                    if (i + j >= count) {
                        found = false;
                        break;
                    }
                    BTScanPositionItem *next = &so->curr.items[so->killed[i + j]];
                    if (!ItemPointerEquals(&next->heap_tid, BTreeTupleGetPostingN(tuple, j))) {
                        found = false;
                        break;
                    }
                }
            } else {
                found = ItemPointerEquals(&tuple->tid, &item->heap_tid);
            }
            if (found && !ItemIdIsDead(item_id)) {
                ItemIdMarkDead(item_id);
                marked = true;
                break;
            }
        }
    }

    if (marked) {
        special->flags |= BTPAGE_HAS_GARBAGE;
        MarkBufferDirtyHint(buffer, true);
    }
    if (!so->unpin_after_read)
        _bt_unlockbuf(index, buffer);
    else
        _bt_relbuf(index, buffer);
}

/* ----------------------------------------------------------------
 * Start key
 * ----------------------------------------------------------------
 */

/* Whether the tuple's value satisfies the scalar key (IS [NOT] NULL included). */
static bool
tuple_satisfies_key(ScanKey key, IndexTuple tuple, TupleDesc desc)
{
    bool is_null;
    Datum value = index_getattr(tuple, key->attno, desc, &is_null);
    if ((key->flags & SK_ISNULL) != 0)
        return ((key->flags & SK_SEARCHNULL) != 0) == is_null;
    if (is_null)
        return false;
    return DatumGetBool(FunctionCall2Coll(&key->function, key->collation, value, key->argument));
}

void
_bt_set_startikey(IndexScanDescriptor scan, BTLeafReadState *read_state)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    TupleDesc desc = RelationGetDescr(index);
    Page page = read_state->page;
    IndexTuple first = (IndexTuple) PageGetItem(
        page, PageGetItemId(page, read_state->first_data_offset));
    IndexTuple last = (IndexTuple) PageGetItem(
        page, PageGetItemId(page, read_state->last_data_offset));
    int changing = _bt_keep_natts_fast(index, first, last);
    bool array_skipped = false;
    int start = 0;

    for (; start < so->key_count; start++) {
        ScanKey key = &so->keys[start];
        if ((key->flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) == 0 ||
            (key->flags & SK_ROW_HEADER) != 0)
            break;
        if (key->strategy != BTEqualStrategyNumber) {
            if (key->attno > changing || !tuple_satisfies_key(key, first, desc) ||
                !tuple_satisfies_key(key, last, desc))
                break;
            continue;
        }
        if ((key->flags & SK_SEARCHARRAY) == 0) {
            if (key->attno >= changing || !tuple_satisfies_key(key, first, desc))
                break;
            continue;
        }
        BTArrayKey *array = array_for_key(so, start);
        if (array->element_count != -1) {
            if (key->attno >= changing)
                break;
            bool is_null;
            Datum value = index_getattr(first, key->attno, desc, &is_null);
            if (is_null)
                break;
            int32 result;
            _bt_binsrch_array_skey(&so->order_functions[start], false, NoMovementScanDirection,
                                   value, false, array, key, &result);
            if (result != 0)
                break;
            array_skipped = true;
            continue;
        }
        if (array->has_null_element)
            continue;
        if (key->attno > changing)
            break;
        bool first_null;
        bool last_null;
        Datum first_value = index_getattr(first, key->attno, desc, &first_null);
        Datum last_value = index_getattr(last, key->attno, desc, &last_null);
        if (first_null || last_null ||
            _bt_skiparray_range_check(false, ForwardScanDirection, first_value, false, array,
                                      key) != 0 ||
            _bt_skiparray_range_check(false, ForwardScanDirection, last_value, false, array,
                                      key) != 0)
            break;
    }

    bool force = array_skipped || so->has_skip_array;
    if (force && read_state->boundary_tuple == nullptr) {
        read_state->first_key_to_check = 0;
        read_state->treat_all_non_required = false;
        return;
    }
    read_state->first_key_to_check = start;
    read_state->treat_all_non_required = force;
}

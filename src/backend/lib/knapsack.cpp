/*
 * knapsack.cpp
 *    0/1 knapsack by dynamic programming over the weights 0 to max_weight.
 *
 * Relies on bitmapsets and a temporary memory context. Invariant: after item i has been
 * considered, values[j] is the best total value of items 0 to i weighing at most j, and
 * sets[j] holds those items plus the extra member num_items, which only makes every set
 * wide enough from the start so that copies between sets never reallocate.
 */
#include "norvex.h"

#include "lib/knapsack.h"
#include "utils/memutils.h"

Bitmapset *
DiscreteKnapsack(int max_weight, int num_items, int *item_weights, double *item_values)
{
    MemoryContext caller_context = CurrentMemoryContext;
    MemoryContext local_context =
        AllocSetContextCreate(CurrentMemoryContext, "Knapsack", MEMCTX_SIZES_SMALL);
    MemoryContext old_context = MemoryContextSwitchTo(local_context);

    Assert(max_weight >= 0);
    Assert(num_items > 0 && item_weights != nullptr);

    double *values = palloc_array(double, max_weight + 1);
    Bitmapset **sets = palloc_array(Bitmapset *, max_weight + 1);

    for (int j = 0; j <= max_weight; j++) {
        values[j] = 0;
        sets[j] = bms_make_singleton(num_items);
    }

    for (int i = 0; i < num_items; i++) {
        int weight = item_weights[i];
        double value = item_values != nullptr ? item_values[i] : 1;

        /* Downwards, so that each item is taken at most once. */
        for (int j = max_weight; j >= weight; j--) {
            if (values[j] <= values[j - weight] + value) {
                if (weight > 0)
                    sets[j] = bms_replace_members(sets[j], sets[j - weight]);
                sets[j] = bms_add_member(sets[j], i);
                values[j] = values[j - weight] + value;
            }
        }
    }

    MemoryContextSwitchTo(caller_context);
    Bitmapset *result = bms_del_member(bms_copy(sets[max_weight]), num_items);

    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(local_context);
    return result;
}

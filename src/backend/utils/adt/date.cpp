/*
 * date.cpp
 *    The date, time and time-with-zone types.
 *
 * PLACEHOLDER until those types exist: TemporalSimplify keeps every precision coercion
 * (returns null), which is always correct and only forgoes an optimisation.
 */
#include "norvex.h"

#include "utils/date.h"

Node *
TemporalSimplify(int32 max_precis, Node *node)
{
    return nullptr;
}

/*
 * costsize.cpp
 *    The planner's cost model.
 *
 * PLACEHOLDER until the planner exists: only the clamping of row estimates, which the
 * table access methods' size estimates use.
 */
#include "norvex.h"

#include <math.h>

#include "optimizer/cost.h"

double
clamp_row_est(double rows)
{
    /* Not-a-number and absurdly large estimates become the maximum, not garbage. */
    if (rows > MAXIMUM_ROWCOUNT || isnan(rows))
        return MAXIMUM_ROWCOUNT;
    if (rows <= 1.0)
        return 1.0;
    return rint(rows);
}

/*
 * rangetypes.cpp
 *    Range types.
 *
 * PLACEHOLDER until the range subsystem exist: only range_out, which the polymorphic pseudo-types
 * delegate their output to, and which is not implemented yet.
 */
#include "norvex.h"

#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"

Datum
range_out(QZ_FUNCTION_ARGS)
{
    fmgr_builtin_not_implemented("range_out");
}

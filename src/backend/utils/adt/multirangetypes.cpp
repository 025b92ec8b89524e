/*
 * multirangetypes.cpp
 *    Multirange types.
 *
 * PLACEHOLDER until the range subsystem exist: only multirange_out, which the polymorphic pseudo-types
 * delegate their output to, and which is not implemented yet.
 */
#include "norvex.h"

#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"

Datum
multirange_out(QZ_FUNCTION_ARGS)
{
    fmgr_builtin_not_implemented("multirange_out");
}

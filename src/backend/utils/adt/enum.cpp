/*
 * enum.cpp
 *    Enum types.
 *
 * PLACEHOLDER until enum types exist: only enum_out, which the polymorphic pseudo-types
 * delegate their output to, and which is not implemented yet.
 * PLACEHOLDER for what the transaction manager calls: no enum label is added by a transaction
 * yet.
 */
#include "norvex.h"

#include "utils/enum.h"

#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"

Datum
enum_out(QZ_FUNCTION_ARGS)
{
    fmgr_builtin_not_implemented("enum_out");
}

void
AtEOXact_Enum(void)
{
}

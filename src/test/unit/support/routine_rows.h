/*
 * routine_rows.h
 *    The fixed parts of routine and operator catalog rows as name-lookup tests enter them:
 *    a function returning int4 with the given argument types, and an operator returning
 *    boolean (prefix when it has no left operand). Each test inserts them into its own
 *    catalogs. Include after norvex.h.
 */
#ifndef TEST_ROUTINE_ROWS_H
#define TEST_ROUTINE_ROWS_H

#include <vector>

#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

/*
 * A function row (palloc'd; *size receives its length, argument vector included), kind
 * PROKIND_FUNCTION unless changed by the caller.
 */
inline FormData_qz_proc *
routine_row(Oid oid, const char *name, Oid nsp, const std::vector<Oid> &args, Size *size)
{
    *size = sizeof(FormData_qz_proc) + args.size() * sizeof(Oid);
    FormData_qz_proc *row = (FormData_qz_proc *) palloc0(*size);
    row->oid = oid;
    namestrcpy(&row->proname, name);
    row->pronamespace = nsp;
    row->prokind = PROKIND_FUNCTION;
    row->pronargs = (int16) args.size();
    row->prorettype = 23; /* int4 */
    row->proargtypes.ndim = 1;
    row->proargtypes.elemtype = OIDOID;
    row->proargtypes.dim1 = (int) args.size();
    for (size_t i = 0; i < args.size(); i++)
        row->proargtypes.values[i] = args[i];
    SET_VARSIZE(&row->proargtypes, *size - offsetof(FormData_qz_proc, proargtypes));
    return row;
}

/* An operator row returning boolean; without a left operand it is a prefix operator. */
inline FormData_qz_operator
operator_row(Oid oid, const char *name, Oid nsp, Oid left, Oid right)
{
    FormData_qz_operator row = {};
    row.oid = oid;
    namestrcpy(&row.oprname, name);
    row.oprnamespace = nsp;
    row.oprkind = OidIsValid(left) ? 'b' : 'l';
    row.oprleft = left;
    row.oprright = right;
    row.oprresult = 16; /* bool */
    return row;
}

#endif /* TEST_ROUTINE_ROWS_H */

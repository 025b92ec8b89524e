/*
 * typecmds.cpp
 *    Type definition commands.
 *
 * PLACEHOLDER until the type definition commands exist: only the reservation of an array
 * type identifier, which relation creation needs; changing a type's owner refuses.
 */
#include "norvex.h"

#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/qz_type.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "utils/rel.h"

Oid binary_upgrade_next_array_qz_type_oid = InvalidOid;

Oid
AssignTypeArrayOid(void)
{
    if (IsBinaryUpgrade) {
        if (!OidIsValid(binary_upgrade_next_array_qz_type_oid))
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("qz_type array OID value not set when in binary upgrade mode"));
        Oid type_array_oid = binary_upgrade_next_array_qz_type_oid;
        binary_upgrade_next_array_qz_type_oid = InvalidOid;
        return type_array_oid;
    }

    Relation qz_type = table_open(TypeRelationId, AccessShareLock);
    Oid type_array_oid = GetNewOidWithIndex(qz_type, TypeOidIndexId, Anum_qz_type_oid);
    table_close(qz_type, AccessShareLock);
    return type_array_oid;
}

void
AlterTypeOwner_oid(Oid typeOid, Oid newOwnerId, bool hasDependEntry)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a type is not available yet"));
}

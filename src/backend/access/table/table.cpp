/*
 * table.cpp
 *    Opening and closing tables by identifier or by name.
 *
 * PLACEHOLDER until the access-method interface exists: no catalog holds a relation, so
 * every identifier is that of a relation that does not exist.
 */
#include "norvex.h"

#include "access/table.h"
#include "catalog/namespace.h"

Relation
table_open(Oid relation_id, LOCKMODE lock_mode)
{
    elog(ERROR, "could not open relation with OID %u", relation_id);
}

void
table_close(Relation relation, LOCKMODE lock_mode)
{
    elog(ERROR, "could not close relation %u: no relation can be open yet", relation->rd_id);
}

Relation
table_openrv(const RangeVar *relation, LOCKMODE lock_mode)
{
    Oid relation_id = RangeVarGetRelidExtended(relation, lock_mode, 0, nullptr, nullptr);

    return table_open(relation_id, NoLock);
}

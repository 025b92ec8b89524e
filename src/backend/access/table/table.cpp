/*
 * table.cpp
 *    Opening and closing tables.
 *
 * PLACEHOLDER until the access-method interface exists: there is no catalog, so no table
 * can be opened, and no caller can hold one to close.
 */
#include "norvex.h"

#include "access/table.h"

Relation
table_open(Oid relationId, LOCKMODE lockmode)
{
    elog(ERROR, "could not open relation with OID %u", relationId);
}

void
table_close(Relation relation, LOCKMODE lockmode)
{
    elog(ERROR, "no relation can be open yet");
}

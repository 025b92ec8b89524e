/*
 * relation.cpp
 *    Opening and closing relations.
 *
 * PLACEHOLDER until the access-method interface exists: no catalog holds a relation, so
 * every name is that of a relation that does not exist.
 */
#include "norvex.h"

#include "access/relation.h"
#include "nodes/expr_nodes.h"

Relation
relation_openrv(const RangeVar *relation, LOCKMODE lock_mode)
{
    if (relation->schemaname != nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                       relation->relname));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
            errmsg("relation \"%s\" does not exist", relation->relname));
}

void
relation_close(Relation relation, LOCKMODE lock_mode)
{
    elog(ERROR, "could not close relation %u: no relation can be open yet", relation->rd_id);
}

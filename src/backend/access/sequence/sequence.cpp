/*
 * sequence.cpp
 *    Opening and closing sequences.
 */
#include "norvex.h"

#include "access/sequence.h"

Relation
sequence_open(Oid relation_id, LOCKMODE lock_mode)
{
    Relation relation = relation_open(relation_id, lock_mode);
    char relkind = relation->class_row->relkind;

    if (relkind != RELKIND_SEQUENCE)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("cannot open relation \"%s\"", RelationGetRelationName(relation)),
                errdetail_relkind_not_supported(relkind));
    return relation;
}

void
sequence_close(Relation relation, LOCKMODE lock_mode)
{
    relation_close(relation, lock_mode);
}

/*
 * table.cpp
 *    Opening and closing tables: relation opening, then a refusal of the relation kinds that
 *    hold no rows of their own (indexes, partitioned indexes, composite types). Views and
 *    foreign tables open: whether they have storage is not checked here.
 */
#include "norvex.h"

#include "access/table.h"

/* Raises when the relation is of a kind a table routine must not open. */
static void
validate_relation_kind(Relation relation)
{
    char relkind = relation->class_row->relkind;

    if (relkind == RELKIND_INDEX || relkind == RELKIND_PARTITIONED_INDEX ||
        relkind == RELKIND_COMPOSITE_TYPE)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("cannot open relation \"%s\"", RelationGetRelationName(relation)),
                errdetail_relkind_not_supported(relkind));
}

Relation
table_open(Oid relation_id, LOCKMODE lock_mode)
{
    Relation relation = relation_open(relation_id, lock_mode);

    validate_relation_kind(relation);
    return relation;
}

Relation
try_table_open(Oid relation_id, LOCKMODE lock_mode)
{
    Relation relation = try_relation_open(relation_id, lock_mode);

    if (relation != nullptr)
        validate_relation_kind(relation);
    return relation;
}

Relation
table_openrv(const RangeVar *relation, LOCKMODE lock_mode)
{
    Relation opened = relation_openrv(relation, lock_mode);

    validate_relation_kind(opened);
    return opened;
}

Relation
table_openrv_extended(const RangeVar *relation, LOCKMODE lock_mode, bool missing_ok)
{
    Relation opened = relation_openrv_extended(relation, lock_mode, missing_ok);

    if (opened != nullptr)
        validate_relation_kind(opened);
    return opened;
}

void
table_close(Relation relation, LOCKMODE lock_mode)
{
    relation_close(relation, lock_mode);
}

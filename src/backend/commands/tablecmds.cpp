/*
 * tablecmds.cpp
 *    Table definition commands.
 *
 * PLACEHOLDER until this area is built: no temporary table with an ON COMMIT action exists yet;
 * changing a relation's owner refuses.
 */
#include "norvex.h"

#include "commands/tablecmds.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/indexing.h"
#include "catalog/qz_class.h"
#include "commands/trigger.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/syscache.h"

void
PreCommit_on_commit_actions(void)
{
}

void
remove_on_commit_action(Oid relid)
{
}

void
AtEOXact_on_commit_actions(bool isCommit)
{
}

void
AtEOSubXact_on_commit_actions(bool isCommit, uint32 mySubid, uint32 parentSubid)
{
}

void
ATExecChangeOwner(Oid relationOid, Oid newOwnerId, bool recursing, LOCKMODE lockmode)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a relation is not available yet"));
}

void
SetRelationHasSubclass(Oid relationId, bool relhassubclass)
{
    Relation relationRelation = table_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relationId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    Form_qz_class classtuple = (Form_qz_class) GETSTRUCT(tuple);
    if (classtuple->relhassubclass != relhassubclass) {
        classtuple->relhassubclass = relhassubclass;
        CatalogTupleUpdate(relationRelation, &tuple->self, tuple);
    } else {
        /* Unchanged, but the caller's change of the tree must still reach every cache. */
        CacheInvalidateRelcacheByTuple(tuple);
    }
    heap_freetuple(tuple);
    table_close(relationRelation, RowExclusiveLock);
}

void
CheckTableNotInUse(Relation rel, const char *stmt)
{
    /* The caller's own reference, and the cache's for a relation it holds for good. */
    int expected_refcnt = rel->is_nailed ? 2 : 1;
    if (rel->ref_count != expected_refcnt)
        ereport(ERROR, errcode(ERRCODE_OBJECT_IN_USE),
                errmsg("cannot %s \"%s\" because it is being used by active queries in this "
                       "session",
                       stmt, RelationGetRelationName(rel)));

    char relkind = rel->class_row->relkind;
    if (relkind != RELKIND_INDEX && relkind != RELKIND_PARTITIONED_INDEX &&
        AfterTriggerPendingOnRel(RelationGetRelid(rel)))
        ereport(ERROR, errcode(ERRCODE_OBJECT_IN_USE),
                errmsg("cannot %s \"%s\" because it has pending trigger events", stmt,
                       RelationGetRelationName(rel)));
}

/*
 * trigger.cpp
 *    Triggers.
 *
 * PLACEHOLDER until triggers exist: the assign hook of session_replication_role, which
 * changes nothing else.
 * PLACEHOLDER for what the transaction manager calls: no trigger event is ever queued, so
 * there is nothing to fire or forget at transaction or subtransaction end.
 * PLACEHOLDER for the relation cache's trigger loader: no trigger row is ever written yet,
 * so a relation has no trigger set to load or free.
 * PLACEHOLDER for CreateTrigger: no trigger can be stored yet, so every request (such as
 * the recheck trigger of a deferrable unique constraint) is refused.
 */
#include "norvex.h"

#include "commands/trigger.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"

#include "utils/rel.h"

#include "utils/guc_hooks.h"

#define TriggerRelationId ((Oid) 2620)
#define TriggerRelidNameIndexId ((Oid) 2701)
#define Anum_qz_trigger_tgrelid 2
#define Anum_qz_trigger_tgname 4

/* The leading columns of a trigger's row. */
typedef struct TriggerNameColumns
{
    Oid oid;
    Oid tgrelid;
    Oid tgparentid;
    NameData tgname;
} TriggerNameColumns;

void
assign_session_replication_role(int newval, void *extra)
{
}

void
AfterTriggerBeginXact(void)
{
}

void
AfterTriggerFireDeferred(void)
{
}

void
AfterTriggerEndXact(bool isCommit)
{
}

bool
AfterTriggerPendingOnRel(Oid relid)
{
    return false;
}

void
AfterTriggerBeginSubXact(void)
{
}

void
AfterTriggerEndSubXact(bool isCommit)
{
}

/* ---- The relation cache's trigger loader ---- */

void
RelationBuildTriggers(Relation relation)
{
    relation->trigger_set = nullptr;
}

void
FreeTriggerDesc(TriggerDesc *trigdesc)
{
    /* RelationBuildTriggers never builds a set, so there is none to free. */
    Assert(trigdesc == nullptr);
}

ObjectAddress
CreateTrigger(CreateTrigStmt *stmt, const char *queryString, Oid relOid, Oid refRelOid,
              Oid constraintOid, Oid indexOid, Oid funcoid, Oid parentTriggerOid,
              Node *whenClause, bool isInternal, bool in_partition)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("triggers are not supported yet"));
    return InvalidObjectAddress;
}

Oid
get_trigger_oid(Oid relid, const char *trigname, bool missing_ok)
{
    Relation catalog = table_open(TriggerRelationId, AccessShareLock);
    NameData name;
    namestrcpy(&name, trigname);
    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], Anum_qz_trigger_tgrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relid));
    ScanKeyInit(&keys[1], Anum_qz_trigger_tgname, BTEqualStrategyNumber, F_NAMEEQ,
                PointerGetDatum(&name));
    SystableScanDesc scan =
        systable_beginscan(catalog, TriggerRelidNameIndexId, true, nullptr, 2, keys);
    HeapTuple tuple = systable_getnext(scan);
    Oid result = tuple != nullptr ? ((TriggerNameColumns *) GETSTRUCT(tuple))->oid : InvalidOid;
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);

    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("trigger \"%s\" for table \"%s\" does not exist", trigname,
                       get_rel_name(relid)));
    return result;
}

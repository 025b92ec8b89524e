/*
 * queryenvironment.cpp
 *    The query environment of ephemeral named relations.
 *
 * Relies on: pointer lists (the environment's relations, in registration order) and, for
 * relations that borrow a row type, opening the relation without a lock.
 * Invariants: lookups return the first relation of a name; the environment does not own
 * the relations registered in it.
 */
#include "norvex.h"

#include "access/table.h"
#include "utils/queryenvironment.h"

QueryEnv *
create_queryEnv(void)
{
    return (QueryEnv *) palloc0(sizeof(QueryEnv));
}

void
register_ENR(QueryEnv *env, ENR *enr)
{
    Assert(enr != nullptr && enr->metadata.name != nullptr);
    env->relations = lappend(env->relations, enr);
}

void
unregister_ENR(QueryEnv *env, const char *name)
{
    ENR *match = get_ENR(env, name);

    if (match != nullptr)
        env->relations = list_delete_ptr(env->relations, match);
}

ENR *
get_ENR(QueryEnv *env, const char *name)
{
    if (env == nullptr)
        return nullptr;
    for (int i = 0; i < list_length(env->relations); i++) {
        ENR *enr = (ENR *) list_nth(env->relations, i);
        if (strcmp(enr->metadata.name, name) == 0)
            return enr;
    }
    return nullptr;
}

ENRMetadata *
get_visible_ENR_metadata(QueryEnv *env, const char *name)
{
    ENR *enr = get_ENR(env, name);

    return enr != nullptr ? &enr->metadata : nullptr;
}

TupleDesc
ENRMetadataGetTupDesc(ENRMetadata *metadata)
{
    if (metadata->tuple_desc != nullptr)
        return metadata->tuple_desc;

    Assert(OidIsValid(metadata->relation_id));
    Relation relation = table_open(metadata->relation_id, NoLock);
    TupleDesc descriptor = RelationGetDescr(relation);
    table_close(relation, NoLock);
    return descriptor;
}

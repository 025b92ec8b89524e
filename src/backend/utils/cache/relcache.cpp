/*
 * relcache.cpp
 *    The relation cache.
 *
 * PLACEHOLDER until the catalog caches exist: there is no catalog to describe, so each
 * start-up phase has nothing to load. An entry made by its caller opens its storage handle
 * on first use.
 */
#include "norvex.h"

#include "storage/smgr.h"
#include "utils/rel.h"
#include "utils/relcache.h"

void
RelationCacheInitialize(void)
{
}

void
RelationCacheInitializePhase2(void)
{
}

void
RelationCacheInitializePhase3(void)
{
}

SMgrRelation
RelationGetSmgr(Relation relation)
{
    if (relation->rd_smgr == nullptr) {
        relation->rd_smgr = smgropen(relation->rd_locator, relation->rd_backend);
        smgrpin(relation->rd_smgr);
    }
    return relation->rd_smgr;
}

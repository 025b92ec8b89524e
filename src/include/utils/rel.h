/*
 * utils/rel.h
 *    Relation-cache entries.
 *
 * PLACEHOLDER until the relation cache exists: only the fields other subsystems read so far,
 * and the storage-manager handle of a relation, opened and pinned on first use.
 */
#ifndef UTILS_REL_H
#define UTILS_REL_H

#include "access/tupdesc.h"
#include "storage/relfilelocator.h"

struct SMgrRelationData;

typedef struct RelationData
{
    Oid rd_id;         /* the relation's identifier */
    TupleDesc rd_att;  /* its row descriptor */
    struct FormData_qz_class *class_row; /* the fixed-width part of its catalog row */
    struct RewriteRuleSet *rule_set;     /* its rewrite rules, or null */
    RelFileLocator rd_locator;           /* its storage */
    ProcNumber rd_backend;               /* owner of a temporary relation, else none */
    bool rd_islocaltemp;                 /* a temporary relation of this session */
    struct SMgrRelationData *rd_smgr;    /* storage handle, or null until first use */
} RelationData;

typedef RelationData *Relation;

#define RelationGetDescr(relation) ((relation)->rd_att)

/* The relation's storage-manager handle, opened and pinned on first use. */
struct SMgrRelationData *RelationGetSmgr(Relation relation);

#endif /* UTILS_REL_H */

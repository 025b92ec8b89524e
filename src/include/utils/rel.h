/*
 * utils/rel.h
 *    Relation-cache entries.
 *
 * PLACEHOLDER until the relation cache exists: only the fields other subsystems read so far.
 */
#ifndef UTILS_REL_H
#define UTILS_REL_H

#include "access/tupdesc.h"

typedef struct RelationData
{
    Oid rd_id;         /* the relation's identifier */
    TupleDesc rd_att;  /* its row descriptor */
    struct FormData_qz_class *class_row; /* the fixed-width part of its catalog row */
    struct RewriteRuleSet *rule_set;     /* its rewrite rules, or null */
} RelationData;

typedef RelationData *Relation;

#define RelationGetDescr(relation) ((relation)->rd_att)

#endif /* UTILS_REL_H */

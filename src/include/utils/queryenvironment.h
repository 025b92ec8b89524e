/*
 * utils/queryenvironment.h
 *    The query environment: ephemeral named relations (such as the transition tables of a
 *    trigger) that parse analysis and execution can see by name beside the catalog.
 */
#ifndef UTILS_QUERYENVIRONMENT_H
#define UTILS_QUERYENVIRONMENT_H

#include "access/tupdesc.h"
#include "nodes/qz_list.h"
#include "utils/tuplestore.h"

typedef enum ENRKind
{
    ENR_NAMED_TUPLESTORE = 0, /* rows held in a tuple store */
} ENRKind;

/* What parse analysis and execution know about an ephemeral named relation. */
typedef struct ENRMetadata
{
    char *name;           /* compared exactly */
    Oid relation_id;      /* relation whose row type it borrows, or InvalidOid */
    TupleDesc tuple_desc; /* its own descriptor; null when borrowed */
    ENRKind kind;
    double tuple_count;   /* estimated rows, -1 when unknown */
} ENRMetadata;

typedef struct ENR
{
    ENRMetadata metadata;
    Tuplestorestate *data; /* the rows */
} ENR;

/* The environment: its relations in registration order; none is a null list. */
typedef struct QueryEnv
{
    List *relations;
} QueryEnv;

QueryEnv *create_queryEnv(void);
void register_ENR(QueryEnv *env, ENR *enr);
/* Removes the first relation named name; nothing when there is none or env is null. */
void unregister_ENR(QueryEnv *env, const char *name);
/* The first relation named name, or null (also for a null env). */
ENR *get_ENR(QueryEnv *env, const char *name);
ENRMetadata *get_visible_ENR_metadata(QueryEnv *env, const char *name);
/* The metadata's own descriptor, or that of the relation whose row type it borrows. */
TupleDesc ENRMetadataGetTupDesc(ENRMetadata *metadata);

#endif /* UTILS_QUERYENVIRONMENT_H */

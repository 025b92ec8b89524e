/*
 * catalog/qz_aggregate.h
 *    Aggregates: the extra facts of a routine of kind 'a' (its kind of aggregate, the number
 *    of direct arguments of an ordered-set aggregate, its support functions and states).
 */
#ifndef CATALOG_QZ_AGGREGATE_H
#define CATALOG_QZ_AGGREGATE_H

#define AggregateRelationId ((Oid) 2600)
#define AggregateFnoidIndexId ((Oid) 2650)

/* The fixed-width columns; the two initial values follow as nullable text. */
typedef struct FormData_qz_aggregate
{
    Oid aggfnoid;
    char aggkind;
    int16 aggnumdirectargs; /* direct arguments of an ordered-set aggregate */
    Oid aggtransfn;
    Oid aggfinalfn;
    Oid aggcombinefn;
    Oid aggserialfn;
    Oid aggdeserialfn;
    Oid aggmtransfn;
    Oid aggminvtransfn;
    Oid aggmfinalfn;
    bool aggfinalextra;
    bool aggmfinalextra;
    char aggfinalmodify;
    char aggmfinalmodify;
    Oid aggsortop;
    Oid aggtranstype;
    int32 aggtransspace;
    Oid aggmtranstype;
    int32 aggmtransspace;
} FormData_qz_aggregate;

typedef FormData_qz_aggregate *Form_qz_aggregate;

#define Natts_qz_aggregate 22
#define Anum_qz_aggregate_aggfnoid 1
#define Anum_qz_aggregate_aggkind 2
#define Anum_qz_aggregate_aggnumdirectargs 3
#define Anum_qz_aggregate_agginitval 21
#define Anum_qz_aggregate_aggminitval 22

/* aggkind */
#define AGGKIND_NORMAL 'n'
#define AGGKIND_ORDERED_SET 'o'
#define AGGKIND_HYPOTHETICAL 'h'

#define AGGKIND_IS_ORDERED_SET(kind) ((kind) != AGGKIND_NORMAL)

#endif /* CATALOG_QZ_AGGREGATE_H */

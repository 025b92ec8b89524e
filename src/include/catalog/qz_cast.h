/*
 * catalog/qz_cast.h
 *    Casts: how a value of one type becomes a value of another.
 *
 * PLACEHOLDER until the system catalog exists: the row layout the caches read.
 */
#ifndef CATALOG_QZ_CAST_H
#define CATALOG_QZ_CAST_H

#define CastRelationId ((Oid) 2605)

typedef struct FormData_qz_cast
{
    Oid oid;
    Oid castsource;
    Oid casttarget;
    Oid castfunc;     /* the cast function, or 0 */
    char castcontext;
    char castmethod;
} FormData_qz_cast;

typedef FormData_qz_cast *Form_qz_cast;

#endif /* CATALOG_QZ_CAST_H */

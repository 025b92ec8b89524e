/*
 * catalog/qz_cast.h
 *    Casts: how a value of one type becomes a value of another; at most one cast per
 *    (source, target).
 */
#ifndef CATALOG_QZ_CAST_H
#define CATALOG_QZ_CAST_H

#include "catalog/dependency.h"
#include "catalog/objectaddress.h"

#define CastRelationId ((Oid) 2605)
#define CastOidIndexId ((Oid) 2660)
#define CastSourceTargetIndexId ((Oid) 2661)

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

#define Natts_qz_cast 6
#define Anum_qz_cast_oid 1
#define Anum_qz_cast_castsource 2
#define Anum_qz_cast_casttarget 3
#define Anum_qz_cast_castfunc 4
#define Anum_qz_cast_castcontext 5
#define Anum_qz_cast_castmethod 6

/* Where a cast applies (castcontext). */
#define COERCION_CODE_EXPLICIT 'e'
#define COERCION_CODE_ASSIGNMENT 'a'
#define COERCION_CODE_IMPLICIT 'i'

/* How a cast is done (castmethod). */
#define COERCION_METHOD_FUNCTION 'f'
#define COERCION_METHOD_BINARY 'b'
#define COERCION_METHOD_INOUT 'i'

/*
 * Stores the cast. incastid and outcastid are the casts the function needs for its input
 * and its result, or 0; every dependency is of the kind given.
 */
ObjectAddress CastCreate(Oid sourcetypeid, Oid targettypeid, Oid funcid, Oid incastid,
                         Oid outcastid, char castcontext, char castmethod,
                         DependencyKind behavior);

#endif /* CATALOG_QZ_CAST_H */

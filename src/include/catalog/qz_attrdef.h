/*
 * catalog/qz_attrdef.h
 *    Column defaults: one row per column with a default or generation expression, kept in
 *    step with the column's atthasdef flag.
 */
#ifndef CATALOG_QZ_ATTRDEF_H
#define CATALOG_QZ_ATTRDEF_H

#include "access/attnum.h"
#include "catalog/objectaddress.h"
#include "nodes/nodes.h"
#include "utils/relcache.h"

#define AttrDefaultRelationId ((Oid) 2604)
#define AttrDefaultIndexId ((Oid) 2656)    /* (adrelid, adnum) */
#define AttrDefaultOidIndexId ((Oid) 2657) /* oid */

#define Natts_qz_attrdef 4
#define Anum_qz_attrdef_oid 1
#define Anum_qz_attrdef_adrelid 2
#define Anum_qz_attrdef_adnum 3
#define Anum_qz_attrdef_adbin 4

/* The fixed-width part of a default's row; adbin follows. */
typedef struct FormData_qz_attrdef
{
    Oid oid;
    Oid adrelid;
    int16 adnum;
} FormData_qz_attrdef;

typedef FormData_qz_attrdef *Form_qz_attrdef;

enum DropBehaviorKind : int32;

/* Stores expr as the default of the column and returns the new default's identifier. */
Oid StoreAttrDefault(Relation rel, AttrNumber attnum, Node *expr, bool is_internal);
/* Drops the column's default through object deletion; complain: a missing one is an error. */
void RemoveAttrDefault(Oid relid, AttrNumber attnum, DropBehaviorKind behavior, bool complain,
                       bool internal);
/* The deletion routine of a default's row: clears the column's atthasdef. */
void RemoveAttrDefaultById(Oid attrdefId);
/* The identifier of the column's default, or 0. */
Oid GetAttrDefaultOid(Oid relid, AttrNumber attnum);
/* The column a default belongs to, or the invalid address when there is no such default. */
ObjectAddress GetAttrDefaultColumnAddress(Oid attrdefoid);

#endif /* CATALOG_QZ_ATTRDEF_H */

/*
 * catalog/qz_attrdef.h
 *    Column defaults: one row per column that has a default or generation expression.
 *
 * PLACEHOLDER until column default rows exist: see qz_attrdef.cpp.
 */
#ifndef CATALOG_QZ_ATTRDEF_H
#define CATALOG_QZ_ATTRDEF_H

#include "access/attnum.h"

struct RelationData;
struct Node;

/* Stores the cooked default of the column; returns the new row's identifier. */
Oid StoreAttrDefault(struct RelationData *rel, AttrNumber attnum, struct Node *expr,
                     bool is_internal);

#endif /* CATALOG_QZ_ATTRDEF_H */

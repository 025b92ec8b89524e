/*
 * qz_attrdef.cpp
 *    Column default rows.
 *
 * PLACEHOLDER until column default rows exist: storing a default is refused, so that no
 * caller believes a default was kept.
 */
#include "norvex.h"

#include "catalog/qz_attrdef.h"

Oid
StoreAttrDefault(struct RelationData *, AttrNumber, struct Node *, bool)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("column defaults cannot be stored yet"));
}

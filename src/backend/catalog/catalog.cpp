/*
 * catalog.cpp
 *    Which relations are system catalogs.
 *
 * Every relation created at bootstrap (the catalogs, their indexes and their out-of-line
 * tables) has an identifier below FirstUnpinnedObjectId, and no relation created later
 * does, so the identifier alone decides.
 */
#include "norvex.h"

#include "catalog/catalog.h"

bool
IsCatalogRelationOid(Oid relation_id)
{
    return relation_id < FirstUnpinnedObjectId;
}

/*
 * objectaddress.cpp
 *    Object addresses and the kinds of object that statements name.
 *
 * PLACEHOLDER until the system catalog subsystem exists: only get_relkind_objtype, the
 * object kind of a relation kind for privilege messages.
 * PLACEHOLDER until object descriptions exist: getObjectDescription names an object by its
 * catalog and identifier only.
 */
#include "norvex.h"

#include "catalog/objectaddress.h"
#include "catalog/qz_class.h"

const ObjectAddress InvalidObjectAddress = {InvalidOid, InvalidOid, 0};

ObjectType
get_relkind_objtype(char relkind)
{
    switch (relkind) {
        case RELKIND_RELATION:
        case RELKIND_PARTITIONED_TABLE:
            return OBJTYPE_TABLE;
        case RELKIND_INDEX:
        case RELKIND_PARTITIONED_INDEX:
            return OBJTYPE_INDEX;
        case RELKIND_SEQUENCE:
            return OBJTYPE_SEQUENCE;
        case RELKIND_VIEW:
            return OBJTYPE_VIEW;
        case RELKIND_MATVIEW:
            return OBJTYPE_MATERIALIZED_VIEW;
        case RELKIND_FOREIGN_TABLE:
            return OBJTYPE_FOREIGN_TABLE;
        case RELKIND_TOASTVALUE:
            return OBJTYPE_TABLE;
        default:
            /* A composite type's relation, and nothing else, is named as a type. */
            return OBJTYPE_TYPE;
    }
}

char *
getObjectDescription(const ObjectAddress *object, bool missing_ok)
{
    if (object->object_sub_id != 0)
        return psprintf("column %d of object %u of catalog %u", object->object_sub_id,
                        object->object_id, object->class_id);
    return psprintf("object %u of catalog %u", object->object_id, object->class_id);
}

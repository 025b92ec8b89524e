/*
 * dependency.cpp
 *    Removal of objects with what depends on them.
 *
 * PLACEHOLDER until dependency records and object deletion exist: no dependency row is
 * recorded yet, so no object has dependents; a deletion that skips the original object
 * therefore removes nothing, and dropping the object itself is not supported yet.
 */
#include "norvex.h"

#include "catalog/dependency.h"

void
performDeletion(const ObjectAddress *object, DropBehaviorKind behavior, int flags)
{
    if ((flags & PERFORM_DELETION_SKIP_ORIGINAL) != 0)
        return;
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("dropping object %u of catalog %u is not supported yet", object->object_id,
                   object->class_id));
}

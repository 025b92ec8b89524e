/*
 * dependency.cpp
 *    Dependency records between catalog objects.
 *
 * PLACEHOLDER until dependency records exist: the address set keeps its entries so that
 * callers can build and free it, but nothing is recorded or deleted (every call reports
 * zero rows), and no expression is walked.
 */
#include "norvex.h"

#include "catalog/dependency.h"

struct ObjectAddressList
{
    ObjectAddress *refs;
    int numrefs;
    int maxrefs;
};

ObjectAddressList *
new_object_addresses(void)
{
    ObjectAddressList *addrs = (ObjectAddressList *) palloc(sizeof(ObjectAddressList));
    addrs->numrefs = 0;
    addrs->maxrefs = 32;
    addrs->refs = (ObjectAddress *) palloc(addrs->maxrefs * sizeof(ObjectAddress));
    return addrs;
}

void
add_exact_object_address(const ObjectAddress *object, ObjectAddressList *addrs)
{
    if (addrs->numrefs >= addrs->maxrefs) {
        addrs->maxrefs *= 2;
        addrs->refs = (ObjectAddress *) repalloc(addrs->refs,
                                                 addrs->maxrefs * sizeof(ObjectAddress));
    }
    addrs->refs[addrs->numrefs++] = *object;
}

bool
object_address_present(const ObjectAddress *object, const ObjectAddressList *addrs)
{
    for (int i = addrs->numrefs - 1; i >= 0; i--) {
        const ObjectAddress *thisobj = &addrs->refs[i];
        if (object->class_id == thisobj->class_id && object->object_id == thisobj->object_id &&
            (object->object_sub_id == thisobj->object_sub_id || thisobj->object_sub_id == 0))
            return true;
    }
    return false;
}

void
record_object_address_dependencies(const ObjectAddress *, ObjectAddressList *, DependencyType)
{
}

void
free_object_addresses(ObjectAddressList *addrs)
{
    pfree(addrs->refs);
    pfree(addrs);
}

void
recordDependencyOn(const ObjectAddress *, const ObjectAddress *, DependencyType)
{
}

void
recordMultipleDependencies(const ObjectAddress *, const ObjectAddress *, int, DependencyType)
{
}

void
recordDependencyOnCurrentExtension(const ObjectAddress *, bool)
{
}

void
recordDependencyOnExpr(const ObjectAddress *, Node *, List *, DependencyType)
{
}

void
recordDependencyOnSingleRelExpr(const ObjectAddress *, Node *, Oid, DependencyType,
                                DependencyType, bool)
{
}

long
deleteDependencyRecordsFor(Oid, Oid, bool)
{
    return 0;
}

long
deleteDependencyRecordsForClass(Oid, Oid, Oid, char)
{
    return 0;
}

void
recordDependencyOnOwner(Oid, Oid, Oid)
{
}

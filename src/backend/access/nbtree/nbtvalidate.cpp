/*
 * nbtvalidate.cpp
 *    Checking a B-tree operator class and the members added to a B-tree operator family.
 *
 * PLACEHOLDER for operator-class validation: until it is built every operator class passes
 * and added members keep the dependencies they were given.
 */
#include "norvex.h"

#include "access/nbtree.h"

bool
btvalidate(Oid opclass_id)
{
    return true;
}

void
btadjustmembers(Oid opfamily_id, Oid opclass_id, struct List *operators, struct List *functions)
{
}

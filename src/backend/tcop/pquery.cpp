/*
 * pquery.cpp
 *    Running the statements of a portal.
 *
 * PLACEHOLDER until connection handling runs portals: no statement can be planned yet, so
 * no portal has a target list that names the origin of its columns.
 */
#include "norvex.h"

#include "tcop/pquery.h"

List *
FetchPortalTargetList(Portal portal)
{
    return NIL;
}

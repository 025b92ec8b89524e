/*
 * objectaccess.cpp
 *    The object-access hook.
 *
 * PLACEHOLDER until modules can install the hook: none is ever installed, so there is
 * nobody to tell.
 */
#include "norvex.h"

#include "catalog/objectaccess.h"

void
RunObjectPostAlterHookStr(Oid classId, const char *objectName, int subId, Oid auxiliaryId,
                          bool is_internal)
{
}

void
RunObjectPostCreateHook(Oid classId, Oid objectId, int subId, bool is_internal)
{
}

void
RunObjectPostAlterHook(Oid classId, Oid objectId, int subId, Oid auxiliaryId, bool is_internal)
{
}

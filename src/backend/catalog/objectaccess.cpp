/*
 * objectaccess.cpp
 *    The object-access hook.
 *
 * PLACEHOLDER until modules can install the hook: none is installed by the server, so there
 * is nobody to tell of altered settings; the schema-search event is delivered to a hook that
 * is installed.
 */
#include "norvex.h"

#include "catalog/objectaccess.h"

void
RunObjectPostAlterHookStr(Oid classId, const char *objectName, int subId, Oid auxiliaryId,
                          bool is_internal)
{
}

ObjectAccessHookFn object_access_hook = nullptr;

bool
RunNamespaceSearchHook(Oid objectId, bool ereport_on_violation)
{
    NamespaceSearchAccessArgs args;

    args.error_on_violation = ereport_on_violation;
    args.allowed = true;
    (*object_access_hook)(ACCESS_NAMESPACE_SEARCH, 2615, objectId, 0, &args);
    return args.allowed;
}

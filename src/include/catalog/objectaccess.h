/*
 * catalog/objectaccess.h
 *    The object-access hook: modules are told about the creation, alteration and removal of
 *    database objects.
 *
 * PLACEHOLDER until the system catalog exists: the notification of an altered object named
 * by text (settings), which the settings machinery sends, the hook variable and the
 * schema-search event.
 */
#ifndef CATALOG_OBJECTACCESS_H
#define CATALOG_OBJECTACCESS_H

/* The catalog of privileges on settings. */
#define ParameterAclRelationId ((Oid) 6243)

typedef enum ObjectAccessKind
{
    ACCESS_POST_CREATE = 0,
    ACCESS_DROP = 1,
    ACCESS_POST_ALTER = 2,
    ACCESS_NAMESPACE_SEARCH = 3,
    ACCESS_FUNCTION_EXECUTE = 4,
    ACCESS_TRUNCATE = 5,
} ObjectAccessKind;

/* The record of ACCESS_NAMESPACE_SEARCH: the hook clears allowed to deny the search. */
typedef struct NamespaceSearchAccessArgs
{
    bool error_on_violation;
    bool allowed;
} NamespaceSearchAccessArgs;

typedef void (*ObjectAccessHookFn)(ObjectAccessKind access, Oid classId, Oid objectId, int subId,
                                   void *arg);

/* Null unless a module installs one; every call site tests it first. */
extern QZ_EXPORT ObjectAccessHookFn object_access_hook;

/* Asks the hook whether the schema may be searched; true when allowed. */
bool RunNamespaceSearchHook(Oid objectId, bool ereport_on_violation);

/* Calls the installed object-access hook for an alteration of an object named by text. */
void RunObjectPostAlterHookStr(Oid classId, const char *objectName, int subId,
                               Oid auxiliaryId, bool is_internal);

#endif /* CATALOG_OBJECTACCESS_H */

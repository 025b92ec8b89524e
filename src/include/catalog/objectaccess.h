/*
 * catalog/objectaccess.h
 *    The object-access hook: modules are told about the creation, alteration and removal of
 *    database objects.
 *
 * PLACEHOLDER until the system catalog exists: the notifications of a new object, of an
 * altered object and of an altered object named by text (settings).
 */
#ifndef CATALOG_OBJECTACCESS_H
#define CATALOG_OBJECTACCESS_H

/* The catalog of privileges on settings. */
#define ParameterAclRelationId ((Oid) 6243)

/* Calls the installed object-access hook for a new object. */
void RunObjectPostCreateHook(Oid classId, Oid objectId, int subId, bool is_internal);
/* Calls the installed object-access hook for an altered object. */
void RunObjectPostAlterHook(Oid classId, Oid objectId, int subId, Oid auxiliaryId,
                            bool is_internal);

#define InvokeObjectPostCreateHookArg(classId, objectId, subId, is_internal) \
    RunObjectPostCreateHook(classId, objectId, subId, is_internal)
#define InvokeObjectPostCreateHook(classId, objectId, subId) \
    InvokeObjectPostCreateHookArg(classId, objectId, subId, false)
#define InvokeObjectPostAlterHookArg(classId, objectId, subId, auxiliaryId, is_internal) \
    RunObjectPostAlterHook(classId, objectId, subId, auxiliaryId, is_internal)

/* Calls the installed object-access hook for an alteration of an object named by text. */
void RunObjectPostAlterHookStr(Oid classId, const char *objectName, int subId,
                               Oid auxiliaryId, bool is_internal);

#endif /* CATALOG_OBJECTACCESS_H */

/*
 * catalog/objectaccess.h
 *    The object-access hook: modules are told about the creation, alteration and removal of
 *    database objects.
 *
 * PLACEHOLDER until the system catalog exists: the notification of an altered object named
 * by text (settings), which the settings machinery sends.
 */
#ifndef CATALOG_OBJECTACCESS_H
#define CATALOG_OBJECTACCESS_H

/* The catalog of privileges on settings. */
#define ParameterAclRelationId ((Oid) 6243)

/* Calls the installed object-access hook for an alteration of an object named by text. */
void RunObjectPostAlterHookStr(Oid classId, const char *objectName, int subId,
                               Oid auxiliaryId, bool is_internal);

#endif /* CATALOG_OBJECTACCESS_H */

/*
 * catalog/objectaccess.h
 *    Object access hooks: loadable modules observe, and may veto, the creation, alteration
 *    and removal of database objects, schema searches, function execution and truncation.
 *
 * Both hooks are null unless a module installs one. The run functions call the hook without
 * testing it: every call site tests the hook it is about to use first, so that an unset hook
 * costs one comparison.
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

/* ACCESS_POST_CREATE: whether the system created the object as part of another command. */
typedef struct PostCreateAccessArgs
{
    bool internal_op;
} PostCreateAccessArgs;

/* ACCESS_DROP: the deletion flags of the drop. */
typedef struct DropAccessArgs
{
    int32 drop_flags;
} DropAccessArgs;

/* ACCESS_POST_ALTER: a second object involved in the change (0: none). */
typedef struct PostAlterAccessArgs
{
    Oid aux_object_id;
    bool internal_op;
} PostAlterAccessArgs;

/* ACCESS_NAMESPACE_SEARCH: the hook clears allowed to deny the search. */
typedef struct NamespaceSearchAccessArgs
{
    bool error_on_violation; /* the hook should raise the error itself */
    bool allowed;            /* true on entry */
} NamespaceSearchAccessArgs;

/* The argument record points to the caller's stack and is valid only during the call. */
typedef void (*ObjectAccessHookFn)(ObjectAccessKind access, Oid class_id, Oid object_id,
                                   int sub_id, void *arg);
typedef void (*ObjectAccessHookStrFn)(ObjectAccessKind access, Oid class_id,
                                      const char *object_name, int sub_id, void *arg);

extern QZ_EXPORT ObjectAccessHookFn object_access_hook;
extern QZ_EXPORT ObjectAccessHookStrFn object_access_hook_str;

void RunObjectPostCreateHook(Oid class_id, Oid object_id, int sub_id, bool is_internal);
void RunObjectDropHook(Oid class_id, Oid object_id, int sub_id, int drop_flags);
void RunObjectTruncateHook(Oid object_id);
void RunObjectPostAlterHook(Oid class_id, Oid object_id, int sub_id, Oid auxiliary_id,
                            bool is_internal);
/* Returns whether the hook allows the search. */
bool RunNamespaceSearchHook(Oid object_id, bool error_on_violation);
void RunFunctionExecuteHook(Oid object_id);

/* The same for objects identified by name, such as settings. */
void RunObjectPostCreateHookStr(Oid class_id, const char *object_name, int sub_id,
                                bool is_internal);
void RunObjectDropHookStr(Oid class_id, const char *object_name, int sub_id, int drop_flags);
void RunObjectTruncateHookStr(const char *object_name);
void RunObjectPostAlterHookStr(Oid class_id, const char *object_name, int sub_id,
                               Oid auxiliary_id, bool is_internal);
bool RunNamespaceSearchHookStr(const char *object_name, bool error_on_violation);
void RunFunctionExecuteHookStr(const char *object_name);

/* The call sites: nothing happens unless a module installed the hook. */
#define InvokeObjectPostCreateHookArg(class_id, object_id, sub_id, is_internal)   \
    do {                                                                          \
        if (object_access_hook != nullptr)                                        \
            RunObjectPostCreateHook(class_id, object_id, sub_id, is_internal);    \
    } while (0)
#define InvokeObjectPostCreateHook(class_id, object_id, sub_id) \
    InvokeObjectPostCreateHookArg(class_id, object_id, sub_id, false)
#define InvokeObjectPostAlterHookArg(class_id, object_id, sub_id, auxiliary_id, is_internal) \
    do {                                                                                     \
        if (object_access_hook != nullptr)                                                   \
            RunObjectPostAlterHook(class_id, object_id, sub_id, auxiliary_id, is_internal);  \
    } while (0)
#define InvokeObjectPostAlterHook(class_id, object_id, sub_id) \
    InvokeObjectPostAlterHookArg(class_id, object_id, sub_id, InvalidOid, false)

#endif /* CATALOG_OBJECTACCESS_H */

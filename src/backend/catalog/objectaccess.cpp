/*
 * objectaccess.cpp
 *    The run functions of the object access hooks: each fills the argument record of its
 *    event on the stack, calls the hook once and returns.
 *
 * The caller has tested that the hook is set (see catalog/objectaccess.h). Whatever the hook
 * raises reaches the caller as an ordinary error; nothing here keeps state to undo.
 */
#include "norvex.h"

#include "catalog/objectaccess.h"
#include "catalog/qz_class.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_proc.h"

ObjectAccessHookFn object_access_hook = nullptr;
ObjectAccessHookStrFn object_access_hook_str = nullptr;

void
RunObjectPostCreateHook(Oid class_id, Oid object_id, int sub_id, bool is_internal)
{
    Assert(object_access_hook != nullptr);
    PostCreateAccessArgs args = {is_internal};
    (*object_access_hook)(ACCESS_POST_CREATE, class_id, object_id, sub_id, &args);
}

void
RunObjectDropHook(Oid class_id, Oid object_id, int sub_id, int drop_flags)
{
    Assert(object_access_hook != nullptr);
    DropAccessArgs args = {drop_flags};
    (*object_access_hook)(ACCESS_DROP, class_id, object_id, sub_id, &args);
}

void
RunObjectTruncateHook(Oid object_id)
{
    Assert(object_access_hook != nullptr);
    (*object_access_hook)(ACCESS_TRUNCATE, RelationRelationId, object_id, 0, nullptr);
}

void
RunObjectPostAlterHook(Oid class_id, Oid object_id, int sub_id, Oid auxiliary_id,
                       bool is_internal)
{
    Assert(object_access_hook != nullptr);
    PostAlterAccessArgs args = {auxiliary_id, is_internal};
    (*object_access_hook)(ACCESS_POST_ALTER, class_id, object_id, sub_id, &args);
}

bool
RunNamespaceSearchHook(Oid object_id, bool error_on_violation)
{
    Assert(object_access_hook != nullptr);
    NamespaceSearchAccessArgs args = {error_on_violation, true};
    (*object_access_hook)(ACCESS_NAMESPACE_SEARCH, NamespaceRelationId, object_id, 0, &args);
    return args.allowed;
}

void
RunFunctionExecuteHook(Oid object_id)
{
    Assert(object_access_hook != nullptr);
    (*object_access_hook)(ACCESS_FUNCTION_EXECUTE, ProcedureRelationId, object_id, 0, nullptr);
}

void
RunObjectPostCreateHookStr(Oid class_id, const char *object_name, int sub_id, bool is_internal)
{
    Assert(object_access_hook_str != nullptr);
    PostCreateAccessArgs args = {is_internal};
    (*object_access_hook_str)(ACCESS_POST_CREATE, class_id, object_name, sub_id, &args);
}

void
RunObjectDropHookStr(Oid class_id, const char *object_name, int sub_id, int drop_flags)
{
    Assert(object_access_hook_str != nullptr);
    DropAccessArgs args = {drop_flags};
    (*object_access_hook_str)(ACCESS_DROP, class_id, object_name, sub_id, &args);
}

void
RunObjectTruncateHookStr(const char *object_name)
{
    Assert(object_access_hook_str != nullptr);
    (*object_access_hook_str)(ACCESS_TRUNCATE, RelationRelationId, object_name, 0, nullptr);
}

void
RunObjectPostAlterHookStr(Oid class_id, const char *object_name, int sub_id, Oid auxiliary_id,
                          bool is_internal)
{
    Assert(object_access_hook_str != nullptr);
    PostAlterAccessArgs args = {auxiliary_id, is_internal};
    (*object_access_hook_str)(ACCESS_POST_ALTER, class_id, object_name, sub_id, &args);
}

bool
RunNamespaceSearchHookStr(const char *object_name, bool error_on_violation)
{
    Assert(object_access_hook_str != nullptr);
    NamespaceSearchAccessArgs args = {error_on_violation, true};
    (*object_access_hook_str)(ACCESS_NAMESPACE_SEARCH, NamespaceRelationId, object_name, 0,
                              &args);
    return args.allowed;
}

void
RunFunctionExecuteHookStr(const char *object_name)
{
    Assert(object_access_hook_str != nullptr);
    (*object_access_hook_str)(ACCESS_FUNCTION_EXECUTE, ProcedureRelationId, object_name, 0,
                              nullptr);
}

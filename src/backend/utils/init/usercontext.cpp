/*
 * usercontext.cpp
 *    Running code as another role: maintenance commands run index expressions and the like
 *    as the owner of the table, who need not trust the caller and whom the caller need not
 *    trust.
 *
 * Invariant: code of a role that could not become the caller by SET ROLE runs as a
 * security-restricted operation in a setting nesting level of its own, so it can neither
 * change the session's state nor leave settings behind that would run with the caller's
 * rights later.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/usercontext.h"

void
SwitchToUntrustedUser(Oid userid, UserContext *context)
{
    GetUserIdAndSecContext(&context->save_userid, &context->save_sec_context);

    if (!member_can_set_role(context->save_userid, userid))
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("role \"%s\" cannot SET ROLE to \"%s\"",
                       GetUserNameFromId(context->save_userid, false),
                       GetUserNameFromId(userid, false)));

    /*
     * A role that could become the caller anyway gains nothing from the caller's session:
     * no restriction is needed.
     */
    if (member_can_set_role(userid, context->save_userid)) {
        SetUserIdAndSecContext(userid, context->save_sec_context);
        context->save_nestlevel = -1;
    } else {
        SetUserIdAndSecContext(userid,
                               context->save_sec_context | SECURITY_RESTRICTED_OPERATION);
        context->save_nestlevel = NewGUCNestLevel();
    }
}

void
RestoreUserContext(UserContext *context)
{
    if (context->save_nestlevel != -1)
        AtEOXact_GUC(false, context->save_nestlevel);
    SetUserIdAndSecContext(context->save_userid, context->save_sec_context);
}

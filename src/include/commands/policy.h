/*
 * commands/policy.h
 *    Row-security policy commands.
 */
#ifndef COMMANDS_POLICY_H
#define COMMANDS_POLICY_H

/*
 * Removes the role from the policy's target roles; false when it is the only target, so
 * that the policy itself must go.
 */
bool RemoveRoleFromObjectPolicy(Oid roleid, Oid classid, Oid policy_id);

#endif /* COMMANDS_POLICY_H */

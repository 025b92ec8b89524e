/*
 * commands/policy.h
 *    Row-security policies: loading a table's policies into its relation-cache entry, and
 *    the policy commands.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef COMMANDS_POLICY_H
#define COMMANDS_POLICY_H

struct List;
struct RelationData;

/* A table's row-security policies; everything it holds lives in its own context. */
typedef struct RowSecurityDesc
{
    MemoryContext context;
    struct List *policies;
} RowSecurityDesc;

/* Loads the table's row-security policies into its entry's policy_set. */
void RelationBuildRowSecurity(struct RelationData *relation);

/*
 * Removes the role from the policy's target roles; false when it is the only target, so
 * that the policy itself must go.
 */
bool RemoveRoleFromObjectPolicy(Oid roleid, Oid classid, Oid policy_id);

/* The policy's identifier; 0 for a missing policy with missing_ok, else an ERROR. */
Oid get_relation_policy_oid(Oid relid, const char *policy_name, bool missing_ok);

#endif /* COMMANDS_POLICY_H */

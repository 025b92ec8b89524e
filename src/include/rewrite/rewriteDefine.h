/*
 * rewrite/rewriteDefine.h
 *    Rule definition and maintenance.
 *
 * PLACEHOLDER until rules can be defined (see its source file): only what the relation cache
 * needs of this area.
 */
#ifndef REWRITE_REWRITEDEFINE_H
#define REWRITE_REWRITEDEFINE_H

struct Node;

/*
 * Sets the role whose privileges are checked for every relation that a rule's query tree or
 * expression reads or writes, sub-selects and WITH queries included; 0 means the user who
 * runs the query. The tree is changed in place.
 */
void setRuleCheckAsUser(struct Node *node, Oid userid);

/* The rule's identifier; 0 for a missing rule with missing_ok, else an ERROR. */
Oid get_rewrite_oid(Oid relid, const char *rulename, bool missing_ok);

#endif /* REWRITE_REWRITEDEFINE_H */

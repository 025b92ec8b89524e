/*
 * rewrite/rewrite_rules.h
 *    A relation's rewrite rules as the relation cache keeps them and the rewriter reads
 *    them.
 */
#ifndef REWRITE_REWRITE_RULES_H
#define REWRITE_REWRITE_RULES_H

struct List;
struct Node;

/* Events a rule fires on (the command codes). */
#define RULE_EVENT_SELECT 1
#define RULE_EVENT_UPDATE 2
#define RULE_EVENT_INSERT 3
#define RULE_EVENT_DELETE 4

/* Firing modes of a rule, by session_replication_role. */
#define RULE_FIRES_ON_ORIGIN 'O'
#define RULE_FIRES_ALWAYS 'A'
#define RULE_FIRES_ON_REPLICA 'R'
#define RULE_DISABLED 'D'

/* In a rule's condition and actions, entry 1 stands for the old row and entry 2 the new. */
#define PRS2_OLD_VARNO 1
#define PRS2_NEW_VARNO 2

typedef struct RewriteRule
{
    Oid rule_id;
    int32 event;                /* a RULE_EVENT_* command code */
    struct Node *qualification; /* the rule's condition, or null */
    struct List *actions;       /* the queries it runs instead or also */
    char enabled;               /* the firing mode's one-character code */
    bool is_instead;            /* INSTEAD rather than ALSO */
} RewriteRule;

/* Firing modes of a rule, by session_replication_role. */
#define RULE_FIRES_ON_ORIGIN 'O'
#define RULE_FIRES_ALWAYS 'A'
#define RULE_FIRES_ON_REPLICA 'R'
#define RULE_DISABLED 'D'

/* In a rule's condition and actions, entry 1 stands for the old row and entry 2 the new. */
#define PRS2_OLD_VARNO 1
#define PRS2_NEW_VARNO 2

typedef struct RewriteRuleSet
{
    int32 count;
    RewriteRule **rules;
} RewriteRuleSet;

#endif /* REWRITE_REWRITE_RULES_H */

/*
 * parser/gram_records.h
 *    Records the grammar carries between its rules while a clause is being assembled; they
 *    never reach a finished tree.
 */
#ifndef PARSER_GRAM_RECORDS_H
#define PARSER_GRAM_RECORDS_H

#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"

/* ALL, DISTINCT or nothing, after UNION, INTERSECT, EXCEPT and GROUP BY. */
typedef enum SetQuantifier
{
    SET_QUANTIFIER_DEFAULT = 0,
    SET_QUANTIFIER_ALL,
    SET_QUANTIFIER_DISTINCT,
} SetQuantifier;

/* LIMIT, OFFSET and FETCH, with where each was written (-1 when absent). */
typedef struct SelectLimit
{
    Node *limitOffset;
    Node *limitCount;
    LimitOptionKind limitOption;
    int offsetLoc;
    int countLoc;
    int optionLoc; /* of WITH TIES */
} SelectLimit;

/* GROUP BY [DISTINCT] items. */
typedef struct GroupClause
{
    bool distinct;
    List *list;
} GroupClause;

/* One referential action of a foreign key: its letter and, for SET NULL and SET DEFAULT
 * in ON DELETE, the columns it applies to. */
typedef struct KeyAction
{
    char action;
    List *cols;
} KeyAction;

/* The ON UPDATE and ON DELETE actions of a foreign key. */
typedef struct KeyActions
{
    KeyAction *updateAction;
    KeyAction *deleteAction;
} KeyActions;

/* The target of GRANT and REVOKE before it becomes a statement's fields. */
typedef struct PrivilegeTarget
{
    GrantTargetKind targtype;
    ObjectKind objtype;
    List *objs;
} PrivilegeTarget;


#endif /* PARSER_GRAM_RECORDS_H */

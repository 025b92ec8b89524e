/*
 * parser/parse_node.h
 *    The state of parse analysis of one statement level, the error positions of analysis,
 *    literal constants turned into typed constants, and container subscripting.
 *
 * A ParseState lives from make_parsestate to free_parsestate around the analysis of one
 * statement level; a child level inherits the statement text, the reference hooks with their
 * state and the query environment of its parent. The lists it collects belong to the Query
 * being built and outlive it; the opened target relation belongs to the state, which closes
 * it (keeping its lock) when it is freed.
 */
#ifndef PARSER_PARSE_NODE_H
#define PARSER_PARSE_NODE_H

#include "nodes/expr_nodes.h"
#include "nodes/nodes.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "utils/elog.h"

struct ParseState;
struct NSItem;
struct QueryEnv;
typedef struct RelationData *Relation;

/*
 * The kind of clause an expression is analysed in: it decides which constructs are allowed
 * and names the clause in messages. The numbers are fixed; modules compare against them.
 */
typedef enum ParseExprKind
{
    EXPR_KIND_NONE = 0,              /* not in an expression */
    EXPR_KIND_OTHER,                 /* a context a module defines and checks itself */
    EXPR_KIND_JOIN_ON,               /* JOIN ... ON */
    EXPR_KIND_JOIN_USING,            /* JOIN ... USING */
    EXPR_KIND_FROM_SUBSELECT,        /* sub-SELECT in FROM */
    EXPR_KIND_FROM_FUNCTION,         /* function in FROM */
    EXPR_KIND_WHERE,                 /* WHERE */
    EXPR_KIND_HAVING,                /* HAVING */
    EXPR_KIND_FILTER,                /* aggregate FILTER */
    EXPR_KIND_WINDOW_PARTITION,      /* window PARTITION BY */
    EXPR_KIND_WINDOW_ORDER,          /* window ORDER BY */
    EXPR_KIND_WINDOW_FRAME_RANGE,    /* window frame RANGE */
    EXPR_KIND_WINDOW_FRAME_ROWS,     /* window frame ROWS */
    EXPR_KIND_WINDOW_FRAME_GROUPS,   /* window frame GROUPS */
    EXPR_KIND_SELECT_TARGET,         /* SELECT list item */
    EXPR_KIND_INSERT_TARGET,         /* INSERT list item */
    EXPR_KIND_UPDATE_SOURCE,         /* UPDATE SET source value */
    EXPR_KIND_UPDATE_TARGET,         /* UPDATE SET target */
    EXPR_KIND_MERGE_WHEN,            /* MERGE WHEN condition */
    EXPR_KIND_GROUP_BY,              /* GROUP BY */
    EXPR_KIND_ORDER_BY,              /* ORDER BY */
    EXPR_KIND_DISTINCT_ON,           /* DISTINCT ON */
    EXPR_KIND_LIMIT,                 /* LIMIT */
    EXPR_KIND_OFFSET,                /* OFFSET */
    EXPR_KIND_RETURNING,             /* RETURNING of INSERT, UPDATE or DELETE */
    EXPR_KIND_MERGE_RETURNING,       /* RETURNING of MERGE */
    EXPR_KIND_VALUES,                /* VALUES with several rows */
    EXPR_KIND_VALUES_SINGLE,         /* single-row VALUES of INSERT */
    EXPR_KIND_CHECK_CONSTRAINT,      /* table CHECK constraint */
    EXPR_KIND_DOMAIN_CHECK,          /* domain CHECK constraint */
    EXPR_KIND_COLUMN_DEFAULT,        /* column DEFAULT */
    EXPR_KIND_FUNCTION_DEFAULT,      /* function parameter DEFAULT */
    EXPR_KIND_INDEX_EXPRESSION,      /* index expression */
    EXPR_KIND_INDEX_PREDICATE,       /* index predicate */
    EXPR_KIND_STATS_EXPRESSION,      /* statistics expression */
    EXPR_KIND_ALTER_COL_TRANSFORM,   /* ALTER COLUMN TYPE ... USING */
    EXPR_KIND_EXECUTE_PARAMETER,     /* EXECUTE parameter */
    EXPR_KIND_TRIGGER_WHEN,          /* trigger WHEN condition */
    EXPR_KIND_POLICY,                /* row-security policy USING or WITH CHECK */
    EXPR_KIND_PARTITION_BOUND,       /* partition bound value */
    EXPR_KIND_PARTITION_EXPRESSION,  /* PARTITION BY key expression */
    EXPR_KIND_CALL_ARGUMENT,         /* CALL argument */
    EXPR_KIND_COPY_WHERE,            /* COPY FROM ... WHERE */
    EXPR_KIND_GENERATED_COLUMN,      /* generated column expression */
    EXPR_KIND_CYCLE_MARK,            /* CYCLE mark value */
} ParseExprKind;

/*
 * The reference hooks through which procedural languages, SQL functions and the parameter
 * regimes resolve names and parameters. Each returns a node, or null to leave the reference
 * to ordinary analysis (or, for the post hook, to keep what ordinary analysis found).
 */
typedef Node *(*PreParseColumnRefHook)(struct ParseState *pstate, ColumnRef *cref);
typedef Node *(*PostParseColumnRefHook)(struct ParseState *pstate, ColumnRef *cref, Node *var);
typedef Node *(*ParseParamRefHook)(struct ParseState *pstate, ParamRef *pref);
/* May retype the parameter instead of letting coercion wrap it. */
typedef Node *(*CoerceParamHook)(struct ParseState *pstate, Param *param, Oid targetTypeId,
                                 int32 targetTypeMod, int location);

typedef struct ParseState
{
    struct ParseState *parentState; /* the enclosing level, or null at top level */
    const char *sourceText;         /* the statement text, for error positions; may be null */
    List *rangeTable;               /* RangeTblEntry list of this level */
    List *permInfos;                /* RTEPermissionInfo list */
    List *joinExprs;                /* per range-table index, the JoinExpr of a join entry */
    List *nullingRels;              /* per range-table index, the outer joins nulling it */
    List *joinList;                 /* top-level FROM items (RangeTblRef, JoinExpr) */
    List *namespace_;               /* NSItems visible now ("namespace" is a C++ keyword) */
    bool lateralActive;             /* a LATERAL item is being analysed */
    List *cteNamespace;             /* common table expressions visible at this level */
    List *futureCtes;               /* those of this WITH not yet visible (for messages) */
    CommonTableExpr *parentCte;     /* the WITH item whose query this level analyses */
    Relation targetRelation;        /* opened target of INSERT/UPDATE/DELETE/MERGE */
    struct NSItem *targetNsItem;    /* namespace item of the target */
    struct NSItem *groupingNsItem;  /* namespace item of the grouping step, or null */
    bool isInsert;                  /* target columns are for INSERT, not UPDATE */
    List *windowDefs;               /* raw WINDOW clause definitions */
    ParseExprKind exprKind;         /* what the expression being analysed stands in */
    int nextResno;                  /* result number of the next target entry */
    List *multiAssignExprs;         /* sources of a multi-column SET being expanded */
    List *lockingClause;            /* raw FOR UPDATE/SHARE clauses of this level */
    bool lockedFromParent;          /* a row-lock clause of an outer level covers this one */
    bool resolveUnknowns;           /* output columns of type unknown become text */
    struct QueryEnv *queryEnv;      /* ephemeral named relations of the statement */

    bool hasAggs;
    bool hasWindowFuncs;
    bool hasTargetSRFs;
    bool hasSubLinks;
    bool hasModifyingCTE;

    Node *lastSrf; /* the last set-returning call built at this level */

    PreParseColumnRefHook preColumnRefHook;
    PostParseColumnRefHook postColumnRefHook;
    ParseParamRefHook paramRefHook;
    CoerceParamHook coerceParamHook;
    void *refHookState; /* the hooks' own state */
} ParseState;

/*
 * A new state with no parent (parent null) or one that inherits the parent's statement text,
 * reference hooks with their state and query environment; all else starts empty.
 */
ParseState *make_parsestate(ParseState *parentState);
/*
 * Checks the target-list limit, closes the target relation keeping its lock, and frees the
 * structure (not the lists, which belong to the Query).
 */
void free_parsestate(ParseState *pstate);

/*
 * Adds to the error being built the 1-based character position of the byte offset location
 * in the statement text; nothing when there is no parse state, no text or no location (-1).
 */
int parser_errposition(const ParseState *pstate, int location);

/*
 * While set up, an error raised by code that knows nothing of the statement (a type's input
 * function, a lookup deep in the catalogs) gets the position of location, unless it already
 * carries one or is a query cancel. Cancel in the reverse order of setting up.
 */
typedef struct ParseCallbackState
{
    const ParseState *pstate;
    int location;
    ErrorContextFrame frame;
} ParseCallbackState;

void setup_parser_errposition_callback(ParseCallbackState *state, const ParseState *pstate,
                                       int location);
void cancel_parser_errposition_callback(ParseCallbackState *state);

/* The typed constant of a literal: int4, int8, numeric, bool, bit, or unknown for strings. */
Const *make_const(ParseState *pstate, A_Const *aconst);

/*
 * A domain becomes its base type and typmod; int2vector and oidvector become int2[] and
 * oid[], so that their slices are plain arrays.
 */
void transformContainerType(Oid *containerType, int32 *containerTypmod);

/*
 * The subscripting of containerBase by the A_Indices list indirection, analysed by the
 * type's subscripting routines. For an assignment the caller has already mapped the type.
 */
SubscriptingRef *transformContainerSubscripts(ParseState *pstate, Node *containerBase,
                                              Oid containerType, int32 containerTypMod,
                                              List *indirection, bool isAssignment);

#endif /* PARSER_PARSE_NODE_H */

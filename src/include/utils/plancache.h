/*
 * utils/plancache.h
 *    The plan cache: prepared statements kept usable across transactions.
 *
 * A CachedPlanSource holds one statement's source (raw tree or analysed query), its
 * parameter types and its current analysed-and-rewritten trees with the objects they
 * depend on. From it the cache hands out reference-counted CachedPlans: one generic plan
 * shared by all executions, or a custom plan built for one execution's parameter values.
 * Invalidation only clears valid flags; the next use re-analyses and re-plans, taking the
 * locks that protect the result. CachedExpressions are planned stand-alone expressions kept
 * valid the same way.
 *
 * This header is included by the portal header: it stays light (forward declarations only).
 */
#ifndef UTILS_PLANCACHE_H
#define UTILS_PLANCACHE_H

#include "lib/ilist.h"
#include "nodes/params.h"
#include "tcop/cmdtaglist.h"
#include "utils/resowner.h"

typedef uint32 TransactionId;

struct List;
struct Node;
struct Query;
struct RawStmt;
struct ParamList;
struct QueryEnv;
struct TupleDescData;
struct MemoryContextData;
struct SearchPathMatcher;

/* Values of the setting plan_cache_mode. */
typedef enum PlanCacheMode
{
    PLAN_CACHE_MODE_AUTO = 0,
    PLAN_CACHE_MODE_FORCE_GENERIC_PLAN = 1,
    PLAN_CACHE_MODE_FORCE_CUSTOM_PLAN = 2,
} PlanCacheMode;

/* Cursor option bits that steer the choice between generic and custom plans. */
#define CURSOR_OPT_GENERIC_PLAN 0x0200
#define CURSOR_OPT_CUSTOM_PLAN 0x0400

#define CACHEDPLANSOURCE_MAGIC 195726186
#define CACHEDPLAN_MAGIC 953717834
#define CACHEDEXPR_MAGIC 838275847

/* Called with the rewritten query list after every analysis and rewrite of a source. */
typedef void (*PostRewriteHook)(struct List *querytree_list, void *arg);

typedef struct CachedPlan CachedPlan;

typedef struct CachedPlanSource
{
    int32 magic;                       /* CACHEDPLANSOURCE_MAGIC while alive */
    struct RawStmt *raw_statement;     /* raw parse tree, or null */
    struct Query *analyzed_query;      /* analysed query instead of a raw tree, or null */
    const char *query_text;            /* source text; identifies source_context */
    CommandTag command_tag;
    Oid *parameter_types;              /* null when there are none */
    int32 parameter_count;
    ParserSetupHook parser_setup_hook;
    void *parser_setup_arg;
    PostRewriteHook post_rewrite_hook;
    void *post_rewrite_arg;
    int32 cursor_flags;                /* CURSOR_OPT_* bits used for planning */
    bool result_fixed;                 /* a change of the result row type is an error */
    struct TupleDescData *result_desc; /* null when the statement returns no rows */
    struct MemoryContextData *source_context; /* "CachedPlanSource": everything above */
    /* The next six live in query_tree_context while the source is valid. */
    struct List *query_trees;          /* analysed-and-rewritten Query list */
    struct List *dependent_relations;  /* OIDs of relations the trees depend on */
    struct List *dependent_objects;    /* PlanInvalItems of other objects they depend on */
    struct SearchPathMatcher *search_path; /* search path in force when they were made */
    struct MemoryContextData *query_tree_context; /* "CachedPlanQuery", or null */
    Oid rewrite_role;                  /* user the trees were rewritten for */
    bool rewrite_row_security;         /* row_security during that rewrite */
    bool depends_on_row_security;      /* the trees hold only for that user and setting */
    CachedPlan *generic_plan;          /* one counted reference, or null */
    bool one_shot;                     /* no copying, no revalidation */
    bool completed;                    /* CompleteCachedPlan was done */
    bool saved;                        /* on the saved list, under the cache context */
    bool valid;                        /* query_trees are current */
    int32 generation;                  /* incremented for every plan built */
    dring_node saved_link;             /* membership in the saved list */
    double generic_plan_cost;          /* cost of the last generic plan; -1 while unknown */
    double custom_cost_total;          /* costs (with planning charge) of all custom plans */
    int64 custom_plan_count;
    int64 generic_plan_count;          /* times the generic plan was used */
} CachedPlanSource;

struct CachedPlan
{
    int32 magic;                   /* CACHEDPLAN_MAGIC while alive; 0 once freed */
    struct List *statements;       /* PlannedStmt list */
    bool one_shot;
    bool saved;                    /* lives under the cache memory context */
    bool valid;
    Oid plan_role;                 /* user the plan was made for */
    bool depends_on_role;          /* valid only for plan_role */
    TransactionId transient_xmin;  /* rebuild once the transaction xmin differs from it */
    int32 generation;              /* the source's generation when built */
    int32 reference_count;         /* the source's generic-plan link counts as one */
    struct MemoryContextData *plan_context; /* "CachedPlan" (caller's context if one-shot) */
};

typedef struct CachedExpression
{
    int32 magic;                   /* CACHEDEXPR_MAGIC while alive */
    struct Node *expression;       /* planned expression */
    bool valid;
    struct List *dependent_relations;
    struct List *dependent_objects;
    struct MemoryContextData *context; /* "CachedExpression", under the cache context */
    dring_node link;               /* membership in the cached-expression list */
} CachedExpression;

/* Registers the invalidation callbacks; called once at process start. */
void InitPlanCache(void);
/* Marks every saved source that can go stale, its generic plan and every expression invalid. */
void ResetPlanCache(void);
/* Releases every plan reference recorded in the owner. */
void ReleaseAllPlanCacheRefsInOwner(ResourceOwner owner);

CachedPlanSource *CreateCachedPlan(struct RawStmt *raw_statement, const char *query_text,
                                   CommandTag command_tag);
CachedPlanSource *CreateCachedPlanForQuery(struct Query *analyzed_query, const char *query_text,
                                           CommandTag command_tag);
CachedPlanSource *CreateOneShotCachedPlan(struct RawStmt *raw_statement, const char *query_text,
                                          CommandTag command_tag);
void CompleteCachedPlan(CachedPlanSource *plansource, struct List *querytree_list,
                        struct MemoryContextData *querytree_context, Oid *param_types,
                        int num_params, ParserSetupHook parserSetup,
                        void *parserSetupArg, int cursor_options, bool fixed_result);
void SetPostRewriteHook(CachedPlanSource *plansource, PostRewriteHook postRewrite,
                        void *postRewriteArg);

void SaveCachedPlan(CachedPlanSource *plansource);
void DropCachedPlan(CachedPlanSource *plansource);
void CachedPlanSetParentContext(CachedPlanSource *plansource,
                                struct MemoryContextData *newcontext);
CachedPlanSource *CopyCachedPlan(CachedPlanSource *plansource);
bool CachedPlanIsValid(CachedPlanSource *plansource);
/* The result column list of the primary statement; empty when it returns no rows. */
struct List *CachedPlanGetTargetList(CachedPlanSource *plansource, struct QueryEnv *queryEnv);

/* A usable plan with one reference added for the caller (recorded in owner when given). */
CachedPlan *GetCachedPlan(CachedPlanSource *plansource, struct ParamList *boundParams,
                          ResourceOwner owner, struct QueryEnv *queryEnv);
/* Drops one reference (forgetting it in owner when given). */
void ReleaseCachedPlan(CachedPlan *plan, ResourceOwner owner);

/* The lock-free validity check for plans of simple expressions. */
bool CachedPlanAllowsSimpleValidityCheck(CachedPlanSource *plansource, CachedPlan *plan,
                                         ResourceOwner owner);
bool CachedPlanIsSimplyValid(CachedPlanSource *plansource, CachedPlan *plan,
                             ResourceOwner owner);

CachedExpression *GetCachedExpression(struct Node *expr);
void FreeCachedExpression(CachedExpression *cexpr);

#endif /* UTILS_PLANCACHE_H */

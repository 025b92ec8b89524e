/*
 * executor/execExpr.h
 *    Compiled expression programs: an expression tree turned into a flat array of steps
 *    that the interpreter runs once per row.
 *
 * A step writes its value and null flag through value_out/null_out, which the compiler
 * points straight at where the consumer reads (a call's argument slot, a result-slot
 * column, the program's result), so values never travel through an operand stack. Jump
 * targets are step indexes, never addresses: the step array moves while it grows. Every
 * program ends with exactly one end step, its last. A program, its steps and everything
 * they point to live in the memory context that was current when it was compiled.
 */
#ifndef EXECUTOR_EXECEXPR_H
#define EXECUTOR_EXECEXPR_H

#include "fmgr.h"
#include "nodes/execnodes.h"

struct CompiledExpr;
struct ExprStep;
struct ErrorSaveArea;
struct Expr;
struct Var;
struct SubPlan;
struct TypeCacheRecord;

/* The opcodes; the numbers are the dispatch indexes and never change. */
typedef enum ExprOpcode : intptr_t
{
    XOP_END_WITH_RESULT = 0,
    XOP_END_NO_RESULT,
    XOP_FETCH_INNER,
    XOP_FETCH_OUTER,
    XOP_FETCH_SCAN,
    XOP_FETCH_OLD,
    XOP_FETCH_NEW,
    XOP_VAR_INNER,
    XOP_VAR_OUTER,
    XOP_VAR_SCAN,
    XOP_VAR_OLD,
    XOP_VAR_NEW,
    XOP_SYSCOL_INNER,
    XOP_SYSCOL_OUTER,
    XOP_SYSCOL_SCAN,
    XOP_SYSCOL_OLD,
    XOP_SYSCOL_NEW,
    XOP_WHOLE_ROW,
    XOP_PROJECT_INNER,
    XOP_PROJECT_OUTER,
    XOP_PROJECT_SCAN,
    XOP_PROJECT_OLD,
    XOP_PROJECT_NEW,
    XOP_PROJECT_RESULT,
    XOP_PROJECT_RESULT_READONLY,
    XOP_CONST,
    XOP_CALL,
    XOP_CALL_STRICT,
    XOP_CALL_STRICT_ONE,
    XOP_CALL_STRICT_TWO,
    XOP_CALL_TRACKED,
    XOP_CALL_STRICT_TRACKED,
    XOP_AND_FIRST,
    XOP_AND,
    XOP_AND_LAST,
    XOP_OR_FIRST,
    XOP_OR,
    XOP_OR_LAST,
    XOP_NOT,
    XOP_QUAL_CHECK,
    XOP_GOTO,
    XOP_GOTO_IF_NULL,
    XOP_GOTO_IF_NOT_NULL,
    XOP_GOTO_IF_NOT_TRUE,
    XOP_IS_NULL,
    XOP_IS_NOT_NULL,
    XOP_ROW_IS_NULL,
    XOP_ROW_IS_NOT_NULL,
    XOP_IS_TRUE,
    XOP_IS_NOT_TRUE,
    XOP_IS_FALSE,
    XOP_IS_NOT_FALSE,
    XOP_PARAM_SUBQUERY,
    XOP_PARAM_EXTERNAL,
    XOP_PARAM_HOOK,
    XOP_PARAM_STORE,
    XOP_CASE_VALUE,
    XOP_CASE_VALUE_CONTEXT,
    XOP_READONLY_VALUE,
    XOP_IO_COERCE,
    XOP_IO_COERCE_SOFT,
    XOP_IS_DISTINCT,
    XOP_IS_NOT_DISTINCT,
    XOP_NULL_IF,
    XOP_SQL_VALUE_FUNCTION,
    XOP_CURRENT_OF,
    XOP_SEQUENCE_NEXT,
    XOP_RETURNING_ROW_CHECK,
    XOP_ARRAY_BUILD,
    XOP_ARRAY_COERCE,
    XOP_ROW_BUILD,
    XOP_ROW_COMPARE_COLUMN,
    XOP_ROW_COMPARE_RESULT,
    XOP_GREATEST_LEAST,
    XOP_FIELD_SELECT,
    XOP_FIELD_STORE_SPLIT,
    XOP_FIELD_STORE_BUILD,
    XOP_SUBSCRIPT_CHECK,
    XOP_SUBSCRIPT_FETCH_OLD,
    XOP_SUBSCRIPT_ASSIGN,
    XOP_SUBSCRIPT_FETCH,
    XOP_DOMAIN_VALUE,
    XOP_DOMAIN_VALUE_CONTEXT,
    XOP_DOMAIN_NOT_NULL,
    XOP_DOMAIN_CHECK,
    XOP_HASH_SEED,
    XOP_HASH_FIRST,
    XOP_HASH_FIRST_STRICT,
    XOP_HASH_NEXT,
    XOP_HASH_NEXT_STRICT,
    XOP_ROWTYPE_CONVERT,
    XOP_ARRAY_MATCH,
    XOP_ARRAY_MATCH_HASHED,
    XOP_XML,
    XOP_JSON_CONSTRUCT,
    XOP_IS_JSON,
    XOP_JSON_QUERY_PATH,
    XOP_JSON_COERCE,
    XOP_JSON_COERCE_FINISH,
    XOP_AGGREGATE_VALUE,
    XOP_GROUPING,
    XOP_WINDOW_VALUE,
    XOP_MERGE_ACTION,
    XOP_SUBPLAN,
    XOP_AGG_DESERIAL_STRICT,
    XOP_AGG_DESERIAL,
    XOP_AGG_INPUT_NULL_ARGS,
    XOP_AGG_INPUT_NULL_ARG1,
    XOP_AGG_INPUT_NULL_FLAGS,
    XOP_AGG_GROUP_EXISTS,
    XOP_AGG_TRANS_BYVAL_INIT_STRICT,
    XOP_AGG_TRANS_BYVAL_STRICT,
    XOP_AGG_TRANS_BYVAL,
    XOP_AGG_TRANS_BYREF_INIT_STRICT,
    XOP_AGG_TRANS_BYREF_STRICT,
    XOP_AGG_TRANS_BYREF,
    XOP_AGG_DISTINCT_ONE,
    XOP_AGG_DISTINCT_MANY,
    XOP_AGG_SORT_DATUM,
    XOP_AGG_SORT_TUPLE,
    XOP_COUNT /* not an opcode: the size of the dispatch table */
} ExprOpcode;

static_assert(XOP_COUNT == 120, "the opcode numbers are fixed");

/* Bits of CompiledExpr.flags. */
#define XFLAG_IS_QUAL 0x01     /* implicit-AND condition: a null result counts as false */
#define XFLAG_HAS_OLD 0x02     /* reads the OLD row of a RETURNING list */
#define XFLAG_HAS_NEW 0x04     /* reads the NEW row of a RETURNING list */
#define XFLAG_OLD_IS_NULL 0x08 /* this row has no OLD row (INSERT) */
#define XFLAG_NEW_IS_NULL 0x10 /* this row has no NEW row (DELETE) */
#define XFLAG_READIED 0x20     /* the evaluator has been chosen */

/* What callers invoke to evaluate a program; isnull may be null for no-result programs. */
typedef Datum (*ExprEvalEntry)(struct CompiledExpr *program, ExprContext *econtext,
                               bool *isnull);
/* A step routine called by the loop (parameter hooks, subscripting). */
typedef void (*ExprStepRoutine)(struct CompiledExpr *program, struct ExprStep *step,
                                ExprContext *econtext);
typedef bool (*ExprStepCheckRoutine)(struct CompiledExpr *program, struct ExprStep *step,
                                     ExprContext *econtext);

/* A composite type's row descriptor cached in a step, revalidated by get_cached_rowtype. */
typedef struct RowtypeCache
{
    struct TupleDescData *desc;     /* anonymous record: the descriptor itself */
    struct TypeCacheRecord *entry;  /* named composite: its type-cache entry */
    uint64 desc_id;                 /* identifier the cache was filled from; 0 for record */
} RowtypeCache;

/* Data of the function-call family, IS [NOT] DISTINCT and NULLIF. */
typedef struct ExprStepCall
{
    FunctionLookup *lookup;
    FunctionCallRecord *call;
    QzFunction entry;
    int32 arg_count;
    bool make_read_only; /* NULLIF only */
} ExprStepCall;

typedef struct ExprStep
{
    intptr_t opcode;    /* an ExprOpcode, stored as compiled */
    Datum *value_out;
    bool *null_out;
    union
    {
        struct
        {
            int32 last_column; /* leading columns to deform */
            bool fixed;
            struct TupleDescData *known_desc;
            const struct TTSOps *kind;
        } fetch;
        struct
        {
            int32 column;   /* 0-based user column, or the negative system column */
            Oid type;
            int32 row_ref;  /* 0 plain, 1 OLD, 2 NEW */
        } var;
        struct
        {
            struct Var *var;
            bool first;
            bool slow;
            struct TupleDescData *result_desc;
            JunkFilter *junk_filter;
        } whole_row;
        struct
        {
            int32 result_column;
            int32 source_column;
        } project;
        struct
        {
            Datum value;
            bool is_null;
        } constant;
        ExprStepCall call;
        struct
        {
            bool *any_null;
            int32 jump;
        } boolean;
        struct
        {
            int32 jump;
        } jump;
        struct
        {
            RowtypeCache *cache;
        } row_null;
        struct
        {
            int32 param_id;
            Oid param_type;
        } param;
        struct
        {
            ExprStepRoutine routine;
            void *private_1;
            void *private_2;
            int32 param_id;
            Oid param_type;
        } param_hook;
        struct
        {
            Datum *value;
            bool *is_null;
        } case_value;
        struct
        {
            FunctionLookup *output_lookup;
            FunctionCallRecord *output_call;
            FunctionLookup *input_lookup;
            FunctionCallRecord *input_call;
        } io_coerce;
        struct
        {
            struct Node *node;
        } sql_value;
        struct
        {
            Oid sequence;
            Oid result_type;
        } sequence;
        struct
        {
            uint8 flag;
            int32 jump;
        } returning;
        struct
        {
            FunctionLookup *lookup;
            FunctionCallRecord *call;
            QzFunction entry;
            int32 jump_null;
            int32 jump_decided;
        } row_compare_column;
        struct
        {
            int32 kind;
        } row_compare_result;
        struct
        {
            Datum seed;
        } hash_seed;
        struct
        {
            FunctionLookup *lookup;
            FunctionCallRecord *call;
            QzFunction entry;
            int32 jump;
            NullableValue *running;
        } hash;
        struct
        {
            int32 agg_number;
        } aggregate;
        struct
        {
            struct SubPlanState *state;
        } subplan;
        struct
        {
            void *words[5];
        } opaque; /* data of steps whose routines are built elsewhere */
    } d;
} ExprStep;

static_assert(sizeof(((ExprStep *) nullptr)->d) <= 5 * sizeof(void *),
              "per-step data stays within five machine words");

typedef struct CompiledExpr
{
    NodeTag type;
    uint8 flags;
    bool result_is_null;
    Datum result_value;
    struct TupleTableSlot *result_slot;
    ExprStep *steps;
    ExprEvalEntry eval_entry;
    struct Node *source_expr;
    ExprEvalEntry eval_target;
    int32 step_count;
    int32 step_capacity;
    PlanState *parent;
    struct ParamList *bound_params;
    /* Compile time only: where the innermost CASE or domain placeholder value lives. */
    Datum *case_value_at;
    bool *case_is_null_at;
    Datum *domain_value_at;
    bool *domain_is_null_at;
    struct ErrorSaveArea *error_sink;
} CompiledExpr;

/* A program that fills a result slot, with the context it runs in. */
typedef struct ProjectionInfo
{
    NodeTag type;
    CompiledExpr program;
    ExprContext *expr_context;
} ProjectionInfo;

/* ----------------------------------------------------------------
 * Evaluation wrappers
 * ----------------------------------------------------------------
 */

static inline Datum
ExecRunExpr(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    return program->eval_entry(program, econtext, isnull);
}

static inline void
ExecRunExprNoResult(CompiledExpr *program, ExprContext *econtext)
{
    program->eval_entry(program, econtext, nullptr);
}

static inline Datum
ExecRunExprInRowMemory(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    MemoryContext saved = MemoryContextSwitchTo(econtext->per_tuple_memory);
    Datum result = program->eval_entry(program, econtext, isnull);
    MemoryContextSwitchTo(saved);
    return result;
}

/* True for no program; a qual program never yields null. */
static inline bool
ExecRunQual(CompiledExpr *program, ExprContext *econtext)
{
    if (program == nullptr)
        return true;
    Assert(program->flags & XFLAG_IS_QUAL);
    bool isnull;
    Datum result = ExecRunExprInRowMemory(program, econtext, &isnull);
    Assert(!isnull);
    return DatumGetBool(result);
}

/* CHECK-constraint semantics: no program and a null result both pass. */
static inline bool
ExecCheck(CompiledExpr *program, ExprContext *econtext)
{
    if (program == nullptr)
        return true;
    bool isnull;
    Datum result = ExecRunExprInRowMemory(program, econtext, &isnull);
    return isnull || DatumGetBool(result);
}

static inline intptr_t
ExecEvalStepOp(CompiledExpr *program, ExprStep *step)
{
    (void) program;
    return step->opcode;
}

/* ----------------------------------------------------------------
 * Compiler
 * ----------------------------------------------------------------
 */

CompiledExpr *ExecInitExpr(struct Expr *node, PlanState *parent);
CompiledExpr *ExecInitExprWithParams(struct Expr *node, struct ParamList *params);
CompiledExpr *ExecInitQual(struct List *qual, PlanState *parent);
CompiledExpr *ExecInitCheck(struct List *qual, PlanState *parent);
struct List *ExecInitExprList(struct List *nodes, PlanState *parent);
CompiledExpr *ExecPrepareExpr(struct Expr *node, ExecutorState *estate);
CompiledExpr *ExecPrepareQual(struct List *qual, ExecutorState *estate);
CompiledExpr *ExecPrepareCheck(struct List *qual, ExecutorState *estate);
struct List *ExecPrepareExprList(struct List *nodes, ExecutorState *estate);
ProjectionInfo *ExecBuildProjectionInfo(struct List *targetList, ExprContext *econtext,
                                        struct TupleTableSlot *slot, PlanState *parent,
                                        struct TupleDescData *inputDesc);
struct TupleTableSlot *ExecRunProjection(ProjectionInfo *projection);
void ExprEvalPushStep(CompiledExpr *program, const ExprStep *step);
void ExecInitExprRec(struct Expr *node, CompiledExpr *program, Datum *value_out,
                     bool *null_out);
void ExecInitFunc(ExprStep *scratch, struct Expr *node, struct List *args, Oid funcid,
                  Oid inputcollid, CompiledExpr *program);
void ExecInitSubPlanExpr(struct SubPlan *subplan, CompiledExpr *program, Datum *value_out,
                         bool *null_out);
void ExecReadyProgram(CompiledExpr *program);

/* ----------------------------------------------------------------
 * Interpreter
 * ----------------------------------------------------------------
 */

void ExecReadyInterpretedExpr(CompiledExpr *program);
Datum ExecInterpExprStillValid(CompiledExpr *program, ExprContext *econtext, bool *isnull);
Datum ExecInterpExpr(CompiledExpr *program, ExprContext *econtext, bool *isnull);
void CheckExprStillValid(CompiledExpr *program, ExprContext *econtext);
void CheckVarSlotCompatibility(struct TupleTableSlot *slot, int attnum, Oid vartype);
struct TupleDescData *get_cached_rowtype(Oid type_id, int32 typmod, RowtypeCache *cache,
                                         bool *changed);

/* Out-of-line steps the interpreter calls or whose work it repeats in line. */
void ExecEvalParamExec(CompiledExpr *program, ExprStep *step, ExprContext *econtext);
void ExecEvalParamExtern(CompiledExpr *program, ExprStep *step, ExprContext *econtext);
void ExecEvalParamSet(CompiledExpr *program, ExprStep *step, ExprContext *econtext);
void ExecEvalSysVar(CompiledExpr *program, ExprStep *step, ExprContext *econtext,
                    struct TupleTableSlot *slot);
void ExecEvalCurrentOfExpr(CompiledExpr *program, ExprStep *step);
void ExecEvalFuncExprFusage(CompiledExpr *program, ExprStep *step, ExprContext *econtext);
void ExecEvalFuncExprStrictFusage(CompiledExpr *program, ExprStep *step,
                                  ExprContext *econtext);

#endif /* EXECUTOR_EXECEXPR_H */

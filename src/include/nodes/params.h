/*
 * nodes/params.h
 *    Parameter lists: the values of a statement's numbered parameters ($1, $2 ...), their
 *    copy, the flat form in which a parallel leader ships them to its workers, and their
 *    rendering for log lines and error context.
 *
 * A list is one allocation: the header followed by count entries, $1 first. When fetchHook
 * is set, entries are obtained through it instead (it may fill and return a workspace entry
 * of the caller's). A copy, and a list restored from its flat form, own copies of their
 * by-reference values; otherwise the values belong to whoever filled the entries in.
 */
#ifndef NODES_PARAMS_H
#define NODES_PARAMS_H

#include "nodes/nodes.h"

struct ParseState;
struct Param;
struct ParamRef;
struct CompiledExpr;

/* ParamEntry.flags: the value may be used as a constant by the planner. */
#define PARAM_FLAG_CONST 0x0001

/* One parameter. A type of 0 means no type was given: the value is an 8-byte word. */
typedef struct ParamEntry
{
    Datum value;  /* meaningless when isnull */
    bool isnull;
    uint16 flags; /* owned by the list's users; copied and shipped unchanged */
    Oid type;
} ParamEntry;

struct ParamList;

/* The entry of parameter paramid (from 1), possibly written into workspace. */
typedef ParamEntry *(*ParamFetchHook)(struct ParamList *params, int32 paramid, bool speculative,
                                      ParamEntry *workspace);
/* How the expression compiler compiles a reference to one of these parameters. */
typedef void (*ParamCompileHook)(struct ParamList *params, struct Param *param,
                                 struct CompiledExpr *program, Datum *resv, bool *resnull);
/* Installs parameter-reference resolution into parse analysis. */
typedef void (*ParserSetupHook)(struct ParseState *pstate, void *arg);

typedef struct ParamList
{
    ParamFetchHook fetchHook;
    void *fetchHookArg;
    ParamCompileHook compileHook;
    void *compileHookArg;
    ParserSetupHook parserSetupHook;
    void *parserSetupArg;
    char *valuesText; /* the values rendered for error context, or null */
    int32 count;
    ParamEntry entries[]; /* count entries, unless fetchHook supplies them */
} ParamList;

/* The argument of ParamsErrorCallback. */
typedef struct ParamsErrorContext
{
    const char *portal_name; /* may be null or empty */
    ParamList *params;       /* may be null */
} ParamsErrorContext;

/* A list of count entries, left for the caller to fill; the default parser hook is set. */
ParamList *makeParamList(int32 count);
/* A self-contained copy with every value copied and no fetch hook; null for none. */
ParamList *copyParamList(ParamList *from);

/* The bytes SerializeParamList writes; the flat form and its reading back. */
Size EstimateParamListSpace(ParamList *params);
void SerializeParamList(ParamList *params, char **start_address);
ParamList *RestoreParamList(char **start_address);

/*
 * "$1 = 'value', $2 = NULL ...", each value quoted and cut to maxlen bytes (maxlen < 0: no
 * limit), from knownTextValues where given, else from the type's output function. Null when
 * the list has a fetch hook or output functions cannot run (aborted transaction block).
 */
char *BuildParamLogString(ParamList *params, char **knownTextValues, int32 maxlen);

/* Error-context callback (argument ParamsErrorContext): the portal and its parameters. */
void ParamsErrorCallback(void *arg);

/* The default parser hook of a list, and the parameter-reference hook it installs. */
void param_list_parser_setup(struct ParseState *pstate, void *arg);
Node *param_list_param_ref(struct ParseState *pstate, struct ParamRef *pref);

#endif /* NODES_PARAMS_H */

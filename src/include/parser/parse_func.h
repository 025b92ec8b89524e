/*
 * parser/parse_func.h
 *    Routines found by name and exact signature, as commands that name a routine with its
 *    argument types need them, and the signature texts of messages.
 */
#ifndef PARSER_PARSE_FUNC_H
#define PARSER_PARSE_FUNC_H

#include "catalog/namespace.h"
#include "catalog/objecttype_ids.h"
#include "nodes/qz_list.h"
#include "parser/parse_node.h"

struct ObjectWithArgs;

/* What func_get_detail found a call to mean. */
typedef enum FuncDetailCode
{
    FUNCDETAIL_NOTFOUND = 0,
    FUNCDETAIL_MULTIPLE = 1,  /* several equally good candidates */
    FUNCDETAIL_NORMAL = 2,    /* a plain function */
    FUNCDETAIL_PROCEDURE = 3,
    FUNCDETAIL_AGGREGATE = 4,
    FUNCDETAIL_WINDOWFUNC = 5,
    FUNCDETAIL_COERCION = 6,  /* a type name used as a one-argument function */
} FuncDetailCode;

/*
 * What name(arguments) calls: the routine with its result, variadic use and declared
 * argument types (*true_typeids, defaults included), the default expressions it fills in
 * (argdefaults may be null), or a coercion to the type of that name. fargnames name the
 * last arguments. NamedArgExpr arguments receive the parameter number they bind.
 */
FuncDetailCode func_get_detail(List *funcname, List *fargs, List *fargnames, int nargs,
                               Oid *argtypes, bool expand_variadic, bool expand_defaults,
                               bool include_out_arguments, Oid *funcid, Oid *rettype,
                               bool *retset, int *nvargs, Oid *vatype, Oid **true_typeids,
                               List **argdefaults);

/*
 * The node name(arguments) stands for: a FuncExpr, an Aggref, a WindowFunc, a conversion,
 * or a field of a composite argument. fn is the call as written, or null for column syntax
 * (t.name), which returns null when nothing matches. last_srf is pstate->lastSrf as it was
 * before the arguments were analysed.
 */
Node *ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, Node *last_srf,
                        struct FuncCall *fn, bool proc_call, int location);

/*
 * Keeps the candidates every input converts to implicitly; the survivors are relinked (in
 * reverse order) into *candidates. Returns their number.
 */
int func_match_argtypes(int nargs, Oid *input_typeids, FuncCandidateList raw_candidates,
                        FuncCandidateList *candidates);

/*
 * The best of candidates (all accept the inputs implicitly) by the heuristic stages, or
 * null when they cannot tell. The list is relinked in place and must not be reused.
 */
FuncCandidateList func_select_candidate(int nargs, Oid *input_typeids,
                                        FuncCandidateList candidates);

/* Converts each argument whose actual type is not the declared one, in place. */
void make_fn_arguments(ParseState *pstate, List *fargs, Oid *actual_arg_types,
                       Oid *declared_arg_types);

/*
 * Errors when a set-returning call may not stand in the current expression kind; records a
 * target-list set-returning call where it may. last_srf is pstate->lastSrf as it was before
 * the call's arguments were analysed.
 */
void check_srf_call_placement(ParseState *pstate, Node *last_srf, int location);

/*
 * The function (never a procedure) named funcname taking exactly argtypes (nargs of them;
 * -1: any count, then the name must be unique). Missing with missing_ok gives the invalid
 * OID; an ambiguous name is an ERROR even with missing_ok.
 */
Oid LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool missing_ok);

/*
 * The routine func names, for objtype OBJTYPE_AGGREGATE, OBJTYPE_FUNCTION,
 * OBJTYPE_PROCEDURE or OBJTYPE_ROUTINE; a routine of another kind is an ERROR. Missing
 * (routine or argument type) with missing_ok gives the invalid OID; ambiguity is an ERROR.
 */
Oid LookupFuncWithArgs(ObjectType objtype, struct ObjectWithArgs *func, bool missing_ok);

/* "name(type, type, argname => type)" for messages; the last list_length(argnames) named. */
const char *func_signature_string(List *funcname, int nargs, List *argnames,
                                  const Oid *argtypes);
const char *funcname_signature_string(const char *funcname, int nargs, List *argnames,
                                      const Oid *argtypes);

#endif /* PARSER_PARSE_FUNC_H */

/*
 * parse_func.cpp
 *    Routines found by name and exact argument types, for commands that name a routine with
 *    its signature (ALTER, DROP, COMMENT and the object addresses behind them), and the
 *    signature texts that messages about routines print.
 *
 * Relies on the candidate lookup of catalog/namespace (search path order, one candidate per
 * signature), on the type-name lookups of parse_type and on the routine's kind in its
 * catalog row. Nothing is kept between calls; candidate lists live in the caller's memory.
 */
#include "norvex.h"

#include "catalog/namespace.h"
#include "catalog/qz_proc.h"
#include "lib/stringinfo.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "parser/parse_func.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"

/* What a lookup by exact signature found when it found no single routine. */
enum class SignatureLookup
{
    found,
    not_found,
    ambiguous,
};

/* Whether a routine of this kind answers a lookup of that object type. */
static bool
kind_accepted(ObjectType objtype, char prokind)
{
    switch (objtype) {
        case OBJTYPE_PROCEDURE:
            return prokind == PROKIND_PROCEDURE;
        case OBJTYPE_ROUTINE:
            return true;
        default:
            /* Function and aggregate lookups never see procedures. */
            return prokind != PROKIND_PROCEDURE;
    }
}

/*
 * The one routine named funcname whose argument types are exactly argtypes (any count when
 * nargs is -1) and whose kind objtype accepts. A candidate standing for several equally
 * good routines, or a second survivor, makes the name ambiguous.
 */
static SignatureLookup
lookup_by_signature(ObjectType objtype, List *funcname, int nargs, const Oid *argtypes,
                    bool include_out_arguments, bool missing_ok, Oid *result)
{
    FuncCandidateList candidates = FuncnameGetCandidates(funcname, nargs, NIL, false, false,
                                                         include_out_arguments, missing_ok);
    *result = InvalidOid;
    for (FuncCandidateList candidate = candidates; candidate != nullptr;
         candidate = candidate->next) {
        if (nargs > 0 && memcmp(argtypes, candidate->args, nargs * sizeof(Oid)) != 0)
            continue;
        if (!OidIsValid(candidate->oid))
            return SignatureLookup::ambiguous;
        if (!kind_accepted(objtype, get_func_prokind(candidate->oid)))
            continue;
        if (OidIsValid(*result))
            return SignatureLookup::ambiguous;
        *result = candidate->oid;
    }
    return OidIsValid(*result) ? SignatureLookup::found : SignatureLookup::not_found;
}

Oid
LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool missing_ok)
{
    Oid result;
    switch (lookup_by_signature(OBJTYPE_FUNCTION, funcname, nargs, argtypes, false, missing_ok,
                                &result)) {
        case SignatureLookup::found:
            return result;
        case SignatureLookup::ambiguous:
            ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                    errmsg("function name \"%s\" is not unique", NameListToString(funcname)),
                    errhint("Specify the argument list to select the function unambiguously."));
            break;
        case SignatureLookup::not_found:
            if (missing_ok)
                return InvalidOid;
            if (nargs < 0)
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not find a function named \"%s\"",
                               NameListToString(funcname)));
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("function %s does not exist",
                           func_signature_string(funcname, nargs, NIL, argtypes)));
            break;
    }
    return InvalidOid;
}

/* Whether every parameter of the written list has the default mode (none said IN or OUT). */
static bool
all_parameters_default_mode(const List *parameters)
{
    ListCell *cell;

    if (parameters == NIL)
        return false;
    foreach(cell, parameters) {
        if (((const FunctionParameter *) lfirst(cell))->mode != FUNC_PARAM_DEFAULT)
            return false;
    }
    return true;
}

static void
report_missing_routine(ObjectType objtype, const ObjectWithArgs *func, int nargs,
                       const Oid *argtypes)
{
    const char *name = NameListToString(func->objname);
    const char *signature = func_signature_string(func->objname, nargs, NIL, argtypes);

    switch (objtype) {
        case OBJTYPE_PROCEDURE:
            if (func->args_unspecified)
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not find a procedure named \"%s\"", name));
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("procedure %s does not exist", signature));
            break;
        case OBJTYPE_AGGREGATE:
            if (func->args_unspecified)
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not find an aggregate named \"%s\"", name));
            if (nargs == 0)
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("aggregate %s(*) does not exist", name));
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("aggregate %s does not exist", signature));
            break;
        default:
            if (func->args_unspecified)
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not find a function named \"%s\"", name));
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("function %s does not exist", signature));
            break;
    }
}

static void
report_ambiguous_routine(ObjectType objtype, const ObjectWithArgs *func)
{
    const char *name = NameListToString(func->objname);
    const char *kind = objtype == OBJTYPE_PROCEDURE   ? "procedure"
                       : objtype == OBJTYPE_AGGREGATE ? "aggregate"
                       : objtype == OBJTYPE_ROUTINE   ? "routine"
                                                      : "function";

    /* Only a list left out can be the cure; a written one was exact already. */
    if (func->args_unspecified)
        ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                errmsg("%s name \"%s\" is not unique", kind, name),
                errhint("Specify the argument list to select the %s unambiguously.", kind));
    ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_FUNCTION),
            errmsg("%s name \"%s\" is not unique", kind, name));
}

Oid
LookupFuncWithArgs(ObjectType objtype, ObjectWithArgs *func, bool missing_ok)
{
    Assert(objtype == OBJTYPE_AGGREGATE || objtype == OBJTYPE_FUNCTION ||
           objtype == OBJTYPE_PROCEDURE || objtype == OBJTYPE_ROUTINE);

    int nargs = list_length(func->objargs);
    if (nargs > FUNC_MAX_ARGS) {
        if (objtype == OBJTYPE_PROCEDURE)
            ereport(ERROR, errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                    errmsg_plural("procedures cannot have more than %d argument",
                                  "procedures cannot have more than %d arguments", FUNC_MAX_ARGS,
                                  FUNC_MAX_ARGS));
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                errmsg_plural("functions cannot have more than %d argument",
                              "functions cannot have more than %d arguments", FUNC_MAX_ARGS,
                              FUNC_MAX_ARGS));
    }

    Oid argtypes[FUNC_MAX_ARGS];
    for (int i = 0; i < nargs; i++) {
        argtypes[i] =
            LookupTypeNameOid(nullptr, (const TypeName *) list_nth(func->objargs, i), missing_ok);
        if (!OidIsValid(argtypes[i]))
            return InvalidOid;
    }

    /* With a written list, a routine of the wrong kind is reported as such, not as missing. */
    Oid result;
    SignatureLookup outcome =
        func->args_unspecified
            ? lookup_by_signature(objtype, func->objname, -1, argtypes, false, missing_ok, &result)
            : lookup_by_signature(OBJTYPE_ROUTINE, func->objname, nargs, argtypes, false,
                                  missing_ok, &result);

    /*
     * A procedure's output parameters belong to its signature when the list says nothing of
     * modes: the same list read with them may name another procedure, which makes it
     * ambiguous.
     */
    if ((objtype == OBJTYPE_PROCEDURE || objtype == OBJTYPE_ROUTINE) &&
        !func->args_unspecified && outcome != SignatureLookup::ambiguous &&
        all_parameters_default_mode(func->objfuncargs)) {
        Oid with_outputs;
        SignatureLookup second = lookup_by_signature(objtype, func->objname, nargs, argtypes,
                                                     true, missing_ok, &with_outputs);
        if (second == SignatureLookup::ambiguous) {
            outcome = second;
        } else if (second == SignatureLookup::found) {
            if (outcome == SignatureLookup::found && result != with_outputs)
                outcome = SignatureLookup::ambiguous;
            else {
                outcome = SignatureLookup::found;
                result = with_outputs;
            }
        }
    }

    switch (outcome) {
        case SignatureLookup::found: {
            char prokind = get_func_prokind(result);
            if (objtype == OBJTYPE_FUNCTION && prokind == PROKIND_PROCEDURE)
                ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("%s is not a function",
                               func_signature_string(func->objname, nargs, NIL, argtypes)));
            if (objtype == OBJTYPE_PROCEDURE && prokind != PROKIND_PROCEDURE)
                ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("%s is not a procedure",
                               func_signature_string(func->objname, nargs, NIL, argtypes)));
            if (objtype == OBJTYPE_AGGREGATE && prokind != PROKIND_AGGREGATE)
                ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("function %s is not an aggregate",
                               func_signature_string(func->objname, nargs, NIL, argtypes)));
            return result;
        }
        case SignatureLookup::not_found:
            if (missing_ok)
                return InvalidOid;
            report_missing_routine(objtype, func, nargs, argtypes);
            break;
        case SignatureLookup::ambiguous:
            report_ambiguous_routine(objtype, func);
            break;
    }
    return InvalidOid;
}

const char *
funcname_signature_string(const char *funcname, int nargs, List *argnames, const Oid *argtypes)
{
    StringInfoData text;
    int first_named = nargs - list_length(argnames);

    initStringInfo(&text);
    appendStringInfo(&text, "%s(", funcname);
    for (int i = 0; i < nargs; i++) {
        if (i > 0)
            appendStringInfoString(&text, ", ");
        if (i >= first_named)
            appendStringInfo(&text, "%s => ", (const char *) list_nth(argnames, i - first_named));
        appendStringInfoString(&text, format_type_be(argtypes[i]));
    }
    appendStringInfoChar(&text, ')');
    return text.data;
}

const char *
func_signature_string(List *funcname, int nargs, List *argnames, const Oid *argtypes)
{
    return funcname_signature_string(NameListToString(funcname), nargs, argnames, argtypes);
}

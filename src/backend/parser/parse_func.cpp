/*
 * parse_func.cpp
 *    Routines found by name and exact argument types, for commands that name a routine with
 *    its signature (ALTER, DROP, COMMENT and the object addresses behind them), and the
 *    signature texts that messages about routines print.
 *
 * It also resolves what name(arguments) calls: the exact match, a type name used as a
 * conversion, and the heuristic stages that pick one candidate among several the arguments
 * convert to; operator resolution reuses those stages.
 *
 * Relies on the candidate lookup of catalog/namespace (search path order, one candidate per
 * signature), on the type-name lookups of parse_type and on the routine's kind in its
 * catalog row. Nothing is kept between calls; candidate lists live in the caller's memory.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/namespace.h"
#include "catalog/qz_aggregate.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "parser/parse_agg.h"
#include "parser/parse_clause.h"
#include "parser/parse_coerce.h"
#include "parser/parse_expr.h"
#include "parser/parse_func.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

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

/* ----------------------------------------------------------------
 * Overload resolution
 * ----------------------------------------------------------------
 */

int
func_match_argtypes(int nargs, Oid *input_typeids, FuncCandidateList raw_candidates,
                    FuncCandidateList *candidates)
{
    int ncandidates = 0;

    *candidates = nullptr;
    FuncCandidateList next;
    for (FuncCandidateList current = raw_candidates; current != nullptr; current = next) {
        next = current->next;
        if (can_coerce_type(nargs, input_typeids, current->args, COERCION_IMPLICIT)) {
            current->next = *candidates;
            *candidates = current;
            ncandidates++;
        }
    }
    return ncandidates;
}

/*
 * Keeps the candidates with the highest score (list order kept) by relinking; when no
 * candidate scores at all every one is kept. Returns the number kept.
 */
template <typename Score>
static int
keep_best_scoring(FuncCandidateList *candidates, Score score)
{
    int best = 0;
    int nkept = 0;
    FuncCandidateList head = nullptr;
    FuncCandidateList tail = nullptr;

    for (FuncCandidateList current = *candidates; current != nullptr; current = current->next) {
        int value = score(current);
        if (value > best || head == nullptr) {
            best = value;
            head = tail = current;
            nkept = 1;
        } else if (value == best) {
            tail->next = current;
            tail = current;
            nkept++;
        }
    }
    if (tail != nullptr)
        tail->next = nullptr;
    *candidates = head;
    return nkept;
}

/*
 * Resolves the categories the unknown inputs may take from the remaining candidates and
 * drops the candidates that disagree. Returns false when some unknown position cannot be
 * resolved (then nothing is dropped).
 */
static bool
filter_by_unknown_inputs(int nargs, const Oid *input_base_typeids,
                         FuncCandidateList *candidates, int *ncandidates)
{
    TYPCATEGORY slot_category[FUNC_MAX_ARGS];
    bool slot_has_preferred[FUNC_MAX_ARGS];

    for (int i = 0; i < nargs; i++) {
        if (input_base_typeids[i] != UNKNOWNOID)
            continue;
        bool resolved = true;
        bool have_conflict = false;
        slot_category[i] = TYPCATEGORY_INVALID;
        slot_has_preferred[i] = false;
        for (FuncCandidateList current = *candidates; current != nullptr;
             current = current->next) {
            char category;
            bool is_preferred;
            get_type_category_preferred(current->args[i], &category, &is_preferred);
            if (current == *candidates) {
                slot_category[i] = category;
                slot_has_preferred[i] = is_preferred;
            } else if (category == slot_category[i]) {
                slot_has_preferred[i] |= is_preferred;
            } else if (category == TYPCATEGORY_STRING) {
                /* A string category wins: an untyped literal is a string at heart. */
                slot_category[i] = category;
                slot_has_preferred[i] = is_preferred;
            } else {
                have_conflict = true;
            }
        }
        if (have_conflict && slot_category[i] != TYPCATEGORY_STRING)
            resolved = false;
        if (!resolved)
            return false;
    }

    FuncCandidateList head = nullptr;
    FuncCandidateList tail = nullptr;
    int nkept = 0;
    for (FuncCandidateList current = *candidates; current != nullptr; current = current->next) {
        bool keep = true;
        for (int i = 0; i < nargs && keep; i++) {
            if (input_base_typeids[i] != UNKNOWNOID)
                continue;
            char category;
            bool is_preferred;
            get_type_category_preferred(current->args[i], &category, &is_preferred);
            if (category != slot_category[i] || (slot_has_preferred[i] && !is_preferred))
                keep = false;
        }
        if (!keep)
            continue;
        if (head == nullptr)
            head = current;
        else
            tail->next = current;
        tail = current;
        nkept++;
    }
    /* Dropping every candidate would tell nothing: keep them all then. */
    if (head != nullptr) {
        tail->next = nullptr;
        *candidates = head;
        *ncandidates = nkept;
    }
    return true;
}

FuncCandidateList
func_select_candidate(int nargs, Oid *input_typeids, FuncCandidateList candidates)
{
    Oid input_base_typeids[FUNC_MAX_ARGS];
    TYPCATEGORY input_categories[FUNC_MAX_ARGS];
    int nunknowns = 0;

    if (nargs > FUNC_MAX_ARGS)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                errmsg_plural("cannot pass more than %d argument to a function",
                              "cannot pass more than %d arguments to a function",
                              FUNC_MAX_ARGS, FUNC_MAX_ARGS));

    /* A function on a domain's base type is as good as exact for a domain input. */
    for (int i = 0; i < nargs; i++) {
        if (input_typeids[i] == UNKNOWNOID) {
            input_base_typeids[i] = UNKNOWNOID;
            nunknowns++;
        } else {
            input_base_typeids[i] = getBaseType(input_typeids[i]);
        }
    }

    /* Stage 1: the most positions where the input's type is the parameter's. */
    int ncandidates = keep_best_scoring(&candidates, [&](FuncCandidateList current) {
        int nmatch = 0;
        for (int i = 0; i < nargs; i++) {
            if (input_base_typeids[i] != UNKNOWNOID &&
                current->args[i] == input_base_typeids[i])
                nmatch++;
        }
        return nmatch;
    });
    if (ncandidates == 1)
        return candidates;

    /* Stage 2: exact or preferred types of the input's category. */
    for (int i = 0; i < nargs; i++)
        input_categories[i] = TypeCategory(input_base_typeids[i]);
    ncandidates = keep_best_scoring(&candidates, [&](FuncCandidateList current) {
        int nmatch = 0;
        for (int i = 0; i < nargs; i++) {
            if (input_base_typeids[i] == UNKNOWNOID)
                continue;
            if (current->args[i] == input_base_typeids[i] ||
                IsPreferredType(input_categories[i], current->args[i]))
                nmatch++;
        }
        return nmatch;
    });
    if (ncandidates == 1)
        return candidates;

    if (nunknowns == 0)
        return nullptr;

    /* Stage 3: categories the unknown inputs can take. */
    if (filter_by_unknown_inputs(nargs, input_base_typeids, &candidates, &ncandidates) &&
        ncandidates == 1)
        return candidates;

    /*
     * Stage 4: when all known inputs share one type, treat the unknowns as that type too and
     * see whether exactly one candidate takes that.
     */
    if (nunknowns < nargs) {
        Oid known_type = UNKNOWNOID;
        for (int i = 0; i < nargs; i++) {
            if (input_base_typeids[i] == UNKNOWNOID)
                continue;
            if (known_type == UNKNOWNOID) {
                known_type = input_base_typeids[i];
            } else if (known_type != input_base_typeids[i]) {
                known_type = UNKNOWNOID;
                break;
            }
        }
        if (known_type != UNKNOWNOID) {
            for (int i = 0; i < nargs; i++)
                input_base_typeids[i] = known_type;
            FuncCandidateList last_accepted = nullptr;
            int naccepted = 0;
            for (FuncCandidateList current = candidates; current != nullptr;
                 current = current->next) {
                if (can_coerce_type(nargs, input_base_typeids, current->args,
                                    COERCION_IMPLICIT)) {
                    if (++naccepted > 1)
                        break;
                    last_accepted = current;
                }
            }
            if (naccepted == 1) {
                last_accepted->next = nullptr;
                return last_accepted;
            }
        }
    }
    return nullptr;
}

/*
 * Whether a one-argument call of a type's name converts the argument to that type: an
 * untyped literal, a binary-compatible relabeling, or an I/O conversion (never from a row
 * into a string, which a function of that name is meant to do instead).
 */
static bool
is_coercion_call(List *funcname, List *fargs, Oid argtype, Oid *target_type)
{
    TypeName *type_name = makeTypeNameFromNameList(funcname);
    Type type_row = LookupTypeNameExtended(nullptr, type_name, nullptr, false, false);
    if (type_row == nullptr)
        return false;
    Form_qz_type type_form = (Form_qz_type) GETSTRUCT(type_row);
    Oid target = type_form->oid;
    bool usable = type_form->typisdefined && type_form->typtype != TYPTYPE_COMPOSITE;
    ReleaseSysCache(type_row);
    if (!usable)
        return false;

    *target_type = target;
    Node *arg = (Node *) linitial(fargs);
    if (argtype == UNKNOWNOID && IsA(arg, Const))
        return true;

    Oid cast_function;
    switch (find_coercion_pathway(target, argtype, COERCION_EXPLICIT, &cast_function)) {
        case COERCION_PATH_RELABELTYPE:
            return true;
        case COERCION_PATH_COERCEVIAIO:
            return !((argtype == RECORDOID || OidIsValid(typeOrDomainTypeRelid(argtype))) &&
                     TypeCategory(target) == TYPCATEGORY_STRING);
        default:
            return false;
    }
}

/*
 * The default expressions a candidate uses: in named notation those whose parameter
 * numbers the argument map lists after the supplied arguments, else the trailing ones.
 */
static List *
used_default_expressions(HeapTuple proc_tuple, FuncCandidateList best)
{
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);
    if (best->ndargs > proc->pronargdefaults)
        elog(ERROR, "not enough default arguments");

    bool isnull;
    Datum stored = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_proargdefaults,
                                   &isnull);
    if (isnull)
        elog(ERROR, "not enough default arguments");
    List *defaults = (List *) stringToNode(TextDatumGetCString(stored));
    Assert(IsA(defaults, List));

    if (best->argnumbers == nullptr)
        return list_copy_tail(defaults, list_length(defaults) - best->ndargs);

    /* The defaulted parameters are the last ndargs entries of the map. */
    Bitmapset *defaulted = nullptr;
    for (int i = best->nargs - best->ndargs; i < best->nargs; i++)
        defaulted = bms_add_member(defaulted, best->argnumbers[i]);
    List *used = NIL;
    int parameter = best->nominalnargs - proc->pronargdefaults;
    ListCell *cell;
    foreach(cell, defaults) {
        if (bms_is_member(parameter, defaulted))
            used = lappend(used, lfirst(cell));
        parameter++;
    }
    Assert(list_length(used) == best->ndargs);
    bms_free(defaulted);
    return used;
}

static FuncDetailCode
detail_of_kind(char prokind)
{
    switch (prokind) {
        case PROKIND_AGGREGATE:
            return FUNCDETAIL_AGGREGATE;
        case PROKIND_FUNCTION:
            return FUNCDETAIL_NORMAL;
        case PROKIND_PROCEDURE:
            return FUNCDETAIL_PROCEDURE;
        case PROKIND_WINDOW:
            return FUNCDETAIL_WINDOWFUNC;
        default:
            elog(ERROR, "unrecognized prokind: %c", prokind);
            return FUNCDETAIL_NOTFOUND;
    }
}

FuncDetailCode
func_get_detail(List *funcname, List *fargs, List *fargnames, int nargs, Oid *argtypes,
                bool expand_variadic, bool expand_defaults, bool include_out_arguments,
                Oid *funcid, Oid *rettype, bool *retset, int *nvargs, Oid *vatype,
                Oid **true_typeids, List **argdefaults)
{
    *funcid = InvalidOid;
    *rettype = InvalidOid;
    *retset = false;
    *nvargs = 0;
    *vatype = InvalidOid;
    *true_typeids = nullptr;
    if (argdefaults != nullptr)
        *argdefaults = NIL;

    FuncCandidateList raw_candidates =
        FuncnameGetCandidates(funcname, nargs, fargnames, expand_variadic, expand_defaults,
                              include_out_arguments, false);

    /* The exact match is a plain comparison and runs before any coercion test. */
    FuncCandidateList best = nullptr;
    for (FuncCandidateList current = raw_candidates; current != nullptr;
         current = current->next) {
        if (nargs == 0 || memcmp(argtypes, current->args, nargs * sizeof(Oid)) == 0) {
            best = current;
            break;
        }
    }

    if (best == nullptr) {
        Oid target_type;
        if (nargs == 1 && fargs != NIL && fargnames == NIL &&
            is_coercion_call(funcname, fargs, argtypes[0], &target_type)) {
            *rettype = target_type;
            *true_typeids = argtypes;
            return FUNCDETAIL_COERCION;
        }
        if (raw_candidates == nullptr)
            return FUNCDETAIL_NOTFOUND;
        FuncCandidateList candidates;
        int ncandidates = func_match_argtypes(nargs, argtypes, raw_candidates, &candidates);
        if (ncandidates == 1) {
            best = candidates;
        } else if (ncandidates > 1) {
            best = func_select_candidate(nargs, argtypes, candidates);
            if (best == nullptr)
                return FUNCDETAIL_MULTIPLE;
        }
        if (best == nullptr)
            return FUNCDETAIL_NOTFOUND;
    }

    if (!OidIsValid(best->oid))
        return FUNCDETAIL_MULTIPLE;

    /* A VARIADIC array in named notation must bind the variadic (last) parameter. */
    if (fargnames != NIL && !expand_variadic && nargs > 0 &&
        best->argnumbers[nargs - 1] != nargs - 1)
        return FUNCDETAIL_NOTFOUND;

    *funcid = best->oid;
    *nvargs = best->nvargs;
    *true_typeids = best->args;

    if (best->argnumbers != nullptr) {
        int position = 0;
        ListCell *cell;
        foreach(cell, fargs) {
            NamedArgExpr *named = (NamedArgExpr *) lfirst(cell);
            if (IsA(named, NamedArgExpr))
                named->argnumber = best->argnumbers[position];
            position++;
        }
    }

    HeapTuple proc_tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(best->oid));
    if (proc_tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", best->oid);
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);
    *rettype = proc->prorettype;
    *retset = proc->proretset;
    *vatype = proc->provariadic;
    char prokind = proc->prokind;
    if (argdefaults != nullptr && best->ndargs > 0) {
        try {
            *argdefaults = used_default_expressions(proc_tuple, best);
        } catch (...) {
            ReleaseSysCache(proc_tuple);
            throw;
        }
    }
    ReleaseSysCache(proc_tuple);
    return detail_of_kind(prokind);
}

void
make_fn_arguments(ParseState *pstate, List *fargs, Oid *actual_arg_types,
                  Oid *declared_arg_types)
{
    int i = 0;
    ListCell *cell;

    foreach(cell, fargs) {
        if (actual_arg_types[i] != declared_arg_types[i]) {
            Node *node = (Node *) lfirst(cell);
            /* A named argument keeps its wrapper; what it wraps is converted. */
            if (IsA(node, NamedArgExpr)) {
                NamedArgExpr *named = (NamedArgExpr *) node;
                named->arg = coerce_type(pstate, (Node *) named->arg,
                                                  actual_arg_types[i], declared_arg_types[i],
                                                  -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST,
                                                  -1);
            } else {
                lfirst(cell) = coerce_type(pstate, node, actual_arg_types[i],
                                           declared_arg_types[i], -1, COERCION_IMPLICIT,
                                           COERCE_IMPLICIT_CAST, -1);
            }
        }
        i++;
    }
}

/* The placement message of kinds that have their own, or null for the generic one. */
static const char *
srf_placement_message(ParseExprKind kind)
{
    switch (kind) {
        case EXPR_KIND_JOIN_ON:
        case EXPR_KIND_JOIN_USING:
            return "set-returning functions are not allowed in JOIN conditions";
        case EXPR_KIND_WINDOW_FRAME_RANGE:
        case EXPR_KIND_WINDOW_FRAME_ROWS:
        case EXPR_KIND_WINDOW_FRAME_GROUPS:
            return "set-returning functions are not allowed in window definitions";
        case EXPR_KIND_MERGE_WHEN:
            return "set-returning functions are not allowed in MERGE WHEN conditions";
        case EXPR_KIND_CHECK_CONSTRAINT:
        case EXPR_KIND_DOMAIN_CHECK:
            return "set-returning functions are not allowed in check constraints";
        case EXPR_KIND_COLUMN_DEFAULT:
        case EXPR_KIND_FUNCTION_DEFAULT:
            return "set-returning functions are not allowed in DEFAULT expressions";
        case EXPR_KIND_INDEX_EXPRESSION:
            return "set-returning functions are not allowed in index expressions";
        case EXPR_KIND_INDEX_PREDICATE:
            return "set-returning functions are not allowed in index predicates";
        case EXPR_KIND_STATS_EXPRESSION:
            return "set-returning functions are not allowed in statistics expressions";
        case EXPR_KIND_ALTER_COL_TRANSFORM:
            return "set-returning functions are not allowed in transform expressions";
        case EXPR_KIND_EXECUTE_PARAMETER:
            return "set-returning functions are not allowed in EXECUTE parameters";
        case EXPR_KIND_TRIGGER_WHEN:
            return "set-returning functions are not allowed in trigger WHEN conditions";
        case EXPR_KIND_POLICY:
            return "set-returning functions are not allowed in policy expressions";
        case EXPR_KIND_PARTITION_BOUND:
            return "set-returning functions are not allowed in partition bound";
        case EXPR_KIND_PARTITION_EXPRESSION:
            return "set-returning functions are not allowed in partition key expressions";
        case EXPR_KIND_CALL_ARGUMENT:
            return "set-returning functions are not allowed in CALL arguments";
        case EXPR_KIND_COPY_WHERE:
            return "set-returning functions are not allowed in COPY FROM WHERE conditions";
        case EXPR_KIND_GENERATED_COLUMN:
            return "set-returning functions are not allowed in column generation expressions";
        default:
            return nullptr;
    }
}

void
check_srf_call_placement(ParseState *pstate, Node *last_srf, int location)
{
    ParseExprKind kind = pstate->exprKind;
    switch (kind) {
        case EXPR_KIND_NONE:
        case EXPR_KIND_OTHER:
            return;
        case EXPR_KIND_WINDOW_PARTITION:
        case EXPR_KIND_WINDOW_ORDER:
        case EXPR_KIND_SELECT_TARGET:
        case EXPR_KIND_INSERT_TARGET:
        case EXPR_KIND_GROUP_BY:
        case EXPR_KIND_ORDER_BY:
        case EXPR_KIND_DISTINCT_ON:
        case EXPR_KIND_VALUES_SINGLE:
            pstate->hasTargetSRFs = true;
            return;
        case EXPR_KIND_FROM_FUNCTION:
            /* Only the outermost call of a FROM function may return a set. */
            if (pstate->lastSrf != last_srf)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-returning functions must appear at top level of FROM"),
                        parser_errposition(pstate, exprLocation(pstate->lastSrf)));
            return;
        default:
            break;
    }
    if (kind > EXPR_KIND_CYCLE_MARK)
        return;
    const char *message = srf_placement_message(kind);
    if (message != nullptr)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s", message),
                parser_errposition(pstate, location));
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("set-returning functions are not allowed in %s", ParseExprKindName(kind)),
            parser_errposition(pstate, location));
}

/* ----------------------------------------------------------------
 * Building the call
 * ----------------------------------------------------------------
 */

/*
 * The field fieldname of a composite argument, as t.f or f(t) may mean it, or null when
 * the argument has no such field.
 */
static Node *
ParseComplexProjection(ParseState *pstate, const char *fieldname, Node *first_arg,
                       int location)
{
    /* A whole-row reference: the column itself, straight from the namespace item. */
    if (IsA(first_arg, Var) && ((Var *) first_arg)->varattno == InvalidAttrNumber) {
        Var *var = (Var *) first_arg;
        NSItem *nsitem = GetNSItemByRangeTablePosn(pstate, var->varno, var->varlevelsup);
        return scanNSItemForColumn(pstate, nsitem, var->varlevelsup, fieldname, location);
    }

    TupleDesc descriptor;
    if (IsA(first_arg, Var) && ((Var *) first_arg)->vartype == RECORDOID)
        descriptor = expandRecordVariable(pstate, (Var *) first_arg, 0);
    else
        descriptor = get_expr_result_tupdesc(first_arg, true);
    if (descriptor == nullptr)
        return nullptr;

    for (int i = 0; i < descriptor->attribute_count; i++) {
        Form_qz_attribute attribute = TupleDescAttr(descriptor, i);
        if (attribute->attisdropped || strcmp(fieldname, NameStr(attribute->attname)) != 0)
            continue;
        FieldSelect *select = makeNode(FieldSelect);
        select->arg = first_arg;
        select->fieldnum = (AttrNumber) (i + 1);
        select->resulttype = attribute->atttypid;
        select->resulttypmod = attribute->atttypmod;
        select->resultcollid = attribute->attcollation;
        return (Node *) select;
    }
    return nullptr;
}

[[noreturn]] static void
report_too_many_arguments(ParseState *pstate, int location)
{
    ereport(ERROR, errcode(ERRCODE_TOO_MANY_ARGUMENTS),
            errmsg_plural("cannot pass more than %d argument to a function",
                          "cannot pass more than %d arguments to a function", FUNC_MAX_ARGS,
                          FUNC_MAX_ARGS),
            parser_errposition(pstate, location));
    qz_unreachable();
}

/* The argument names of the call, checked: unique, and only after the positional ones. */
static List *
collect_argument_names(ParseState *pstate, List *fargs)
{
    List *argnames = NIL;
    ListCell *cell;

    foreach(cell, fargs) {
        Node *arg = (Node *) lfirst(cell);
        if (IsA(arg, NamedArgExpr)) {
            NamedArgExpr *named = (NamedArgExpr *) arg;
            ListCell *seen;
            foreach(seen, argnames) {
                if (strcmp(named->name, (const char *) lfirst(seen)) == 0)
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("argument name \"%s\" used more than once", named->name),
                            parser_errposition(pstate, named->location));
            }
            argnames = lappend(argnames, named->name);
        } else if (argnames != NIL) {
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("positional argument cannot follow named argument"),
                    parser_errposition(pstate, exprLocation(arg)));
        }
    }
    return argnames;
}

/* Aggregate decorations on a call that found no aggregate are refused, in this order. */
static void
reject_aggregate_decorations(ParseState *pstate, FuncCall *fn, List *funcname, int location)
{
    const char *name = NameListToString(funcname);
    if (fn->agg_star)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("%s(*) specified, but %s is not an aggregate function", name, name),
                parser_errposition(pstate, location));
    if (fn->agg_distinct)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("DISTINCT specified, but %s is not an aggregate function", name),
                parser_errposition(pstate, location));
    if (fn->agg_within_group)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("WITHIN GROUP specified, but %s is not an aggregate function", name),
                parser_errposition(pstate, location));
    if (fn->agg_order != NIL)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("ORDER BY specified, but %s is not an aggregate function", name),
                parser_errposition(pstate, location));
    if (fn->agg_filter != nullptr)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("FILTER specified, but %s is not an aggregate function", name),
                parser_errposition(pstate, location));
    if (fn->over != nullptr)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("OVER specified, but %s is not a window function nor an aggregate "
                       "function",
                       name),
                parser_errposition(pstate, location));
}

/*
 * An ordered-set aggregate's direct arguments must match its catalog count; a variadic one
 * is checked against what its variadic parameter absorbed.
 */
static void
check_ordered_set_arguments(ParseState *pstate, List *funcname, int nargs,
                            const Oid *actual_arg_types, List *argnames, int nvargs,
                            Oid vatype, char aggkind, int catalog_direct, FuncCall *fn,
                            int location)
{
    int aggregated = list_length(fn->agg_order);
    int direct = nargs - aggregated;
    bool matches;
    bool variadic_both = false;

    if (!OidIsValid(vatype)) {
        matches = direct == catalog_direct;
    } else {
        int declared = nargs;
        if (nvargs > 1)
            declared -= nvargs - 1;
        if (catalog_direct < declared) {
            matches = direct == catalog_direct;
        } else {
            variadic_both = true;
            matches = aggkind == AGGKIND_HYPOTHETICAL ? nvargs == 2 * aggregated
                                                     : nvargs > aggregated;
        }
    }
    if (matches)
        return;

    const char *name = NameListToString(funcname);
    const char *signature = func_signature_string(funcname, nargs, argnames, actual_arg_types);
    if (!variadic_both)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("function %s does not exist", signature),
                errhint_plural("There is an ordered-set aggregate %s, but it requires %d "
                               "direct argument, not %d.",
                               "There is an ordered-set aggregate %s, but it requires %d "
                               "direct arguments, not %d.",
                               catalog_direct, name, catalog_direct, direct),
                parser_errposition(pstate, location));
    if (aggkind == AGGKIND_HYPOTHETICAL)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("function %s does not exist", signature),
                errhint("To use the hypothetical-set aggregate %s, the number of hypothetical "
                        "direct arguments (here %d) must match the number of ordering columns "
                        "(here %d).",
                        name, nvargs - aggregated, aggregated),
                parser_errposition(pstate, location));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
            errmsg("function %s does not exist", signature),
            errhint_plural("There is an ordered-set aggregate %s, but it requires at least %d "
                           "direct argument.",
                           "There is an ordered-set aggregate %s, but it requires at least %d "
                           "direct arguments.",
                           catalog_direct, name, catalog_direct),
            parser_errposition(pstate, location));
}

/*
 * A hypothetical-set aggregate declared on "any" compares each hypothetical direct argument
 * with its ordering column: both are converted to their common type.
 */
static void
unify_hypothetical_args(ParseState *pstate, List *fargs, int numAggregatedArgs,
                        Oid *actual_arg_types, Oid *declared_arg_types)
{
    int numDirectArgs = list_length(fargs) - numAggregatedArgs;
    int numNonHypotheticalArgs = numDirectArgs - numAggregatedArgs;
    if (numNonHypotheticalArgs < 0)
        elog(ERROR, "incorrect number of arguments to hypothetical-set aggregate");

    for (int hargpos = numNonHypotheticalArgs; hargpos < numDirectArgs; hargpos++) {
        int aargpos = numDirectArgs + (hargpos - numNonHypotheticalArgs);
        if (declared_arg_types[hargpos] != declared_arg_types[aargpos])
            elog(ERROR, "hypothetical-set aggregate has inconsistent declared argument types");
        if (declared_arg_types[hargpos] != ANYOID)
            continue;

        ListCell *harg = list_nth_cell(fargs, hargpos);
        ListCell *aarg = list_nth_cell(fargs, aargpos);
        /* The ordering column comes first: its type is preferred. */
        List *pair = list_make2(lfirst(aarg), lfirst(harg));
        Oid common = select_common_type(pstate, pair, "WITHIN GROUP", nullptr);
        int32 common_typmod = select_common_typmod(pstate, pair, common);
        lfirst(harg) = coerce_type(pstate, (Node *) lfirst(harg), actual_arg_types[hargpos],
                                   common, common_typmod, COERCION_IMPLICIT,
                                   COERCE_IMPLICIT_CAST, -1);
        actual_arg_types[hargpos] = common;
        lfirst(aarg) = coerce_type(pstate, (Node *) lfirst(aarg), actual_arg_types[aargpos],
                                   common, common_typmod, COERCION_IMPLICIT,
                                   COERCE_IMPLICIT_CAST, -1);
        actual_arg_types[aargpos] = common;
    }
}

/*
 * Gathers the trailing nvargs arguments into one array argument, as the variadic
 * parameter receives them.
 */
static List *
collect_variadic_arguments(ParseState *pstate, List *fargs, int nvargs)
{
    int first = list_length(fargs) - nvargs;
    List *elements = NIL;
    int location = -1;

    for (int i = first; i < list_length(fargs); i++) {
        Node *element = (Node *) list_nth(fargs, i);
        elements = lappend(elements, element);
        if (location < 0)
            location = exprLocation(element);
    }
    Oid element_type = exprType((Node *) linitial(elements));
    Oid array_type = get_array_type(element_type);
    if (!OidIsValid(array_type))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("could not find array type for data type %s",
                       format_type_be(element_type)),
                parser_errposition(pstate, location));

    ArrayExpr *array = makeNode(ArrayExpr);
    array->array_typeid = array_type;
    array->element_typeid = element_type;
    array->elements = elements;
    array->multidims = false;
    array->list_start = -1;
    array->list_end = -1;
    array->location = location;
    return lappend(list_truncate(fargs, first), array);
}

/* The Aggref of an aggregate called without OVER, checked and handed to aggregate analysis. */
static Node *
make_aggregate_call(ParseState *pstate, FuncCall *fn, List *funcname, Oid funcid,
                    Oid rettype, bool retset, bool func_variadic, char aggkind,
                    List *fargs, List *argnames, Node *filter, int location)
{
    Aggref *aggref = makeNode(Aggref);
    aggref->aggfnoid = funcid;
    aggref->aggtype = rettype;
    aggref->aggfilter = filter;
    aggref->aggstar = fn->agg_star;
    aggref->aggvariadic = func_variadic;
    aggref->aggkind = aggkind;
    aggref->aggpresorted = false;
    aggref->aggsplit = AGGSPLIT_SIMPLE;
    aggref->aggno = -1;
    aggref->aggtransno = -1;
    aggref->location = location;

    if (fargs == NIL && !fn->agg_star && !fn->agg_within_group)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("%s(*) must be used to call a parameterless aggregate function",
                       NameListToString(funcname)),
                parser_errposition(pstate, location));
    if (retset)
        ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                errmsg("aggregates cannot return sets"), parser_errposition(pstate, location));
    if (argnames != NIL)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("aggregates cannot use named arguments"),
                parser_errposition(pstate, location));

    transformAggregateCall(pstate, aggref, fargs, fn->agg_order, fn->agg_distinct);
    return (Node *) aggref;
}

/* The WindowFunc of a window function or of an aggregate with OVER. */
static Node *
make_window_call(ParseState *pstate, FuncCall *fn, List *funcname, Oid funcid, Oid rettype,
                 bool retset, bool is_aggregate, List *fargs, Node *filter, Node *last_srf,
                 int location)
{
    WindowFunc *wfunc = makeNode(WindowFunc);
    wfunc->winfnoid = funcid;
    wfunc->wintype = rettype;
    wfunc->args = fargs;
    wfunc->winstar = fn->agg_star;
    wfunc->winagg = is_aggregate;
    wfunc->aggfilter = filter;
    wfunc->runCondition = NIL;
    wfunc->location = location;

    if (fn->agg_distinct)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("DISTINCT is not implemented for window functions"),
                parser_errposition(pstate, location));
    if (is_aggregate && fargs == NIL && !fn->agg_star)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("%s(*) must be used to call a parameterless aggregate function",
                       NameListToString(funcname)),
                parser_errposition(pstate, location));
    if (fn->agg_order != NIL)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("aggregate ORDER BY is not implemented for window functions"),
                parser_errposition(pstate, location));
    if (!is_aggregate && fn->agg_filter != nullptr)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("FILTER is not implemented for non-aggregate window functions"),
                parser_errposition(pstate, location));
    if (pstate->lastSrf != last_srf)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("window function calls cannot contain set-returning function calls"),
                errhint("You might be able to move the set-returning function into a LATERAL "
                        "FROM item."),
                parser_errposition(pstate, exprLocation(pstate->lastSrf)));
    if (retset)
        ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                errmsg("window functions cannot return sets"),
                parser_errposition(pstate, location));

    transformWindowFuncCall(pstate, wfunc, fn->over);
    return (Node *) wfunc;
}

/* The reports of a call that found no routine, or several. */
[[noreturn]] static void
report_unresolved_call(ParseState *pstate, FuncDetailCode fdresult, FuncCall *fn,
                       bool proc_call, List *funcname, int nargs, List *argnames,
                       const Oid *actual_arg_types, int location)
{
    const char *signature = func_signature_string(funcname, nargs, argnames, actual_arg_types);
    if (fdresult == FUNCDETAIL_MULTIPLE) {
        if (proc_call)
            ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                    errmsg("procedure %s is not unique", signature),
                    errhint("Could not choose a best candidate procedure. You might need to add "
                            "explicit type casts."),
                    parser_errposition(pstate, location));
        ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                errmsg("function %s is not unique", signature),
                errhint("Could not choose a best candidate function. You might need to add "
                        "explicit type casts."),
                parser_errposition(pstate, location));
    }
    if (fn != nullptr && list_length(fn->agg_order) > 1 && !fn->agg_within_group)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("function %s does not exist", signature),
                errhint("No aggregate function matches the given name and argument types. "
                        "Perhaps you misplaced ORDER BY; ORDER BY must appear after all "
                        "regular arguments of the aggregate."),
                parser_errposition(pstate, location));
    if (proc_call)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("procedure %s does not exist", signature),
                errhint("No procedure matches the given name and argument types. You might "
                        "need to add explicit type casts."),
                parser_errposition(pstate, location));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
            errmsg("function %s does not exist", signature),
            errhint("No function matches the given name and argument types. You might need "
                    "to add explicit type casts."),
            parser_errposition(pstate, location));
    qz_unreachable();
}

/* The aggregate's kind and direct-argument count from its catalog row. */
static void
aggregate_kind(Oid funcid, char *aggkind, int *numdirectargs)
{
    HeapTuple tuple = SearchSysCache1(CACHE_AGGREGATE_BY_FUNCTION, ObjectIdGetDatum(funcid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for aggregate %u", funcid);
    Form_qz_aggregate aggregate = (Form_qz_aggregate) GETSTRUCT(tuple);
    *aggkind = aggregate->aggkind;
    *numdirectargs = aggregate->aggnumdirectargs;
    ReleaseSysCache(tuple);
}

Node *
ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, Node *last_srf,
                  FuncCall *fn, bool proc_call, int location)
{
    bool is_column = fn == nullptr;
    bool agg_within_group = fn != nullptr && fn->agg_within_group;
    bool agg_star = fn != nullptr && fn->agg_star;
    bool agg_distinct = fn != nullptr && fn->agg_distinct;
    bool func_variadic = fn != nullptr && fn->func_variadic;
    List *agg_order = fn != nullptr ? fn->agg_order : NIL;
    Node *agg_filter = fn != nullptr ? fn->agg_filter : nullptr;
    WindowDef *over = fn != nullptr ? fn->over : nullptr;
    CoercionFormat funcformat = fn != nullptr ? fn->funcformat : COERCE_EXPLICIT_CALL;

    if (agg_filter != nullptr)
        agg_filter = transformWhereClause(pstate, agg_filter, EXPR_KIND_FILTER, "FILTER");

    if (list_length(fargs) > FUNC_MAX_ARGS)
        report_too_many_arguments(pstate, location);

    /*
     * A void parameter marker stands for no argument at all in a call (so that a client can
     * pass "nothing"); column syntax and WITHIN GROUP keep it.
     */
    Oid actual_arg_types[FUNC_MAX_ARGS];
    int nargs = 0;
    List *kept = NIL;
    ListCell *cell;
    foreach(cell, fargs) {
        Node *arg = (Node *) lfirst(cell);
        Oid argtype = exprType(arg);
        if (!is_column && !agg_within_group && argtype == VOIDOID && IsA(arg, Param))
            continue;
        kept = lappend(kept, arg);
        actual_arg_types[nargs++] = argtype;
    }
    fargs = kept;

    List *argnames = collect_argument_names(pstate, fargs);

    bool could_be_projection =
        nargs == 1 && !proc_call && agg_order == NIL && agg_filter == nullptr && !agg_star &&
        !agg_distinct && over == nullptr && !func_variadic && argnames == NIL &&
        list_length(funcname) == 1 &&
        (actual_arg_types[0] == RECORDOID ||
         OidIsValid(typeOrDomainTypeRelid(actual_arg_types[0])));
    if (could_be_projection && is_column) {
        Node *field = ParseComplexProjection(pstate, ((String *) linitial(funcname))->strval,
                                             (Node *) linitial(fargs), location);
        if (field != nullptr)
            return field;
    }

    Oid funcid;
    Oid rettype;
    bool retset;
    int nvargs;
    Oid vatype;
    Oid *declared_arg_types;
    List *argdefaults;
    ParseCallbackState position;
    setup_parser_errposition_callback(&position, pstate, location);
    FuncDetailCode fdresult =
        func_get_detail(funcname, fargs, argnames, nargs, actual_arg_types, !func_variadic,
                        true, proc_call, &funcid, &rettype, &retset, &nvargs, &vatype,
                        &declared_arg_types, &argdefaults);
    cancel_parser_errposition_callback(&position);

    if (proc_call && (fdresult == FUNCDETAIL_NORMAL || fdresult == FUNCDETAIL_AGGREGATE ||
                      fdresult == FUNCDETAIL_WINDOWFUNC || fdresult == FUNCDETAIL_COERCION))
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("%s is not a procedure",
                       func_signature_string(funcname, nargs, argnames, actual_arg_types)),
                errhint("To call a function, use SELECT."), parser_errposition(pstate, location));
    if (!proc_call && fdresult == FUNCDETAIL_PROCEDURE)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("%s is a procedure",
                       func_signature_string(funcname, nargs, argnames, actual_arg_types)),
                errhint("To call a procedure, use CALL."), parser_errposition(pstate, location));

    if ((fdresult == FUNCDETAIL_NORMAL || fdresult == FUNCDETAIL_PROCEDURE ||
         fdresult == FUNCDETAIL_COERCION) &&
        fn != nullptr)
        reject_aggregate_decorations(pstate, fn, funcname, location);

    char aggkind = 0;
    switch (fdresult) {
        case FUNCDETAIL_NORMAL:
        case FUNCDETAIL_PROCEDURE:
            break;
        case FUNCDETAIL_AGGREGATE: {
            int catalog_direct;
            aggregate_kind(funcid, &aggkind, &catalog_direct);
            if (AGGKIND_IS_ORDERED_SET(aggkind)) {
                if (!agg_within_group)
                    ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("WITHIN GROUP is required for ordered-set aggregate %s",
                                   NameListToString(funcname)),
                            parser_errposition(pstate, location));
                if (over != nullptr)
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("OVER is not supported for ordered-set aggregate %s",
                                   NameListToString(funcname)),
                            parser_errposition(pstate, location));
                check_ordered_set_arguments(pstate, funcname, nargs, actual_arg_types,
                                            argnames, nvargs, vatype, aggkind, catalog_direct,
                                            fn, location);
                if (aggkind == AGGKIND_HYPOTHETICAL)
                    unify_hypothetical_args(pstate, fargs, list_length(agg_order),
                                            actual_arg_types, declared_arg_types);
            } else if (agg_within_group) {
                ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("%s is not an ordered-set aggregate, so it cannot have WITHIN "
                               "GROUP",
                               NameListToString(funcname)),
                        parser_errposition(pstate, location));
            }
            break;
        }
        case FUNCDETAIL_WINDOWFUNC:
            if (over == nullptr)
                ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("window function %s requires an OVER clause",
                               NameListToString(funcname)),
                        parser_errposition(pstate, location));
            if (agg_within_group)
                ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("window function %s cannot have WITHIN GROUP",
                               NameListToString(funcname)),
                        parser_errposition(pstate, location));
            break;
        case FUNCDETAIL_COERCION:
            return coerce_type(pstate, (Node *) linitial(fargs), actual_arg_types[0], rettype,
                               -1, COERCION_EXPLICIT, COERCE_EXPLICIT_CALL, location);
        case FUNCDETAIL_MULTIPLE:
        case FUNCDETAIL_NOTFOUND:
            if (is_column)
                return nullptr;
            if (fdresult == FUNCDETAIL_NOTFOUND && could_be_projection) {
                Node *field = ParseComplexProjection(pstate, ((String *) linitial(funcname))->strval,
                                                     (Node *) linitial(fargs), location);
                if (field != nullptr)
                    return field;
            }
            report_unresolved_call(pstate, fdresult, fn, proc_call, funcname, nargs, argnames,
                                   actual_arg_types, location);
    }

    /* Defaults count as arguments for type resolution, though the call does not hold them. */
    foreach(cell, argdefaults) {
        if (nargs >= FUNC_MAX_ARGS)
            report_too_many_arguments(pstate, location);
        actual_arg_types[nargs++] = exprType((Node *) lfirst(cell));
    }

    rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargs,
                                               rettype, false);
    make_fn_arguments(pstate, fargs, actual_arg_types, declared_arg_types);

    if (!OidIsValid(vatype)) {
        func_variadic = false;
    } else if (nvargs > 0 && vatype != ANYOID) {
        fargs = collect_variadic_arguments(pstate, fargs, nvargs);
        func_variadic = true;
    } else if (vatype == ANYOID && func_variadic && fargs != NIL) {
        Node *last = (Node *) llast(fargs);
        if (!OidIsValid(get_base_element_type(exprType(last))))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("VARIADIC argument must be an array"),
                    parser_errposition(pstate, exprLocation(last)));
    }

    if (retset)
        check_srf_call_placement(pstate, last_srf, location);

    Node *result;
    if (fdresult == FUNCDETAIL_NORMAL || fdresult == FUNCDETAIL_PROCEDURE) {
        FuncExpr *call = makeNode(FuncExpr);
        call->funcid = funcid;
        call->funcresulttype = rettype;
        call->funcretset = retset;
        call->funcvariadic = func_variadic;
        call->funcformat = funcformat;
        call->args = fargs;
        call->location = location;
        result = (Node *) call;
    } else if (fdresult == FUNCDETAIL_AGGREGATE && over == nullptr) {
        result = make_aggregate_call(pstate, fn, funcname, funcid, rettype, retset,
                                     func_variadic, aggkind, fargs, argnames, agg_filter,
                                     location);
    } else {
        result = make_window_call(pstate, fn, funcname, funcid, rettype, retset,
                                  fdresult == FUNCDETAIL_AGGREGATE, fargs, agg_filter, last_srf,
                                  location);
    }

    if (retset)
        pstate->lastSrf = result;
    return result;
}

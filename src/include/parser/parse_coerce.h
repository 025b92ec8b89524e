/*
 * parser/parse_coerce.h
 *    Type coercion of parse analysis: whether a value of one type can become a value of
 *    another at a given strictness, the conversion nodes that do it, the common type of a set
 *    of expressions, and the resolution of polymorphic argument and result types.
 *
 * Everything here reads the type, cast and function catalogs through the system caches and
 * holds no cache reference when it returns. Nodes are built in the current memory context.
 */
#ifndef PARSER_PARSE_COERCE_H
#define PARSER_PARSE_COERCE_H

#include "nodes/expr_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/parse_node.h"

/*
 * How strict a conversion is; a larger level allows everything a smaller one allows:
 * implicit (arguments, common types), assignment (storing into a column), assignment in the
 * procedural language (also I/O conversion whenever nothing else exists), explicit (CAST).
 */
typedef CoercionContext CoercionLevel;
/* How a conversion node is displayed; to hide one is to make it an implicit cast. */
typedef CoercionFormat CoercionDisplay;

/* How find_coercion_pathway says a conversion is done. */
typedef enum CoercionPathKind
{
    COERCION_PATH_NONE = 0,        /* not possible at this level */
    COERCION_PATH_FUNC = 1,        /* a conversion function */
    COERCION_PATH_RELABELTYPE = 2, /* binary compatible: no work at run time */
    COERCION_PATH_ARRAYCOERCE = 3, /* each element converted */
    COERCION_PATH_COERCEVIAIO = 4, /* output function of the source, input of the target */
} CoercionPathKind;

/* The category letter of a type ('S' string ...); 0 is the invalid category. */
typedef char TYPCATEGORY;

#define TYPCATEGORY_INVALID '\0'
#define TYPCATEGORY_STRING 'S'

/* ---- Binary compatibility and categories ---- */

/* Whether a value of the source type can be used as the target type without conversion. */
bool IsBinaryCoercible(Oid srctype, Oid targettype);
/* The same; *castoid receives the binary cast that says so, or 0. */
bool IsBinaryCoercibleWithCast(Oid srctype, Oid targettype, Oid *castoid);
TYPCATEGORY TypeCategory(Oid type);
/* The type's preferred flag when category is its own or the invalid category; else false. */
bool IsPreferredType(TYPCATEGORY category, Oid type);
/* Whether the row type belongs to a typed table created OF the given composite type. */
bool typeIsOfTypedTable(Oid reltypeId, Oid reloftypeId);

/* ---- Conversions ---- */

/*
 * Whether every input type converts to the target type in the same position at the level;
 * polymorphic targets are checked together once every position is acceptable.
 */
bool can_coerce_type(int nargs, const Oid *input_typeids, const Oid *target_typeids,
                     CoercionContext ccontext);

/*
 * The expression converted to the target type and typmod (length coercion included), or
 * null when can_coerce_type refuses. A COLLATE on top survives only on a collatable target.
 */
Node *coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype,
                            int32 targettypmod, CoercionContext ccontext,
                            CoercionFormat cformat, int location);

/*
 * The expression converted to the target type; the caller has asked can_coerce_type. The
 * typmod reaches cast functions taking one, an interval literal's input and a domain's
 * typmod step; the length coercion of the result itself is the caller's.
 */
Node *coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId,
                  int32 targetTypeMod, CoercionContext ccontext, CoercionFormat cformat,
                  int location);

/*
 * arg (of the base type, or binary compatible with it) under a CoerceToDomain of the domain,
 * after the base typmod is applied; arg itself when the base type is the target.
 */
Node *coerce_to_domain(Node *arg, Oid baseTypeId, int32 baseTypeMod, Oid typeId,
                       CoercionContext ccontext, CoercionFormat cformat, int location,
                       bool hideInputCoercion);

/* A null constant of the type, under a domain coercion when the type is a domain. */
Node *coerce_null_to_domain(Oid typid, int32 typmod, Oid collation, int typlen,
                            bool typbyval);

/*
 * The expression converted at the assignment level, or the error that names the construct;
 * a set-returning expression is refused too.
 */
Node *coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName);
Node *coerce_to_specific_type(ParseState *pstate, Node *node, Oid targetTypeId,
                              const char *constructName);
Node *coerce_to_specific_type_typmod(ParseState *pstate, Node *node, Oid targetTypeId,
                                     int32 targetTypmod, const char *constructName);

/* Adds the error position: coerce_location, or the expression's own when that is -1. */
int parser_coercion_errposition(ParseState *pstate, int coerce_location, Node *input_expr);

/* ---- Common types ---- */

/*
 * The type the expressions resolve to together; *which_expr (when given) receives the
 * expression that decided it. Without a context the answer is 0 when there is none,
 * otherwise the error names the context.
 */
Oid select_common_type(ParseState *pstate, List *exprs, const char *context,
                       Node **which_expr);
/* The same over bare types; 0 when there is none and noerror, else an ERROR. */
Oid select_common_type_from_oids(int nargs, const Oid *typeids, bool noerror);
/* The typmod all the expressions share when all have the common type, else -1. */
int32 select_common_typmod(ParseState *pstate, List *exprs, Oid common_type);
/* One member of a set converted implicitly to the chosen type, or the error naming context. */
Node *coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId,
                            const char *context);
/* Whether every expression converts implicitly to the common type. */
bool verify_common_type(Oid common_type, List *exprs);

/* ---- Pathways ---- */

CoercionPathKind find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId,
                                       CoercionContext ccontext, Oid *funcid);
/* The length-coercion function of the type (of its element for an array), or none. */
CoercionPathKind find_typmod_coercion_function(Oid typeId, Oid *funcid);

/* ---- Polymorphic types ---- */

/* Whether the actual types can stand for the polymorphic declared types; never an error. */
bool check_generic_type_consistency(const Oid *actual_arg_types, const Oid *declared_arg_types,
                                    int nargs);
/*
 * The actual result type for the declared one. Compatible-family declared argument types,
 * and element-family ones whose input is unknown, are replaced by what they resolved to.
 * With allow_poly, polymorphic actual types (inside another polymorphic routine) may match.
 */
Oid enforce_generic_type_consistency(const Oid *actual_arg_types, Oid *declared_arg_types,
                                     int nargs, Oid rettype, bool allow_poly);

/*
 * Null when a routine with these input types may have this result type; else the detail
 * text of why not: a polymorphic result needs a polymorphic input to be deduced from, and
 * an internal result needs an internal input.
 */
char *check_valid_polymorphic_signature(Oid ret_type, const Oid *declared_arg_types,
                                        int nargs);
char *check_valid_internal_signature(Oid ret_type, const Oid *declared_arg_types, int nargs);

#endif /* PARSER_PARSE_COERCE_H */

/*
 * parser/parse_oper.h
 *    Operators found by name and exact operand types, as commands that name an operator with
 *    its operand types need them, and the signature text of messages.
 */
#ifndef PARSER_PARSE_OPER_H
#define PARSER_PARSE_OPER_H

#include "access/htup.h"
#include "nodes/qz_list.h"
#include "parser/parse_node.h"

struct ObjectWithArgs;

/* An operator's catalog row, referenced from the catalog cache: the caller releases it. */
typedef HeapTuple Operator;

/*
 * The binary operator opname means for these operand types, which convert to its declared
 * types implicitly; null when there is none and noError. Results are remembered per process
 * by name, operand types and search path.
 */
Operator oper(ParseState *pstate, List *opname, Oid ltypeId, Oid rtypeId, bool noError,
              int location);
/* The same for a prefix operator. */
Operator left_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location);
/* As oper, but the operand types must be binary-coercible to the declared ones. */
Operator compatible_oper(ParseState *pstate, List *op, Oid arg1, Oid arg2, bool noError,
                         int location);
Oid compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError);

Oid oprid(Operator op);
Oid oprfuncid(Operator op);

/*
 * The OpExpr of ltree opname rtree (ltree null for a prefix operator), operands converted.
 * last_srf is pstate->lastSrf as it was before the operands were analysed.
 */
Node *make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, Node *last_srf,
              int location);
/* The ScalarArrayOpExpr of ltree opname ANY (useOr) or ALL (rtree), an array. */
Node *make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree,
                           Node *rtree, int location);

/*
 * The type's default ordering and equality operators and whether it hashes; any output may
 * be null. A needed operator that is missing is an ERROR.
 */
void get_sort_group_operators(Oid argtype, bool needLT, bool needEQ, bool needGT, Oid *ltOpr,
                              Oid *eqOpr, Oid *gtOpr, bool *isHashable);

/*
 * The operator named opername with exactly these operand types (oprleft invalid for a
 * prefix operator), or the invalid OID when there is none and noError. Errors carry the
 * position of location when pstate is given.
 */
Oid LookupOperName(ParseState *pstate, List *opername, Oid oprleft, Oid oprright, bool noError,
                   int location);
/* The same from a name and two operand type names (a null one meaning none). */
Oid LookupOperWithArgs(struct ObjectWithArgs *oper, bool noError);

/* "left name right" for messages; the left type and its blank are left out when invalid. */
const char *op_signature_string(List *op, Oid arg1, Oid arg2);

#endif /* PARSER_PARSE_OPER_H */

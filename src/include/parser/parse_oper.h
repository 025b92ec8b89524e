/*
 * parser/parse_oper.h
 *    Operators found by name and exact operand types, as commands that name an operator with
 *    its operand types need them, and the signature text of messages.
 */
#ifndef PARSER_PARSE_OPER_H
#define PARSER_PARSE_OPER_H

#include "nodes/qz_list.h"
#include "parser/parse_node.h"

struct ObjectWithArgs;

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

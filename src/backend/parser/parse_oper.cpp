/*
 * parse_oper.cpp
 *    Operators found by name and exact operand types, for commands that name an operator
 *    with its operand types (ALTER, DROP, COMMENT and the object addresses behind them), and
 *    the operator signature text of messages.
 *
 * Relies on the operator lookup of catalog/namespace (search path order) and on the
 * type-name lookups of parse_type. Nothing is kept between calls.
 */
#include "norvex.h"

#include "catalog/namespace.h"
#include "lib/stringinfo.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"

Oid
LookupOperName(ParseState *pstate, List *opername, Oid oprleft, Oid oprright, bool noError,
               int location)
{
    Oid result = OpernameGetOprid(opername, oprleft, oprright);
    if (OidIsValid(result))
        return result;
    if (noError)
        return InvalidOid;
    if (!OidIsValid(oprright))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("postfix operators are not supported"),
                parser_errposition(pstate, location));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
            errmsg("operator does not exist: %s", op_signature_string(opername, oprleft, oprright)),
            parser_errposition(pstate, location));
    return InvalidOid;
}

/* An operand type name; a null one (NONE) is no operand. */
static Oid
operand_type(const TypeName *type_name, bool noError)
{
    if (type_name == nullptr)
        return InvalidOid;
    return LookupTypeNameOid(nullptr, type_name, noError);
}

Oid
LookupOperWithArgs(ObjectWithArgs *oper, bool noError)
{
    Assert(list_length(oper->objargs) == 2);
    Oid left = operand_type((const TypeName *) list_nth(oper->objargs, 0), noError);
    Oid right = operand_type((const TypeName *) list_nth(oper->objargs, 1), noError);
    return LookupOperName(nullptr, oper->objname, left, right, noError, -1);
}

const char *
op_signature_string(List *op, Oid arg1, Oid arg2)
{
    StringInfoData text;

    initStringInfo(&text);
    if (OidIsValid(arg1))
        appendStringInfo(&text, "%s ", format_type_be(arg1));
    appendStringInfoString(&text, NameListToString(op));
    appendStringInfo(&text, " %s", format_type_be(arg2));
    return text.data;
}

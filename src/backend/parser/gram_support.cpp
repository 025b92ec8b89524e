/*
 * gram_support.cpp
 *    The node-building and checking routines of the grammar's actions.
 *
 * Relies on the node constructors of nodes/makefuncs and on the scanner for cursor
 * positions. Everything is allocated in the current memory context, which is the one the
 * parse runs in; nothing here frees memory.
 *
 * Kept out of the generated grammar so that the grammar's own file holds little more than
 * its tables and actions.
 */
#include "norvex.h"

#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "parser/gram_support.h"
#include "parser/parser.h"
#include "port/qz_strings.h"

#define parser_errposition(pos) scanner_errposition(pos, yyscanner)

static inline char *
string_value(void *node)
{
    return ((String *) node)->strval;
}

/* ----------------------------------------------------------------
 * Statement list
 * ----------------------------------------------------------------
 */

RawStmt *
makeRawStatement(Node *stmt, int location)
{
    RawStmt *rawstmt = makeNode(RawStmt);

    rawstmt->stmt = stmt;
    rawstmt->stmt_location = location;
    rawstmt->stmt_len = 0; /* up to the end of the string, until a semicolon says otherwise */
    return rawstmt;
}

/* The length is set once, by the first semicolon after the statement. */
void
setRawStatementEnd(RawStmt *rawstmt, int end_location)
{
    if (rawstmt->stmt_len <= 0)
        rawstmt->stmt_len = end_location - rawstmt->stmt_location;
}

/* ----------------------------------------------------------------
 * Names
 * ----------------------------------------------------------------
 */

List *
SystemFuncName(char *name)
{
    return list_make2(makeString((char *) "qz_catalog"), makeString(name));
}

TypeName *
SystemTypeName(char *name)
{
    return makeTypeNameFromNameList(SystemFuncName(name));
}

TypeName *
makeSystemType(const char *name, int location)
{
    TypeName *type_name = SystemTypeName((char *) name);

    type_name->location = location;
    return type_name;
}

/* Type modifiers are expressions: no parameter names, no ORDER BY. */
List *
checkTypeModifiers(List *modifiers, List *sort_clause, int sort_location,
                   core_yyscan_t yyscanner)
{
    ListCell *cell;

    foreach(cell, modifiers) {
        NamedArgExpr *modifier = (NamedArgExpr *) lfirst(cell);

        if (IsA(modifier, NamedArgExpr))
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("type modifier cannot have parameter name"),
                    parser_errposition(modifier->location));
    }
    if (sort_clause != NIL)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("type modifier cannot have ORDER BY"), parser_errposition(sort_location));
    return modifiers;
}

/* Every part must be a name: no "*", no subscript. */
List *
checkQualifiedName(List *names, core_yyscan_t yyscanner)
{
    ListCell *cell;

    foreach(cell, names) {
        if (!IsA(lfirst(cell), String))
            scanner_yyerror("syntax error", yyscanner);
    }
    return names;
}

List *
checkFunctionName(List *names, core_yyscan_t yyscanner)
{
    return checkQualifiedName(names, yyscanner);
}

/* A "*" may only come last. */
List *
checkIndirection(List *indirection, core_yyscan_t yyscanner)
{
    ListCell *cell;

    foreach(cell, indirection) {
        if (IsA(lfirst(cell), A_Star) && cell != list_last_cell(indirection))
            scanner_yyerror("improper use of \"*\"", yyscanner);
    }
    return indirection;
}

/*
 * A column reference: the name and the field selections up to the first subscript make
 * the ColumnRef; from a subscript on, the rest is an indirection over it.
 */
Node *
makeColumnReference(char *colname, List *indirection, int location, core_yyscan_t yyscanner)
{
    ColumnRef *column = makeNode(ColumnRef);
    int position = 0;
    ListCell *cell;

    column->location = location;
    foreach(cell, indirection) {
        if (IsA(lfirst(cell), A_Indices)) {
            A_Indirection *result = makeNode(A_Indirection);

            if (position == 0) {
                column->fields = list_make1(makeString(colname));
            } else {
                column->fields = list_copy_head(indirection, position);
                column->fields = lcons(makeString(colname), column->fields);
            }
            result->arg = (Node *) column;
            result->indirection = checkIndirection(list_copy_tail(indirection, position),
                                                   yyscanner);
            return (Node *) result;
        }
        if (IsA(lfirst(cell), A_Star) && cell != list_last_cell(indirection))
            scanner_yyerror("improper use of \"*\"", yyscanner);
        position++;
    }
    column->fields = lcons(makeString(colname), indirection);
    return (Node *) column;
}

qz_noreturn static void
too_many_dotted_names(List *names, int location, core_yyscan_t yyscanner)
{
    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
            errmsg("improper qualified name (too many dotted names): %s",
                   NameListToString(names)),
            parser_errposition(location));
}

RangeVar *
makeRangeVarFromAnyName(List *names, int location, core_yyscan_t yyscanner)
{
    RangeVar *relation = makeRangeVar(nullptr, nullptr, location);

    switch (list_length(names)) {
    case 1:
        relation->relname = string_value(linitial(names));
        break;
    case 2:
        relation->schemaname = string_value(linitial(names));
        relation->relname = string_value(list_nth(names, 1));
        break;
    case 3:
        relation->catalogname = string_value(linitial(names));
        relation->schemaname = string_value(list_nth(names, 1));
        relation->relname = string_value(list_nth(names, 2));
        break;
    default:
        too_many_dotted_names(names, location, yyscanner);
    }
    return relation;
}

/* name followed by ".part" pieces: schema.relation or catalog.schema.relation. */
RangeVar *
makeRangeVarFromQualifiedName(char *name, List *indirection, int location,
                              core_yyscan_t yyscanner)
{
    RangeVar *relation = makeRangeVar(nullptr, nullptr, location);

    checkQualifiedName(indirection, yyscanner);
    switch (list_length(indirection)) {
    case 1:
        relation->schemaname = name;
        relation->relname = string_value(linitial(indirection));
        break;
    case 2:
        relation->catalogname = name;
        relation->schemaname = string_value(linitial(indirection));
        relation->relname = string_value(list_nth(indirection, 1));
        break;
    default:
        too_many_dotted_names(lcons(makeString(name), indirection), location, yyscanner);
    }
    return relation;
}

/* ----------------------------------------------------------------
 * Constants
 * ----------------------------------------------------------------
 */

static A_Const *
newConstant(NodeTag tag, int location)
{
    A_Const *constant = makeNode(A_Const);

    constant->val.node.type = tag;
    constant->isnull = false;
    constant->location = location;
    return constant;
}

Node *
makeIntegerConstant(int32 value, int location)
{
    A_Const *constant = newConstant(T_Integer, location);

    constant->val.ival.intval = value;
    return (Node *) constant;
}

Node *
makeFloatConstant(char *text, int location)
{
    A_Const *constant = newConstant(T_Float, location);

    constant->val.fval.floatstr = text;
    return (Node *) constant;
}

Node *
makeBitStringConstant(char *text, int location)
{
    A_Const *constant = newConstant(T_BitString, location);

    constant->val.bsval.bitstr = text;
    return (Node *) constant;
}

Node *
makeBooleanConstant(bool value, int location)
{
    A_Const *constant = newConstant(T_Boolean, location);

    constant->val.boolval.boolval = value;
    return (Node *) constant;
}

Node *
makeNullConstant(int location)
{
    A_Const *constant = makeNode(A_Const);

    constant->isnull = true;
    constant->location = location;
    return (Node *) constant;
}

/* A constant of an Integer or Float value node; any other value gives no constant. */
Node *
makeValueConstant(Node *value, int location)
{
    switch (nodeTag(value)) {
    case T_Integer:
        return makeIntegerConstant(((Integer *) value)->intval, location);
    case T_Float:
        return makeFloatConstant(((Float *) value)->floatstr, location);
    default:
        return nullptr;
    }
}

Node *
makeCastNode(Node *arg, TypeName *type_name, int location)
{
    TypeCast *cast = makeNode(TypeCast);

    cast->arg = arg;
    cast->typeName = type_name;
    cast->location = location;
    return (Node *) cast;
}

/* A typed literal: the string at its own location, the cast at none. */
Node *
makeStringCastConstant(char *text, int location, TypeName *type_name)
{
    return makeCastNode((Node *) makeStringConst(text, location), type_name, -1);
}

/*
 * Unary minus. A number is negated in place, so that "-5" is one constant (and
 * "-2147483648", which the scanner reads as a float, keeps its text); anything else is an
 * operator expression.
 */
Node *
negateConstant(Node *operand, int location)
{
    if (IsA(operand, A_Const)) {
        A_Const *constant = (A_Const *) operand;

        if (!constant->isnull && constant->val.node.type == T_Integer) {
            constant->val.ival.intval = -constant->val.ival.intval;
            constant->location = location;
            return operand;
        }
        if (!constant->isnull && constant->val.node.type == T_Float) {
            negateFloatText(&constant->val.fval);
            constant->location = location;
            return operand;
        }
    }
    return (Node *) makeSimpleA_ExprNode(AEXPR_OP, "-", nullptr, operand, location);
}

void
negateFloatText(Float *value)
{
    char *text = value->floatstr;

    if (*text == '+')
        text++;
    if (*text == '-')
        value->floatstr = text + 1;
    else
        value->floatstr = psprintf("-%s", text);
}

/* ----------------------------------------------------------------
 * Expressions
 * ----------------------------------------------------------------
 */

/* Operator expressions of the grammar carry no IN-list positions unless an IN sets them. */
A_Expr *
makeA_ExprNode(A_Expr_Kind kind, List *name, Node *lexpr, Node *rexpr, int location)
{
    A_Expr *expr = makeA_Expr(kind, name, lexpr, rexpr, location);

    expr->rexpr_list_start = -1;
    expr->rexpr_list_end = -1;
    return expr;
}

A_Expr *
makeSimpleA_ExprNode(A_Expr_Kind kind, const char *name, Node *lexpr, Node *rexpr, int location)
{
    return makeA_ExprNode(kind, list_make1(makeString((char *) name)), lexpr, rexpr, location);
}

/* a AND b AND c is one AND of three arguments; likewise for OR. */
static Node *
makeFlatBoolExpr(BoolOpKind kind, Node *left, Node *right, int location)
{
    if (IsA(left, BoolExpr) && ((BoolExpr *) left)->boolop == kind) {
        BoolExpr *existing = (BoolExpr *) left;

        existing->args = lappend(existing->args, right);
        return left;
    }
    return (Node *) makeBoolExpr(kind, list_make2(left, right), location);
}

Node *
makeAndExpression(Node *left, Node *right, int location)
{
    return makeFlatBoolExpr(AND_EXPR, left, right, location);
}

Node *
makeOrExpression(Node *left, Node *right, int location)
{
    return makeFlatBoolExpr(OR_EXPR, left, right, location);
}

Node *
makeNotExpression(Node *arg, int location)
{
    return (Node *) makeBoolExpr(NOT_EXPR, list_make1(arg), location);
}

/* The unqualified escape function of LIKE and SIMILAR TO, an ordinary call. */
Node *
makeEscapeCall(const char *function, List *args, int location)
{
    return (Node *) makeFuncCall(list_make1(makeString((char *) function)), args,
                                 COERCE_EXPLICIT_CALL, location);
}

Node *
makeNullTest(Node *arg, NullTestKind kind, int location)
{
    NullTest *test = makeNode(NullTest);

    test->arg = arg;
    test->nulltesttype = kind;
    test->argisrow = false;
    test->location = location;
    return (Node *) test;
}

Node *
makeBooleanTest(Node *arg, BoolTestKind kind, int location)
{
    BooleanTest *test = makeNode(BooleanTest);

    test->arg = arg;
    test->booltesttype = kind;
    test->location = location;
    return (Node *) test;
}

Node *
makeSubLink(SubLinkKind kind, Node *testexpr, List *operName, Node *subselect, int location)
{
    SubLink *link = makeNode(SubLink);

    link->subLinkType = kind;
    link->subLinkId = 0;
    link->testexpr = testexpr;
    link->operName = operName;
    link->subselect = subselect;
    link->location = location;
    return (Node *) link;
}

Node *
makeRowExpr(List *args, CoercionFormat format, int location)
{
    RowExpr *row = makeNode(RowExpr);

    row->args = args;
    row->row_typeid = InvalidOid;
    row->row_format = format;
    row->colnames = NIL;
    row->location = location;
    return (Node *) row;
}

Node *
makeArrayConstructor(List *elements, int start_location, int end_location)
{
    A_ArrayExpr *array = makeNode(A_ArrayExpr);

    array->elements = elements;
    array->list_start = start_location;
    array->list_end = end_location;
    array->location = start_location;
    return (Node *) array;
}

Node *
makeSqlValueFunction(SqlValueFunctionKind op, int32 typmod, int location)
{
    SQLValueFunction *function = makeNode(SQLValueFunction);

    function->op = op;
    /* the result type is set by analysis */
    function->typmod = typmod;
    function->location = location;
    return (Node *) function;
}

XmlExpr *
makeXmlExpression(XmlOpKind op, char *name, List *named_args, List *args, int location)
{
    XmlExpr *expr = makeNode(XmlExpr);

    expr->op = op;
    expr->name = name;
    expr->named_args = named_args;
    expr->arg_names = NIL;
    expr->args = args;
    /* xmloption, if relevant, is set by the caller */
    expr->location = location;
    return expr;
}

Node *
makeNamedArgument(char *name, Node *arg, int location)
{
    NamedArgExpr *named = makeNode(NamedArgExpr);

    named->name = name;
    named->arg = (Node *) arg;
    named->argnumber = -1; /* not known yet */
    named->location = location;
    return (Node *) named;
}

ResTarget *
makeResTarget(char *name, Node *val, int location)
{
    ResTarget *target = makeNode(ResTarget);

    target->name = name;
    target->indirection = NIL;
    target->val = val;
    target->location = location;
    return target;
}

/* A window frame bound, as the start of a frame; frame_extent moves an end bound. */
WindowDef *
makeFrameBound(int32 frame_options, Node *offset)
{
    WindowDef *bound = makeNode(WindowDef);

    bound->frameOptions = frame_options;
    bound->startOffset = offset;
    bound->endOffset = nullptr;
    return bound;
}

/* ----------------------------------------------------------------
 * Queries
 * ----------------------------------------------------------------
 */

SelectLimit *
makeSelectLimit(void)
{
    SelectLimit *limit = (SelectLimit *) palloc(sizeof(SelectLimit));

    limit->limitOffset = nullptr;
    limit->limitCount = nullptr;
    limit->limitOption = LIMIT_OPTION_COUNT;
    limit->offsetLoc = -1;
    limit->countLoc = -1;
    limit->optionLoc = -1;
    return limit;
}

/*
 * Attaches the trailing clauses of a query to its outermost SELECT node. A parenthesised
 * query may already have some; each clause but the locking clauses may be given once.
 */
void
insertSelectOptions(SelectStmt *stmt, List *sort_clause, List *locking_clause,
                    SelectLimit *limit, WithClause *with_clause, core_yyscan_t yyscanner)
{
    Assert(IsA(stmt, SelectStmt));

    if (sort_clause != NIL) {
        if (stmt->sortClause != NIL)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("multiple ORDER BY clauses not allowed"),
                    parser_errposition(exprLocation((Node *) linitial(sort_clause))));
        stmt->sortClause = sort_clause;
    }

    /* Locking clauses may be repeated. */
    stmt->lockingClause = list_concat(stmt->lockingClause, locking_clause);

    if (limit != nullptr && limit->limitOffset != nullptr) {
        if (stmt->limitOffset != nullptr)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("multiple OFFSET clauses not allowed"),
                    parser_errposition(limit->offsetLoc));
        stmt->limitOffset = limit->limitOffset;
    }
    if (limit != nullptr && limit->limitCount != nullptr) {
        if (stmt->limitCount != nullptr)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("multiple LIMIT clauses not allowed"),
                    parser_errposition(limit->countLoc));
        stmt->limitCount = limit->limitCount;
    }
    if (limit != nullptr) {
        if (limit->limitOption == LIMIT_OPTION_WITH_TIES) {
            ListCell *cell;

            if (stmt->sortClause == NIL)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("WITH TIES cannot be specified without ORDER BY clause"),
                        parser_errposition(limit->optionLoc));
            foreach(cell, stmt->lockingClause) {
                LockingClause *locking = (LockingClause *) lfirst(cell);

                if (locking->waitPolicy == LOCKWAIT_SKIP)
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("%s and %s options cannot be used together", "SKIP LOCKED",
                                   "WITH TIES"),
                            parser_errposition(limit->optionLoc));
            }
        }
        stmt->limitOption = limit->limitOption;
    }

    if (with_clause != nullptr) {
        if (stmt->withClause != nullptr)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("multiple WITH clauses not allowed"),
                    parser_errposition(with_clause->location));
        stmt->withClause = with_clause;
    }
}

Node *
makeSetOperation(SetOperationKind op, bool all, Node *larg, Node *rarg)
{
    SelectStmt *stmt = makeNode(SelectStmt);

    stmt->op = op;
    stmt->all = all;
    stmt->larg = (SelectStmt *) larg;
    stmt->rarg = (SelectStmt *) rarg;
    return (Node *) stmt;
}

WithClause *
makeWithClause(List *ctes, bool recursive, int location)
{
    WithClause *with = makeNode(WithClause);

    with->ctes = ctes;
    with->recursive = recursive;
    with->location = location;
    return with;
}

/* qual is null (CROSS and NATURAL joins), (columns, alias) of USING, or ON's expression. */
JoinExpr *
makeJoin(JoinKind jointype, bool natural, Node *larg, Node *rarg, Node *qual)
{
    JoinExpr *join = makeNode(JoinExpr);

    join->jointype = jointype;
    join->isNatural = natural;
    join->larg = larg;
    join->rarg = rarg;
    if (qual != nullptr && IsA(qual, List)) {
        join->usingClause = (List *) linitial((List *) qual);
        join->join_using_alias = (Alias *) list_nth((List *) qual, 1);
    } else {
        join->quals = qual;
    }
    return join;
}

/* An XMLTABLE column; its options go to their fields, each at most once. */
RangeRowsetsCol *
makeXmlTableColumn(char *name, TypeName *type_name, bool for_ordinality, List *options,
                   int location, core_yyscan_t yyscanner)
{
    RangeRowsetsCol *column = makeNode(RangeRowsetsCol);
    bool nullability_seen = false;
    ListCell *cell;

    column->colname = name;
    column->typeName = type_name;
    column->for_ordinality = for_ordinality;
    column->is_not_null = false;
    column->location = location;

    foreach(cell, options) {
        DefElem *option = (DefElem *) lfirst(cell);

        if (strcmp(option->defname, "default") == 0) {
            if (column->coldefexpr != nullptr)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("only one DEFAULT value is allowed"),
                        parser_errposition(option->location));
            column->coldefexpr = option->arg;
        } else if (strcmp(option->defname, "path") == 0) {
            if (column->colexpr != nullptr)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("only one PATH value per column is allowed"),
                        parser_errposition(option->location));
            column->colexpr = option->arg;
        } else if (strcmp(option->defname, XMLTABLE_NOT_NULL_OPTION) == 0) {
            if (nullability_seen)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("conflicting or redundant NULL / NOT NULL declarations for column \"%s\"",
                               column->colname),
                        parser_errposition(option->location));
            column->is_not_null = ((Boolean *) option->arg)->boolval;
            nullability_seen = true;
        } else {
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("unrecognized column option \"%s\"", option->defname),
                    parser_errposition(option->location));
        }
    }
    return column;
}

/* ----------------------------------------------------------------
 * SQL/JSON
 * ----------------------------------------------------------------
 */

JsonTableColumn *
makeJsonTableColumn(JsonTableColumnKind kind, char *name, int location)
{
    JsonTableColumn *column = makeNode(JsonTableColumn);

    column->coltype = kind;
    column->name = name;
    column->location = location;
    return column;
}

JsonFuncExpr *
makeJsonFuncExpr(JsonExprOpKind op, JsonValueExpr *context, Node *pathspec, List *passing,
                 int location)
{
    JsonFuncExpr *expr = makeNode(JsonFuncExpr);

    expr->op = op;
    expr->context_item = context;
    expr->pathspec = pathspec;
    expr->passing = passing;
    expr->wrapper = JSW_UNSPEC;
    expr->quotes = JS_QUOTES_UNSPEC;
    expr->location = location;
    return expr;
}

JsonAggConstructor *
makeJsonAggConstructor(JsonOutput *output, List *order, int location)
{
    JsonAggConstructor *constructor = makeNode(JsonAggConstructor);

    constructor->output = output;
    constructor->agg_order = order;
    constructor->location = location;
    return constructor;
}

JsonEncodingKind
jsonEncodingByName(const char *name, int location, core_yyscan_t yyscanner)
{
    if (qz_strcasecmp(name, "utf8") == 0)
        return JS_ENC_UTF8;
    if (qz_strcasecmp(name, "utf16") == 0)
        return JS_ENC_UTF16;
    if (qz_strcasecmp(name, "utf32") == 0)
        return JS_ENC_UTF32;
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("unrecognized JSON encoding: %s", name), parser_errposition(location));
}

/* ----------------------------------------------------------------
 * Data-changing statements
 * ----------------------------------------------------------------
 */

InsertStmt *
makeInsertRest(List *cols, OverrideKind override, Node *select)
{
    InsertStmt *insert = makeNode(InsertStmt);

    insert->cols = cols;
    insert->override = override;
    insert->selectStmt = select;
    return insert;
}

MergeWhenClause *
makeMergeAction(CmdType command, OverrideKind override, List *target_list, List *values)
{
    MergeWhenClause *clause = makeNode(MergeWhenClause);

    clause->commandType = command;
    clause->override = override;
    clause->targetList = target_list;
    clause->values = values;
    return clause;
}

MergeWhenClause *
finishMergeWhen(MergeWhenClause *clause, MergeMatchKind kind, Node *condition)
{
    clause->matchKind = kind;
    clause->condition = condition;
    return clause;
}

/* ----------------------------------------------------------------
 * Utility statements
 * ----------------------------------------------------------------
 */

Node *
makeTransactionStmt(TransactionStmtKind kind, List *options, char *savepoint_name, char *gid,
                    bool chain, int location)
{
    TransactionStmt *stmt = makeNode(TransactionStmt);

    stmt->kind = kind;
    stmt->options = options;
    stmt->savepoint_name = savepoint_name;
    stmt->gid = gid;
    stmt->chain = chain;
    stmt->location = location;
    return (Node *) stmt;
}

VariableSetStmt *
makeVariableSet(VariableSetKind kind, char *name, List *args, int location)
{
    VariableSetStmt *stmt = makeNode(VariableSetStmt);

    stmt->kind = kind;
    stmt->name = name;
    stmt->args = args;
    stmt->jumble_args = false;
    stmt->is_local = false;
    stmt->location = location;
    return stmt;
}

Node *
makeVariableShow(char *name)
{
    VariableShowStmt *stmt = makeNode(VariableShowStmt);

    stmt->name = name;
    return (Node *) stmt;
}

Node *
makeDiscard(DiscardTargetKind target)
{
    DiscardStmt *stmt = makeNode(DiscardStmt);

    stmt->target = target;
    return (Node *) stmt;
}

Node *
makeExplain(Node *query, List *options)
{
    ExplainStmt *stmt = makeNode(ExplainStmt);

    stmt->query = query;
    stmt->options = options;
    return (Node *) stmt;
}

Node *
makeCluster(RangeVar *relation, char *indexname, List *params)
{
    ClusterStmt *stmt = makeNode(ClusterStmt);

    stmt->relation = relation;
    stmt->indexname = indexname;
    stmt->params = params;
    return (Node *) stmt;
}

Node *
makeReindex(ReindexTargetKind kind, RangeVar *relation, char *name, List *params)
{
    ReindexStmt *stmt = makeNode(ReindexStmt);

    stmt->kind = kind;
    stmt->relation = relation;
    stmt->name = name;
    stmt->params = params;
    return (Node *) stmt;
}

Node *
makeFetch(FetchDirectionKind direction, int32 how_many, char *portalname)
{
    FetchStmt *stmt = makeNode(FetchStmt);

    stmt->direction = direction;
    stmt->howMany = how_many;
    stmt->portalname = portalname;
    return (Node *) stmt;
}

Node *
makeDeallocate(char *name, bool isall, int location)
{
    DeallocateStmt *stmt = makeNode(DeallocateStmt);

    stmt->name = name;
    stmt->isall = isall;
    stmt->location = location;
    return (Node *) stmt;
}

Node *
makeComment(ObjectKind objtype, Node *object, char *comment)
{
    CommentStmt *stmt = makeNode(CommentStmt);

    stmt->objtype = objtype;
    stmt->object = object;
    stmt->comment = comment;
    return (Node *) stmt;
}

Node *
makeSecLabel(ObjectKind objtype, Node *object, char *provider, char *label)
{
    SecLabelStmt *stmt = makeNode(SecLabelStmt);

    stmt->objtype = objtype;
    stmt->object = object;
    stmt->provider = provider;
    stmt->label = label;
    return (Node *) stmt;
}

/* ----------------------------------------------------------------
 * Signatures
 * ----------------------------------------------------------------
 */

ObjectWithArgs *
makeObjectWithArgs(List *names, List *argtypes, List *parameters, bool args_unspecified)
{
    ObjectWithArgs *object = makeNode(ObjectWithArgs);

    object->objname = names;
    object->objargs = argtypes;
    object->objfuncargs = parameters;
    object->args_unspecified = args_unspecified;
    return object;
}

FunctionParameter *
makeFunctionParameter(char *name, TypeName *type_name, ParameterModeKind mode, int location)
{
    FunctionParameter *parameter = makeNode(FunctionParameter);

    parameter->name = name;
    parameter->argType = type_name;
    parameter->mode = mode;
    parameter->defexpr = nullptr;
    parameter->location = location;
    return parameter;
}

/* The types that identify a routine: those of its parameters other than OUT and TABLE. */
List *
extractArgTypes(List *parameters)
{
    List *types = NIL;
    ListCell *cell;

    foreach(cell, parameters) {
        FunctionParameter *parameter = (FunctionParameter *) lfirst(cell);

        if (parameter->mode != FUNC_PARAM_OUT && parameter->mode != FUNC_PARAM_TABLE)
            types = lappend(types, parameter->argType);
    }
    return types;
}

/*
 * The arguments of an ordered-set aggregate: (direct and aggregated arguments, number of
 * direct ones). A VARIADIC direct argument must be matched by one VARIADIC aggregated
 * argument of the same type, which is then dropped: the two stand for the same list.
 */
List *
makeOrderedSetArgs(List *direct_args, List *ordered_args, core_yyscan_t yyscanner)
{
    FunctionParameter *last_direct = (FunctionParameter *) llast(direct_args);
    int ndirect = list_length(direct_args);

    if (last_direct->mode == FUNC_PARAM_VARIADIC) {
        FunctionParameter *first_ordered = (FunctionParameter *) linitial(ordered_args);

        if (list_length(ordered_args) != 1 || first_ordered->mode != FUNC_PARAM_VARIADIC ||
            !equal(last_direct->argType, first_ordered->argType))
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("an ordered-set aggregate with a VARIADIC direct argument must have one VARIADIC aggregated argument of the same data type"),
                    parser_errposition(first_ordered->location));
        ordered_args = NIL;
    }
    return list_make2(list_concat(direct_args, ordered_args), makeInteger(ndirect));
}

/* ----------------------------------------------------------------
 * Tables, indexes, sequences
 * ----------------------------------------------------------------
 */

/* A column definition as written: the fields the grammar does not set keep their defaults. */
ColumnDef *
makeColumnDefinition(char *colname, TypeName *type_name, int location)
{
    ColumnDef *column = makeNode(ColumnDef);

    column->colname = colname;
    column->typeName = type_name;
    column->inhcount = 0;
    column->is_local = true;
    column->is_not_null = false;
    column->is_from_type = false;
    column->storage = 0;
    column->raw_default = nullptr;
    column->cooked_default = nullptr;
    column->collOid = InvalidOid;
    column->location = location;
    return column;
}

/* A constraint of the kind with every flag at its default: enforced, not deferrable. */
Constraint *
makeConstraintNode(ConstraintKind kind, int location)
{
    Constraint *constraint = makeNode(Constraint);

    constraint->contype = kind;
    constraint->is_enforced = true;
    constraint->location = location;
    return constraint;
}

/*
 * Separates a column's qualifiers: the constraints stay in written order, the one COLLATE
 * clause is taken out. A second COLLATE is an error at the second.
 */
void
SplitColQualList(List *qual_list, List **constraints, CollateClause **coll_clause,
                 core_yyscan_t yyscanner)
{
    List *kept = NIL;
    ListCell *cell;

    *coll_clause = nullptr;
    foreach(cell, qual_list) {
        Node *qualifier = (Node *) lfirst(cell);

        if (IsA(qualifier, Constraint)) {
            kept = lappend(kept, qualifier);
        } else if (IsA(qualifier, CollateClause)) {
            CollateClause *clause = (CollateClause *) qualifier;

            if (*coll_clause != nullptr)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("multiple COLLATE clauses not allowed"),
                        parser_errposition(clause->location));
            *coll_clause = clause;
        } else {
            elog(ERROR, "unexpected node type %d", (int) nodeTag(qualifier));
        }
    }
    *constraints = kept;
}

/*
 * Adds one attribute to the attributes read so far, refusing contradictions: both forms of
 * deferrability, of the initial check time or of enforcement, or INITIALLY DEFERRED with
 * NOT DEFERRABLE.
 */
int
addConstraintAttribute(int bits, int new_bit, int location, core_yyscan_t yyscanner)
{
    int combined = bits | new_bit;

    if ((combined & (CAS_DEFERRABLE | CAS_NOT_DEFERRABLE)) ==
            (CAS_DEFERRABLE | CAS_NOT_DEFERRABLE) ||
        (combined & (CAS_INITIALLY_DEFERRED | CAS_INITIALLY_IMMEDIATE)) ==
            (CAS_INITIALLY_DEFERRED | CAS_INITIALLY_IMMEDIATE) ||
        (combined & (CAS_ENFORCED | CAS_NOT_ENFORCED)) == (CAS_ENFORCED | CAS_NOT_ENFORCED))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("conflicting constraint properties"), parser_errposition(location));
    if ((combined & (CAS_NOT_DEFERRABLE | CAS_INITIALLY_DEFERRED)) ==
        (CAS_NOT_DEFERRABLE | CAS_INITIALLY_DEFERRED))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("constraint declared INITIALLY DEFERRED must be DEFERRABLE"),
                parser_errposition(location));
    return combined;
}

qz_noreturn static void
attribute_not_allowed(const char *constraint_type, const char *attribute, int location,
                      core_yyscan_t yyscanner)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("%s constraints cannot be marked %s", constraint_type, attribute),
            parser_errposition(location));
}

/*
 * Turns attribute bits into the flags of a constraint. A null flag pointer means the kind
 * has no such property; an attribute that would set it is refused. NOT DEFERRABLE and
 * INITIALLY IMMEDIATE restate the defaults and set nothing.
 */
void
processCASbits(int cas_bits, int location, const char *constraint_type, bool *deferrable,
               bool *initdeferred, bool *is_enforced, bool *not_valid, bool *no_inherit,
               core_yyscan_t yyscanner)
{
    if (deferrable != nullptr)
        *deferrable = false;
    if (initdeferred != nullptr)
        *initdeferred = false;
    if (not_valid != nullptr)
        *not_valid = false;
    if (is_enforced != nullptr)
        *is_enforced = true;

    if (cas_bits & (CAS_DEFERRABLE | CAS_INITIALLY_DEFERRED)) {
        if (deferrable == nullptr)
            attribute_not_allowed(constraint_type, "DEFERRABLE", location, yyscanner);
        *deferrable = true;
    }
    if (cas_bits & CAS_INITIALLY_DEFERRED) {
        if (initdeferred == nullptr)
            attribute_not_allowed(constraint_type, "DEFERRABLE", location, yyscanner);
        *initdeferred = true;
    }
    if (cas_bits & CAS_NOT_VALID) {
        if (not_valid == nullptr)
            attribute_not_allowed(constraint_type, "NOT VALID", location, yyscanner);
        *not_valid = true;
    }
    if (cas_bits & CAS_NO_INHERIT) {
        if (no_inherit == nullptr)
            attribute_not_allowed(constraint_type, "NO INHERIT", location, yyscanner);
        *no_inherit = true;
    }
    if (cas_bits & CAS_NOT_ENFORCED) {
        if (is_enforced == nullptr)
            attribute_not_allowed(constraint_type, "NOT ENFORCED", location, yyscanner);
        *is_enforced = false;
        /* an unenforced constraint was never checked against the rows */
        if (not_valid != nullptr)
            *not_valid = true;
    }
    if (cas_bits & CAS_ENFORCED) {
        if (is_enforced == nullptr)
            attribute_not_allowed(constraint_type, "ENFORCED", location, yyscanner);
        *is_enforced = true;
    }
}

PartitionStrategyKind
parsePartitionStrategy(char *strategy, int location, core_yyscan_t yyscanner)
{
    if (qz_strcasecmp(strategy, "list") == 0)
        return PARTITION_STRATEGY_LIST;
    if (qz_strcasecmp(strategy, "range") == 0)
        return PARTITION_STRATEGY_RANGE;
    if (qz_strcasecmp(strategy, "hash") == 0)
        return PARTITION_STRATEGY_HASH;
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("unrecognized partitioning strategy \"%s\"", strategy),
            parser_errposition(location));
    return PARTITION_STRATEGY_LIST; /* not reached */
}

/* FOR VALUES WITH (MODULUS m, REMAINDER r): each given once, both required. */
PartitionBoundSpec *
makeHashPartitionBound(List *options, int location, core_yyscan_t yyscanner)
{
    PartitionBoundSpec *bound = makeNode(PartitionBoundSpec);
    DefElem *modulus = nullptr;
    DefElem *remainder = nullptr;
    ListCell *cell;

    foreach(cell, options) {
        DefElem *option = (DefElem *) lfirst(cell);

        if (strcmp(option->defname, "modulus") == 0) {
            if (modulus != nullptr)
                ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("modulus for hash partition provided more than once"),
                        parser_errposition(option->location));
            modulus = option;
        } else if (strcmp(option->defname, "remainder") == 0) {
            if (remainder != nullptr)
                ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("remainder for hash partition provided more than once"),
                        parser_errposition(option->location));
            remainder = option;
        } else {
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("unrecognized hash partition bound specification \"%s\"",
                           option->defname),
                    parser_errposition(option->location));
        }
    }
    if (modulus == nullptr)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("modulus for hash partition must be specified"),
                parser_errposition(location));
    if (remainder == nullptr)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("remainder for hash partition must be specified"),
                parser_errposition(location));

    bound->strategy = PARTITION_STRATEGY_HASH;
    bound->modulus = defGetInt32(modulus);
    bound->remainder = defGetInt32(remainder);
    bound->location = location;
    return bound;
}

AlterTableCmd *
makeAlterTableCmd(AlterTableKind subtype, char *name, Node *def)
{
    AlterTableCmd *cmd = makeNode(AlterTableCmd);

    cmd->subtype = subtype;
    cmd->name = name;
    cmd->def = def;
    cmd->behavior = DROP_RESTRICT;
    return cmd;
}

Node *
makeAlterTable(RangeVar *relation, List *cmds, ObjectKind objtype, bool missing_ok)
{
    AlterTableStmt *stmt = makeNode(AlterTableStmt);

    stmt->relation = relation;
    stmt->cmds = cmds;
    stmt->objtype = objtype;
    stmt->missing_ok = missing_ok;
    return (Node *) stmt;
}

IntoClause *
makeIntoClause(RangeVar *relation, List *col_names, char *access_method, List *options,
               OnCommitKind on_commit, char *tablespace)
{
    IntoClause *into = makeNode(IntoClause);

    into->rel = relation;
    into->colNames = col_names;
    into->accessMethod = access_method;
    into->options = options;
    into->onCommit = on_commit;
    into->tableSpaceName = tablespace;
    into->viewQuery = nullptr;
    into->skipData = false;
    return into;
}

Node *
makeCreateTableAs(Node *query, IntoClause *into, ObjectKind objtype, bool if_not_exists,
                  bool with_data)
{
    CreateTableAsStmt *stmt = makeNode(CreateTableAsStmt);

    stmt->query = query;
    stmt->into = into;
    stmt->objtype = objtype;
    stmt->is_select_into = false;
    stmt->if_not_exists = if_not_exists;
    into->skipData = !with_data;
    return (Node *) stmt;
}

/* ----------------------------------------------------------------
 * Routines, types and operators
 * ----------------------------------------------------------------
 */

/*
 * The columns of RETURNS TABLE become TABLE parameters after the written ones, which may
 * then only be input parameters.
 */
List *
mergeTableFuncParameters(List *func_args, List *columns, core_yyscan_t yyscanner)
{
    ListCell *cell;

    foreach(cell, func_args) {
        FunctionParameter *parameter = (FunctionParameter *) lfirst(cell);

        if (parameter->mode != FUNC_PARAM_DEFAULT && parameter->mode != FUNC_PARAM_IN &&
            parameter->mode != FUNC_PARAM_VARIADIC)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("OUT and INOUT arguments aren't allowed in TABLE functions"),
                    parser_errposition(parameter->location));
    }
    return list_concat(func_args, columns);
}

/* SETOF the one column's type, or SETOF record for several columns. */
TypeName *
tableFunctionResultType(List *columns, int location)
{
    TypeName *result;

    if (list_length(columns) == 1) {
        FunctionParameter *column = (FunctionParameter *) linitial(columns);

        result = (TypeName *) copyObject(column->argType);
    } else {
        result = SystemTypeName((char *) "record");
    }
    result->setof = true;
    result->location = location;
    return result;
}

Node *
makeDefine(ObjectKind kind, bool oldstyle, List *defnames, List *args, List *definition,
           bool if_not_exists, bool replace)
{
    DefineStmt *stmt = makeNode(DefineStmt);

    stmt->kind = kind;
    stmt->oldstyle = oldstyle;
    stmt->defnames = defnames;
    stmt->args = args;
    stmt->definition = definition;
    stmt->if_not_exists = if_not_exists;
    stmt->replace = replace;
    return (Node *) stmt;
}

/* ----------------------------------------------------------------
 * Views, triggers, publications
 * ----------------------------------------------------------------
 */

/*
 * CREATE RECURSIVE VIEW v (columns) AS query stands for
 *     SELECT columns FROM v
 *     WITH RECURSIVE v (columns) AS (query)
 * which the ordinary view machinery can store and expand.
 */
Node *
makeRecursiveViewQuery(char *relname, List *aliases, Node *query)
{
    SelectStmt *select = makeNode(SelectStmt);
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    ListCell *cell;

    cte->ctename = relname;
    cte->aliascolnames = aliases;
    cte->ctematerialized = CTE_MATERIALIZE_DEFAULT;
    cte->ctequery = query;
    cte->location = -1;

    select->withClause = makeWithClause(list_make1(cte), true, -1);
    foreach(cell, aliases) {
        ColumnRef *column = makeNode(ColumnRef);

        column->fields = list_make1(makeString(string_value(lfirst(cell))));
        column->location = -1;
        select->targetList = lappend(select->targetList,
                                     makeResTarget(nullptr, (Node *) column, -1));
    }
    select->fromClause = list_make1(makeRangeVar(nullptr, relname, -1));
    return (Node *) select;
}

/*
 * Gives every publication object its kind: a bare name continues the kind before it; a
 * table given by a bare name becomes a table reference, a schema entry a schema name.
 */
void
preprocess_pubobj_list(List *pubobjspec_list, core_yyscan_t yyscanner)
{
    PublicationObjectKind previous_kind = PUBLICATIONOBJ_CONTINUATION;
    ListCell *cell;

    foreach(cell, pubobjspec_list) {
        PublicationObjSpec *spec = (PublicationObjSpec *) lfirst(cell);

        if (spec->pubobjtype == PUBLICATIONOBJ_CONTINUATION) {
            if (previous_kind == PUBLICATIONOBJ_CONTINUATION)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("invalid publication object list"),
                        errdetail("One of TABLE or TABLES IN SCHEMA must be specified before a standalone table or schema name."),
                        parser_errposition(spec->location));
            spec->pubobjtype = previous_kind;
        }

        if (spec->pubobjtype == PUBLICATIONOBJ_TABLE) {
            if (spec->name == nullptr && spec->pubtable == nullptr)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid table name"),
                        parser_errposition(spec->location));
            if (spec->name != nullptr) {
                spec->pubtable = makeNode(PublicationTable);
                spec->pubtable->relation = makeRangeVar(nullptr, spec->name, spec->location);
                spec->name = nullptr;
            }
        } else if (spec->pubobjtype == PUBLICATIONOBJ_TABLES_IN_SCHEMA ||
                   spec->pubobjtype == PUBLICATIONOBJ_TABLES_IN_CUR_SCHEMA) {
            if (spec->pubtable != nullptr && spec->pubtable->whereClause != nullptr)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("WHERE clause not allowed for schema"),
                        parser_errposition(spec->location));
            if (spec->pubtable != nullptr && spec->pubtable->columns != NIL)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("column specification not allowed for schema"),
                        parser_errposition(spec->location));
            if (spec->name != nullptr) {
                spec->pubobjtype = PUBLICATIONOBJ_TABLES_IN_SCHEMA;
            } else if (spec->pubtable == nullptr) {
                spec->pubobjtype = PUBLICATIONOBJ_TABLES_IN_CUR_SCHEMA;
            } else {
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid schema name"),
                        parser_errposition(spec->location));
            }
        }
        previous_kind = spec->pubobjtype;
    }
}

/* ----------------------------------------------------------------
 * Roles and generic object commands
 * ----------------------------------------------------------------
 */

RoleSpec *
makeRoleSpecification(RoleSpecKind kind, int location)
{
    RoleSpec *spec = makeNode(RoleSpec);

    spec->roletype = kind;
    spec->location = location;
    return spec;
}

/* A role written as a name: "public" is everyone, "none" names no role. */
RoleSpec *
makeRoleSpecFromName(char *name, int location, core_yyscan_t yyscanner)
{
    if (strcmp(name, "public") == 0)
        return makeRoleSpecification(ROLESPEC_PUBLIC, location);
    if (strcmp(name, "none") == 0)
        ereport(ERROR, errcode(ERRCODE_RESERVED_NAME),
                errmsg("role name \"%s\" is reserved", "none"), parser_errposition(location));

    RoleSpec *spec = makeRoleSpecification(ROLESPEC_CSTRING, location);

    spec->rolename = name;
    return spec;
}

/* A role about to be created or renamed must be named plainly. */
char *
checkNewRoleName(RoleSpec *spec, core_yyscan_t yyscanner)
{
    const char *keyword = nullptr;

    switch (spec->roletype) {
    case ROLESPEC_CSTRING:
        return spec->rolename;
    case ROLESPEC_PUBLIC:
        ereport(ERROR, errcode(ERRCODE_RESERVED_NAME),
                errmsg("role name \"%s\" is reserved", "public"),
                parser_errposition(spec->location));
        break;
    case ROLESPEC_SESSION_USER:
        keyword = "SESSION_USER";
        break;
    case ROLESPEC_CURRENT_USER:
        keyword = "CURRENT_USER";
        break;
    case ROLESPEC_CURRENT_ROLE:
        keyword = "CURRENT_ROLE";
        break;
    }
    ereport(ERROR, errcode(ERRCODE_RESERVED_NAME),
            errmsg("%s cannot be used as a role name here", keyword),
            parser_errposition(spec->location));
    return nullptr; /* not reached */
}

Node *
makeDrop(ObjectKind remove_type, List *objects, DropBehaviorKind behavior, bool missing_ok,
         bool concurrent)
{
    DropStmt *stmt = makeNode(DropStmt);

    stmt->removeType = remove_type;
    stmt->objects = objects;
    stmt->behavior = behavior;
    stmt->missing_ok = missing_ok;
    stmt->concurrent = concurrent;
    return (Node *) stmt;
}

RenameStmt *
makeRename(ObjectKind rename_type, RangeVar *relation, Node *object, char *subname,
           char *newname, bool missing_ok)
{
    RenameStmt *stmt = makeNode(RenameStmt);

    stmt->renameType = rename_type;
    stmt->relationType = OBJECT_ACCESS_METHOD; /* the enumeration's zero: no relation kind */
    stmt->relation = relation;
    stmt->object = object;
    stmt->subname = subname;
    stmt->newname = newname;
    stmt->behavior = DROP_RESTRICT;
    stmt->missing_ok = missing_ok;
    return stmt;
}

Node *
makeAlterSchema(ObjectKind object_type, RangeVar *relation, Node *object, char *newschema,
                bool missing_ok)
{
    AlterObjectSchemaStmt *stmt = makeNode(AlterObjectSchemaStmt);

    stmt->objectType = object_type;
    stmt->relation = relation;
    stmt->object = object;
    stmt->newschema = newschema;
    stmt->missing_ok = missing_ok;
    return (Node *) stmt;
}

Node *
makeAlterOwner(ObjectKind object_type, RangeVar *relation, Node *object, RoleSpec *newowner)
{
    AlterOwnerStmt *stmt = makeNode(AlterOwnerStmt);

    stmt->objectType = object_type;
    stmt->relation = relation;
    stmt->object = object;
    stmt->newowner = newowner;
    return (Node *) stmt;
}

/* ----------------------------------------------------------------
 * Small nodes of the table statements
 * ----------------------------------------------------------------
 */

KeyAction *
makeKeyAction(char action, List *cols)
{
    KeyAction *key_action = (KeyAction *) palloc(sizeof(KeyAction));

    key_action->action = action;
    key_action->cols = cols;
    return key_action;
}

Node *
makePartitionElem(char *name, Node *expr, List *collation, List *opclass, int location)
{
    PartitionElem *elem = makeNode(PartitionElem);

    elem->name = name;
    elem->expr = expr;
    elem->collation = collation;
    elem->opclass = opclass;
    elem->location = location;
    return (Node *) elem;
}

Node *
makePartitionCmd(RangeVar *name, Node *bound, bool concurrent)
{
    PartitionCmd *cmd = makeNode(PartitionCmd);

    cmd->name = name;
    cmd->bound = (PartitionBoundSpec *) bound;
    cmd->concurrent = concurrent;
    return (Node *) cmd;
}

Node *
makeMoveAll(ObjectKind objtype, char *from_tablespace, List *roles, char *to_tablespace,
            bool nowait)
{
    AlterTableMoveAllStmt *stmt = makeNode(AlterTableMoveAllStmt);

    stmt->orig_tablespacename = from_tablespace;
    stmt->objtype = objtype;
    stmt->roles = roles;
    stmt->new_tablespacename = to_tablespace;
    stmt->nowait = nowait;
    return (Node *) stmt;
}

Node *
makeReplicaIdentity(char identity_type, char *index_name)
{
    ReplicaIdentityStmt *stmt = makeNode(ReplicaIdentityStmt);

    stmt->identity_type = identity_type;
    stmt->name = index_name;
    return (Node *) stmt;
}

Node *
makeStatsElem(char *name, Node *expr)
{
    StatsElem *elem = makeNode(StatsElem);

    elem->name = name;
    elem->expr = expr;
    return (Node *) elem;
}

/* ----------------------------------------------------------------
 * Schemas, views, extensions, foreign data, publications, databases
 * ----------------------------------------------------------------
 */

/* The elements of a schema are created in it; IF NOT EXISTS may skip the whole schema. */
Node *
makeCreateSchema(char *schemaname, RoleSpec *authrole, List *elements, bool if_not_exists,
                 int elements_location, core_yyscan_t yyscanner)
{
    CreateSchemaStmt *stmt = makeNode(CreateSchemaStmt);

    if (if_not_exists && elements != NIL)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("CREATE SCHEMA IF NOT EXISTS cannot include schema elements"),
                parser_errposition(elements_location));
    stmt->schemaname = schemaname;
    stmt->authrole = authrole;
    stmt->schemaElts = elements;
    stmt->if_not_exists = if_not_exists;
    return (Node *) stmt;
}

Node *
makeView(RangeVar *view, char persistence, List *aliases, Node *query, bool replace,
         List *options, ViewCheckOptionKind check_option)
{
    ViewStmt *stmt = makeNode(ViewStmt);

    view->relpersistence = persistence;
    stmt->view = view;
    stmt->aliases = aliases;
    stmt->query = query;
    stmt->replace = replace;
    stmt->options = options;
    stmt->withCheckOption = check_option;
    return (Node *) stmt;
}

Node *
makeExtensionContents(char *extname, int action, ObjectKind objtype, Node *object)
{
    AlterExtensionContentsStmt *stmt = makeNode(AlterExtensionContentsStmt);

    stmt->extname = extname;
    stmt->action = action;
    stmt->objtype = objtype;
    stmt->object = object;
    return (Node *) stmt;
}

Node *
makeAlterServer(char *servername, char *version, bool has_version, List *options)
{
    AlterForeignServerStmt *stmt = makeNode(AlterForeignServerStmt);

    stmt->servername = servername;
    stmt->version = version;
    stmt->has_version = has_version;
    stmt->options = options;
    return (Node *) stmt;
}

/* A table entry carries its table (with columns and condition), a schema entry its name. */
Node *
makePublicationObject(PublicationObjectKind kind, char *name, RangeVar *relation, List *columns,
                      Node *where_clause, int location)
{
    PublicationObjSpec *spec = makeNode(PublicationObjSpec);

    spec->pubobjtype = kind;
    spec->name = name;
    if (relation != nullptr || columns != NIL || where_clause != nullptr) {
        spec->pubtable = makeNode(PublicationTable);
        spec->pubtable->relation = relation;
        spec->pubtable->columns = columns;
        spec->pubtable->whereClause = where_clause;
    }
    spec->location = location;
    return (Node *) spec;
}

Node *
makeAlterPublication(char *pubname, List *options, List *objects, PublicationActionKind action)
{
    AlterPublicationStmt *stmt = makeNode(AlterPublicationStmt);

    stmt->pubname = pubname;
    stmt->options = options;
    stmt->pubobjects = objects;
    stmt->for_all_tables = false;
    stmt->action = action;
    return (Node *) stmt;
}

Node *
makeAlterSubscription(SubscriptionAlterKind kind, char *subname, char *conninfo,
                      List *publication, List *options)
{
    AlterSubscriptionStmt *stmt = makeNode(AlterSubscriptionStmt);

    stmt->kind = kind;
    stmt->subname = subname;
    stmt->conninfo = conninfo;
    stmt->publication = publication;
    stmt->options = options;
    return (Node *) stmt;
}

Node *
makeAlterDatabase(char *dbname, List *options)
{
    AlterDatabaseStmt *stmt = makeNode(AlterDatabaseStmt);

    stmt->dbname = dbname;
    stmt->options = options;
    return (Node *) stmt;
}

Node *
makeDropDatabase(char *dbname, bool missing_ok, List *options)
{
    RmbaseStmt *stmt = makeNode(RmbaseStmt);

    stmt->dbname = dbname;
    stmt->missing_ok = missing_ok;
    stmt->options = options;
    return (Node *) stmt;
}

/* ----------------------------------------------------------------
 * Routines, types, operators and the objects around them
 * ----------------------------------------------------------------
 */

Node *
makeCreateFunction(bool is_procedure, bool replace, List *funcname, List *parameters,
                   TypeName *return_type, List *options, Node *sql_body)
{
    CreateFunctionStmt *stmt = makeNode(CreateFunctionStmt);

    stmt->is_procedure = is_procedure;
    stmt->replace = replace;
    stmt->funcname = funcname;
    stmt->parameters = parameters;
    stmt->returnType = return_type;
    stmt->options = options;
    stmt->sql_body = sql_body;
    return (Node *) stmt;
}

Node *
makeAlterFunction(ObjectKind objtype, ObjectWithArgs *func, List *actions)
{
    AlterFunctionStmt *stmt = makeNode(AlterFunctionStmt);

    stmt->objtype = objtype;
    stmt->func = func;
    stmt->actions = actions;
    return (Node *) stmt;
}

Node *
makeAlterEnum(List *type_name, char *old_value, char *new_value, char *neighbor,
              bool is_after, bool skip_if_exists)
{
    AlterEnumStmt *stmt = makeNode(AlterEnumStmt);

    stmt->typeName = type_name;
    stmt->oldVal = old_value;
    stmt->newVal = new_value;
    stmt->newValNeighbor = neighbor;
    stmt->newValIsAfter = is_after;
    stmt->skipIfNewValExists = skip_if_exists;
    return (Node *) stmt;
}

Node *
makeAlterDomain(char subtype, List *type_name, char *name, Node *def, DropBehaviorKind behavior,
                bool missing_ok)
{
    AlterDomainStmt *stmt = makeNode(AlterDomainStmt);

    stmt->subtype = subtype;
    stmt->typeName = type_name;
    stmt->name = name;
    stmt->def = def;
    stmt->behavior = behavior;
    stmt->missing_ok = missing_ok;
    return (Node *) stmt;
}

Node *
makeOpClassItem(OpClassItemKind itemtype, ObjectWithArgs *name, int32 number, List *class_args)
{
    CreateOpClassItem *item = makeNode(CreateOpClassItem);

    item->itemtype = itemtype;
    item->name = name;
    item->number = number;
    item->class_args = class_args;
    return (Node *) item;
}

Node *
makeAlterOpFamily(List *opfamilyname, char *amname, bool is_drop, List *items)
{
    AlterOpFamilyStmt *stmt = makeNode(AlterOpFamilyStmt);

    stmt->opfamilyname = opfamilyname;
    stmt->amname = amname;
    stmt->isDrop = is_drop;
    stmt->items = items;
    return (Node *) stmt;
}

Node *
makeCreateCast(TypeName *source, TypeName *target, ObjectWithArgs *func,
               CoercionContext context, bool inout)
{
    CreateCastStmt *stmt = makeNode(CreateCastStmt);

    stmt->sourcetype = source;
    stmt->targettype = target;
    stmt->func = func;
    stmt->context = context;
    stmt->inout = inout;
    return (Node *) stmt;
}

Node *
makeCreateLanguage(bool replace, char *plname, List *handler, List *inline_handler,
                   List *validator, bool trusted)
{
    CreatePLangStmt *stmt = makeNode(CreatePLangStmt);

    stmt->replace = replace;
    stmt->plname = plname;
    stmt->plhandler = handler;
    stmt->plinline = inline_handler;
    stmt->plvalidator = validator;
    stmt->pltrusted = trusted;
    return (Node *) stmt;
}

Node *
makeAlterTSConfiguration(TSConfigAlterKind kind, List *cfgname, List *tokentype, List *dicts,
                         bool override, bool replace, bool missing_ok)
{
    AlterTSConfigurationStmt *stmt = makeNode(AlterTSConfigurationStmt);

    stmt->kind = kind;
    stmt->cfgname = cfgname;
    stmt->tokentype = tokentype;
    stmt->dicts = dicts;
    stmt->override = override;
    stmt->replace = replace;
    stmt->missing_ok = missing_ok;
    return (Node *) stmt;
}

/* ----------------------------------------------------------------
 * Privileges and roles
 * ----------------------------------------------------------------
 */

AccessPriv *
makeAccessPriv(char *priv_name, List *cols)
{
    AccessPriv *priv = makeNode(AccessPriv);

    priv->priv_name = priv_name;
    priv->cols = cols;
    return priv;
}

PrivilegeTarget *
makePrivilegeTarget(GrantTargetKind targtype, ObjectKind objtype, List *objs)
{
    PrivilegeTarget *target = (PrivilegeTarget *) palloc(sizeof(PrivilegeTarget));

    target->targtype = targtype;
    target->objtype = objtype;
    target->objs = objs;
    return target;
}

Node *
makeGrant(bool is_grant, List *privileges, PrivilegeTarget *target, List *grantees,
          bool grant_option, RoleSpec *grantor, DropBehaviorKind behavior)
{
    GrantStmt *stmt = makeNode(GrantStmt);

    stmt->is_grant = is_grant;
    stmt->targtype = target->targtype;
    stmt->objtype = target->objtype;
    stmt->objects = target->objs;
    stmt->privileges = privileges;
    stmt->grantees = grantees;
    stmt->grant_option = grant_option;
    stmt->grantor = grantor;
    stmt->behavior = behavior;
    return (Node *) stmt;
}

Node *
makeGrantRole(bool is_grant, List *granted_roles, List *grantee_roles, List *options,
              RoleSpec *grantor, DropBehaviorKind behavior)
{
    GrantRoleStmt *stmt = makeNode(GrantRoleStmt);

    stmt->is_grant = is_grant;
    stmt->granted_roles = granted_roles;
    stmt->grantee_roles = grantee_roles;
    stmt->opt = options;
    stmt->grantor = grantor;
    stmt->behavior = behavior;
    return (Node *) stmt;
}

Node *
makeCreateRole(RoleStmtKind stmt_type, char *role, List *options)
{
    CreateRoleStmt *stmt = makeNode(CreateRoleStmt);

    stmt->stmt_type = stmt_type;
    stmt->role = role;
    stmt->options = options;
    return (Node *) stmt;
}

/* The role attributes written as one word, each with its negation. */
static const struct
{
    const char *word;
    const char *option;
    bool value;
} role_attribute_words[] = {
    {"superuser", "superuser", true},    {"nosuperuser", "superuser", false},
    {"createrole", "createrole", true},  {"nocreaterole", "createrole", false},
    {"replication", "isreplication", true}, {"noreplication", "isreplication", false},
    {"createdb", "createdb", true},      {"nocreatedb", "createdb", false},
    {"login", "canlogin", true},         {"nologin", "canlogin", false},
    {"bypassrls", "bypassrls", true},    {"nobypassrls", "bypassrls", false},
    {"noinherit", "inherit", false},
};

DefElem *
makeRoleOption(char *word, int location, core_yyscan_t yyscanner)
{
    for (const auto &attribute : role_attribute_words) {
        if (strcmp(word, attribute.word) == 0)
            return makeDefElem((char *) attribute.option,
                               (Node *) makeBoolean(attribute.value), location);
    }
    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
            errmsg("unrecognized role option \"%s\"", word), parser_errposition(location));
    return nullptr; /* not reached */
}

Node *
makeAlterRole(RoleSpec *role, List *options, int action)
{
    AlterRoleStmt *stmt = makeNode(AlterRoleStmt);

    stmt->role = role;
    stmt->options = options;
    stmt->action = action;
    return (Node *) stmt;
}

Node *
makeAlterRoleSet(RoleSpec *role, char *database, VariableSetStmt *setstmt)
{
    AlterRoleSetStmt *stmt = makeNode(AlterRoleSetStmt);

    stmt->role = role;
    stmt->database = database;
    stmt->setstmt = setstmt;
    return (Node *) stmt;
}

Node *
makeDropRole(List *roles, bool missing_ok)
{
    DropRoleStmt *stmt = makeNode(DropRoleStmt);

    stmt->roles = roles;
    stmt->missing_ok = missing_ok;
    return (Node *) stmt;
}

/* A column or constraint renamed: the relation, its kind and the old name. */
Node *
makeRenameInRelation(ObjectKind rename_type, ObjectKind relation_type, RangeVar *relation,
                     char *subname, char *newname, bool missing_ok)
{
    RenameStmt *stmt = makeRename(rename_type, relation, nullptr, subname, newname, missing_ok);

    stmt->relationType = relation_type;
    return (Node *) stmt;
}

Node *
makeAlterDepends(ObjectKind object_type, RangeVar *relation, Node *object, char *extname,
                 bool remove)
{
    AlterObjectDependsStmt *stmt = makeNode(AlterObjectDependsStmt);

    stmt->objectType = object_type;
    stmt->relation = relation;
    stmt->object = object;
    stmt->extname = makeString(extname);
    stmt->remove = remove;
    return (Node *) stmt;
}

/*
 * makefuncs.cpp
 *    Constructors of the common node shapes.
 *
 * Relies on makeNode's zero-filled nodes (every field a constructor does not name is zero,
 * false or null), the expression properties for the columns of target entries and function
 * entries, and the catalog lookups of type lengths and relation row types.
 *
 * Conventions kept: a location is -1 when there is no source position and a type modifier -1
 * when there is none; a Var's syntactic position (varnosyn, varattnosyn) starts equal to its
 * semantic one; pointers passed in are stored, not copied, unless a constructor says so.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "utils/lsyscache.h"

/* ----------------------------------------------------------------
 * Expressions
 * ----------------------------------------------------------------
 */
Var *
makeVar(int32 varno, int16 varattno, Oid vartype, int32 vartypmod, Oid varcollid,
        Index varlevelsup)
{
    Var *var = makeNode(Var);

    var->varno = varno;
    var->varattno = varattno;
    var->vartype = vartype;
    var->vartypmod = vartypmod;
    var->varcollid = varcollid;
    var->varlevelsup = varlevelsup;
    var->varnullingrels = nullptr;
    var->varreturningtype = VAR_RETURNING_DEFAULT;
    var->varnosyn = (Index) varno;
    var->varattnosyn = varattno;
    var->location = -1;
    return var;
}

Var *
makeVarFromTargetEntry(int32 varno, TargetEntry *tle)
{
    return makeVar(varno, tle->resno, exprType(tle->expr), exprTypmod(tle->expr),
                   exprCollation(tle->expr), 0);
}

/* The row type of the relation an entry stands for; its absence is an error. */
static Oid
relation_row_type(Oid relid)
{
    Oid row_type = get_rel_type_id(relid);
    if (row_type == InvalidOid)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("relation \"%s\" does not have a composite type", get_rel_name(relid)));
    return row_type;
}

Var *
makeWholeRowVar(RangeTblEntry *rte, int32 varno, Index varlevelsup, bool allowScalar)
{
    Oid row_type = RECORDOID;

    switch (rte->rtekind) {
        case RTE_RELATION:
            row_type = relation_row_type(rte->relid);
            break;
        case RTE_SUBQUERY:
            if (rte->relid != InvalidOid) {
                /* A subquery that replaced a view. */
                row_type = relation_row_type(rte->relid);
            } else if (rte->functions != NIL) {
                /* A subquery that replaced a function call. */
                const RangeTblFunction *function =
                    (const RangeTblFunction *) linitial(rte->functions);
                Oid function_type = exprType(function->funcexpr);
                if (type_is_rowtype(function_type))
                    row_type = function_type;
            }
            break;
        case RTE_FUNCTION: {
            if (rte->funcordinality || list_length(rte->functions) != 1)
                break;
            const RangeTblFunction *function = (const RangeTblFunction *) linitial(rte->functions);
            Oid function_type = exprType(function->funcexpr);
            if (type_is_rowtype(function_type)) {
                row_type = function_type;
            } else if (allowScalar) {
                /* The scalar output itself stands for the row. */
                return makeVar(varno, 1, function_type, -1, exprCollation(function->funcexpr),
                               varlevelsup);
            }
            break;
        }
        default:
            break;
    }
    return makeVar(varno, 0, row_type, -1, InvalidOid, varlevelsup);
}

Const *
makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int constlen, Datum constvalue,
          bool constisnull, bool constbyval)
{
    Const *constant = makeNode(Const);

    /* A constant never holds a compressed or out-of-line value. */
    if (!constisnull && constlen == -1)
        constvalue = PointerGetDatum(QZ_DETOAST_DATUM(constvalue));

    constant->consttype = consttype;
    constant->consttypmod = consttypmod;
    constant->constcollid = constcollid;
    constant->constlen = constlen;
    constant->constvalue = constvalue;
    constant->constisnull = constisnull;
    constant->constbyval = constbyval;
    constant->location = -1;
    return constant;
}

Const *
makeNullConst(Oid consttype, int32 consttypmod, Oid constcollid)
{
    int16 typlen;
    bool typbyval;

    get_typlenbyval(consttype, &typlen, &typbyval);
    return makeConst(consttype, consttypmod, constcollid, (int) typlen, (Datum) 0, true, typbyval);
}

Const *
makeBoolConst(bool value, bool isnull)
{
    return makeConst(BOOLOID, -1, InvalidOid, 1, BoolGetDatum(value), isnull, true);
}

FuncExpr *
makeFuncExpr(Oid funcid, Oid rettype, List *args, Oid funccollid, Oid inputcollid,
             CoercionFormat fformat)
{
    FuncExpr *func = makeNode(FuncExpr);

    func->funcid = funcid;
    func->funcresulttype = rettype;
    func->funcretset = false;
    func->funcvariadic = false;
    func->funcformat = fformat;
    func->funccollid = funccollid;
    func->inputcollid = inputcollid;
    func->args = args;
    func->location = -1;
    return func;
}

OpExpr *
make_opclause(Oid opno, Oid opresulttype, bool opretset, Node *leftop, Node *rightop,
              Oid opcollid, Oid inputcollid)
{
    OpExpr *expr = makeNode(OpExpr);

    expr->opno = opno;
    expr->opfuncid = InvalidOid; /* filled in from opno by the planner */
    expr->opresulttype = opresulttype;
    expr->opretset = opretset;
    expr->opcollid = opcollid;
    expr->inputcollid = inputcollid;
    expr->args = rightop != nullptr ? list_make2(leftop, rightop) : list_make1(leftop);
    expr->location = -1;
    return expr;
}

BoolExpr *
makeBoolExpr(BoolOpKind boolop, List *args, int32 location)
{
    BoolExpr *expr = makeNode(BoolExpr);

    expr->boolop = boolop;
    expr->args = args;
    expr->location = location;
    return expr;
}

BoolExpr *
make_andclause(List *andclauses)
{
    return makeBoolExpr(AND_EXPR, andclauses, -1);
}

BoolExpr *
make_orclause(List *orclauses)
{
    return makeBoolExpr(OR_EXPR, orclauses, -1);
}

BoolExpr *
make_notclause(Node *notclause)
{
    return makeBoolExpr(NOT_EXPR, list_make1(notclause), -1);
}

Node *
make_and_qual(Node *qual1, Node *qual2)
{
    if (qual1 == nullptr)
        return qual2;
    if (qual2 == nullptr)
        return qual1;
    return (Node *) make_andclause(list_make2(qual1, qual2));
}

Node *
make_ands_explicit(List *andclauses)
{
    if (andclauses == NIL)
        return (Node *) makeBoolConst(true, false);
    if (list_length(andclauses) == 1)
        return (Node *) linitial(andclauses);
    return (Node *) make_andclause(andclauses);
}

List *
make_ands_implicit(Node *clause)
{
    if (clause == nullptr)
        return NIL;
    if (IsA(clause, BoolExpr) && ((BoolExpr *) clause)->boolop == AND_EXPR)
        return ((BoolExpr *) clause)->args;
    if (IsA(clause, Const)) {
        const Const *constant = (const Const *) clause;
        /* The constant true is the empty qualification. */
        if (!constant->constisnull && DatumGetBool(constant->constvalue))
            return NIL;
    }
    return list_make1(clause);
}

RelabelType *
makeRelabelType(Node *arg, Oid rtype, int32 rtypmod, Oid rcollid, CoercionFormat rformat)
{
    RelabelType *relabel = makeNode(RelabelType);

    relabel->arg = arg;
    relabel->resulttype = rtype;
    relabel->resulttypmod = rtypmod;
    relabel->resultcollid = rcollid;
    relabel->relabelformat = rformat;
    relabel->location = -1;
    return relabel;
}

TargetEntry *
makeTargetEntry(Node *expr, int16 resno, char *resname, bool resjunk)
{
    TargetEntry *tle = makeNode(TargetEntry);

    tle->expr = expr;
    tle->resno = resno;
    tle->resname = resname;
    tle->ressortgroupref = 0;
    tle->resorigtbl = InvalidOid;
    tle->resorigcol = 0;
    tle->resjunk = resjunk;
    return tle;
}

TargetEntry *
flatCopyTargetEntry(TargetEntry *src_tle)
{
    TargetEntry *tle = makeNode(TargetEntry);

    Assert(IsA(src_tle, TargetEntry));
    memcpy(tle, src_tle, sizeof(TargetEntry));
    return tle;
}

FromExpr *
makeFromExpr(List *fromlist, Node *quals)
{
    FromExpr *from = makeNode(FromExpr);

    from->fromlist = fromlist;
    from->quals = quals;
    return from;
}

/* ----------------------------------------------------------------
 * Parse nodes and utility nodes
 * ----------------------------------------------------------------
 */
Alias *
makeAlias(const char *aliasname, List *colnames)
{
    Alias *alias = makeNode(Alias);

    alias->aliasname = pstrdup(aliasname);
    alias->colnames = colnames;
    return alias;
}

RangeVar *
makeRangeVar(char *schemaname, char *relname, int32 location)
{
    RangeVar *range = makeNode(RangeVar);

    range->catalogname = nullptr;
    range->schemaname = schemaname;
    range->relname = relname;
    range->inh = true;
    range->relpersistence = 'p'; /* permanent */
    range->alias = nullptr;
    range->location = location;
    return range;
}

A_Expr *
makeA_Expr(A_Expr_Kind kind, List *name, Node *lexpr, Node *rexpr, int32 location)
{
    A_Expr *expr = makeNode(A_Expr);

    expr->kind = kind;
    expr->name = name;
    expr->lexpr = lexpr;
    expr->rexpr = rexpr;
    expr->rexpr_list_start = 0;
    expr->rexpr_list_end = 0;
    expr->location = location;
    return expr;
}

A_Expr *
makeSimpleA_Expr(A_Expr_Kind kind, char *name, Node *lexpr, Node *rexpr, int32 location)
{
    return makeA_Expr(kind, list_make1(makeString(name)), lexpr, rexpr, location);
}

A_Const *
makeStringConst(char *str, int32 location)
{
    A_Const *constant = makeNode(A_Const);

    constant->val.sval.type = T_String;
    constant->val.sval.strval = str;
    constant->isnull = false;
    constant->location = location;
    return constant;
}

FuncCall *
makeFuncCall(List *name, List *args, CoercionFormat funcformat, int32 location)
{
    FuncCall *call = makeNode(FuncCall);

    call->funcname = name;
    call->args = args;
    call->agg_order = NIL;
    call->agg_filter = nullptr;
    call->over = nullptr;
    call->agg_within_group = false;
    call->agg_star = false;
    call->agg_distinct = false;
    call->func_variadic = false;
    call->funcformat = funcformat;
    call->location = location;
    return call;
}

TypeName *
makeTypeName(char *typnam)
{
    return makeTypeNameFromNameList(list_make1(makeString(typnam)));
}

TypeName *
makeTypeNameFromNameList(List *names)
{
    TypeName *type_name = makeNode(TypeName);

    type_name->names = names;
    type_name->typmods = NIL;
    type_name->typemod = -1;
    type_name->location = -1;
    return type_name;
}

TypeName *
makeTypeNameFromOid(Oid typeOid, int32 typmod)
{
    TypeName *type_name = makeNode(TypeName);

    type_name->typeOid = typeOid;
    type_name->typemod = typmod;
    type_name->location = -1;
    return type_name;
}

ColumnDef *
makeColumnDef(const char *colname, Oid typeOid, int32 typmod, Oid collOid)
{
    ColumnDef *column = makeNode(ColumnDef);

    column->colname = pstrdup(colname);
    column->typeName = makeTypeNameFromOid(typeOid, typmod);
    column->inhcount = 0;
    column->is_local = true;
    column->is_not_null = false;
    column->is_from_type = false;
    column->storage = 0;
    column->raw_default = nullptr;
    column->cooked_default = nullptr;
    column->collClause = nullptr;
    column->collOid = collOid;
    column->constraints = NIL;
    column->fdwoptions = NIL;
    column->location = -1;
    return column;
}

Constraint *
makeNotNullConstraint(String *colname)
{
    Constraint *constraint = makeNode(Constraint);

    constraint->contype = CONSTR_NOTNULL;
    constraint->conname = nullptr;
    constraint->deferrable = false;
    constraint->initdeferred = false;
    constraint->is_enforced = true;
    constraint->skip_validation = false;
    constraint->initially_valid = true;
    constraint->is_no_inherit = false;
    constraint->keys = list_make1(colname);
    constraint->location = -1;
    return constraint;
}

DefElem *
makeDefElem(char *name, Node *arg, int32 location)
{
    return makeDefElemExtended(nullptr, name, arg, DEFELEM_UNSPEC, location);
}

DefElem *
makeDefElemExtended(char *nameSpace, char *name, Node *arg, DefElemActionKind defaction,
                    int32 location)
{
    DefElem *element = makeNode(DefElem);

    element->defnamespace = nameSpace;
    element->defname = name;
    element->arg = arg;
    element->defaction = defaction;
    element->location = location;
    return element;
}

GroupingSet *
makeGroupingSet(GroupingSetKind kind, List *content, int32 location)
{
    GroupingSet *set = makeNode(GroupingSet);

    set->kind = kind;
    set->content = content;
    set->location = location;
    return set;
}

VacuumRelation *
makeVacuumRelation(RangeVar *relation, Oid oid, List *va_cols)
{
    VacuumRelation *vacuum = makeNode(VacuumRelation);

    vacuum->relation = relation;
    vacuum->oid = oid;
    vacuum->va_cols = va_cols;
    return vacuum;
}

IndexInfo *
makeIndexInfo(int numattrs, int numkeyattrs, Oid amoid, List *expressions, List *predicates,
              bool unique, bool nulls_not_distinct, bool isready, bool concurrent,
              bool summarizing, bool withoutoverlaps)
{
    IndexInfo *info = makeNode(IndexInfo);

    Assert(numattrs >= numkeyattrs);
    info->num_index_attrs = numattrs;
    info->num_key_attrs = numkeyattrs;
    info->am_oid = amoid;
    info->expressions = expressions;
    info->predicate = predicates;
    info->unique = unique;
    info->nulls_not_distinct = nulls_not_distinct;
    info->ready_for_inserts = isready;
    info->concurrent = concurrent;
    info->summarizing = summarizing;
    info->without_overlaps = withoutoverlaps;
    info->context = CurrentMemoryContext;
    return info;
}

/* ----------------------------------------------------------------
 * SQL/JSON nodes
 * ----------------------------------------------------------------
 */
JsonFormat *
makeJsonFormat(JsonFormatKind type, JsonEncodingKind encoding, int32 location)
{
    JsonFormat *format = makeNode(JsonFormat);

    format->format_type = type;
    format->encoding = encoding;
    format->location = location;
    return format;
}

JsonValueExpr *
makeJsonValueExpr(Node *raw_expr, Node *formatted_expr, JsonFormat *format)
{
    JsonValueExpr *value = makeNode(JsonValueExpr);

    value->raw_expr = raw_expr;
    value->formatted_expr = formatted_expr;
    value->format = format;
    return value;
}

JsonBehavior *
makeJsonBehavior(JsonBehaviorKind btype, Node *expr, int32 location)
{
    JsonBehavior *behavior = makeNode(JsonBehavior);

    behavior->btype = btype;
    behavior->expr = expr;
    behavior->coerce = false;
    behavior->location = location;
    return behavior;
}

JsonKeyValue *
makeJsonKeyValue(Node *key, Node *value)
{
    JsonKeyValue *pair = makeNode(JsonKeyValue);

    pair->key = key;
    pair->value = (JsonValueExpr *) value;
    return pair;
}

JsonIsPredicate *
makeJsonIsPredicate(Node *expr, JsonFormat *format, JsonItemTypeKind item_type,
                    bool unique_keys, int32 location)
{
    JsonIsPredicate *predicate = makeNode(JsonIsPredicate);

    predicate->expr = expr;
    predicate->format = format;
    predicate->item_type = item_type;
    predicate->unique_keys = unique_keys;
    predicate->location = location;
    return predicate;
}

JsonTablePath *
makeJsonTablePath(Const *pathvalue, char *pathname)
{
    JsonTablePath *path = makeNode(JsonTablePath);

    path->value = pathvalue;
    path->name = pathname;
    return path;
}

JsonTablePathSpec *
makeJsonTablePathSpec(char *string, char *name, int32 string_location, int32 name_location)
{
    JsonTablePathSpec *spec = makeNode(JsonTablePathSpec);
    A_Const *path = makeNode(A_Const);

    path->val.sval.type = T_String;
    path->val.sval.strval = string;
    path->location = string_location;

    spec->string = (Node *) path;
    spec->name = name != nullptr ? pstrdup(name) : nullptr;
    spec->name_location = name_location;
    spec->location = string_location;
    return spec;
}

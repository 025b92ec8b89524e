/*
 * nodes/makefuncs.h
 *    Constructors of the node shapes that parser, planner, rewriter and commands build over
 *    and over, so that every creator fills the same fields with the same defaults: location
 *    -1 when there is no source position, type modifier -1 when there is none.
 *
 * Every constructor allocates with makeNode in the current memory context, so the fields it
 * does not name are zero, false or null. Pointers passed in are stored as they are, not
 * copied, unless a constructor says it copies.
 */
#ifndef NODES_MAKEFUNCS_H
#define NODES_MAKEFUNCS_H

#include "nodes/nodedefs_all.h"

struct IndexInfo;
struct List;

/* Expressions. */
Var *makeVar(int32 varno, int16 varattno, Oid vartype, int32 vartypmod, Oid varcollid,
             Index varlevelsup);
Var *makeVarFromTargetEntry(int32 varno, TargetEntry *tle);
Var *makeWholeRowVar(RangeTblEntry *rte, int32 varno, Index varlevelsup, bool allowScalar);
/* A non-null variable-length value is stored expanded: never compressed or out of line. */
Const *makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int constlen,
                 Datum constvalue, bool constisnull, bool constbyval);
Const *makeNullConst(Oid consttype, int32 consttypmod, Oid constcollid);
Const *makeBoolConst(bool value, bool isnull);
FuncExpr *makeFuncExpr(Oid funcid, Oid rettype, struct List *args, Oid funccollid,
                       Oid inputcollid, CoercionFormat fformat);
/* A prefix operator when rightop is null. */
OpExpr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Node *leftop, Node *rightop,
                      Oid opcollid, Oid inputcollid);
BoolExpr *makeBoolExpr(BoolOpKind boolop, struct List *args, int32 location);
BoolExpr *make_andclause(struct List *andclauses);
BoolExpr *make_orclause(struct List *orclauses);
BoolExpr *make_notclause(Node *notclause);
/* Either qualification alone when the other is null, else their AND. */
Node *make_and_qual(Node *qual1, Node *qual2);
/* Between a qualification list (implicitly ANDed) and one expression, both ways. */
Node *make_ands_explicit(struct List *andclauses);
struct List *make_ands_implicit(Node *clause);
RelabelType *makeRelabelType(Node *arg, Oid rtype, int32 rtypmod, Oid rcollid,
                             CoercionFormat rformat);
TargetEntry *makeTargetEntry(Node *expr, int16 resno, char *resname, bool resjunk);
/* A new TargetEntry sharing the expression and name of the old one. */
TargetEntry *flatCopyTargetEntry(TargetEntry *src_tle);
FromExpr *makeFromExpr(struct List *fromlist, Node *quals);

/* Parse nodes and utility nodes. */
/* The alias name is copied; the column-name list is not. */
Alias *makeAlias(const char *aliasname, struct List *colnames);
RangeVar *makeRangeVar(char *schemaname, char *relname, int32 location);
A_Expr *makeA_Expr(A_Expr_Kind kind, struct List *name, Node *lexpr, Node *rexpr,
                   int32 location);
A_Expr *makeSimpleA_Expr(A_Expr_Kind kind, char *name, Node *lexpr, Node *rexpr,
                         int32 location);
/* The text is stored as passed in an embedded String. */
A_Const *makeStringConst(char *str, int32 location);
FuncCall *makeFuncCall(struct List *name, struct List *args, CoercionFormat funcformat,
                       int32 location);
TypeName *makeTypeName(char *typnam);
TypeName *makeTypeNameFromNameList(struct List *names);
TypeName *makeTypeNameFromOid(Oid typeOid, int32 typmod);
ColumnDef *makeColumnDef(const char *colname, Oid typeOid, int32 typmod, Oid collOid);
Constraint *makeNotNullConstraint(String *colname);
DefElem *makeDefElem(char *name, Node *arg, int32 location);
DefElem *makeDefElemExtended(char *nameSpace, char *name, Node *arg, DefElemActionKind defaction,
                             int32 location);
GroupingSet *makeGroupingSet(GroupingSetKind kind, struct List *content, int32 location);
VacuumRelation *makeVacuumRelation(RangeVar *relation, Oid oid, struct List *va_cols);
struct IndexInfo *makeIndexInfo(int numattrs, int numkeyattrs, Oid amoid,
                                struct List *expressions, struct List *predicates, bool unique,
                                bool nulls_not_distinct, bool isready, bool concurrent,
                                bool summarizing, bool withoutoverlaps);

/* SQL/JSON nodes. */
JsonFormat *makeJsonFormat(JsonFormatKind type, JsonEncodingKind encoding, int32 location);
JsonValueExpr *makeJsonValueExpr(Node *raw_expr, Node *formatted_expr, JsonFormat *format);
JsonBehavior *makeJsonBehavior(JsonBehaviorKind btype, Node *expr, int32 location);
JsonKeyValue *makeJsonKeyValue(Node *key, Node *value);
JsonIsPredicate *makeJsonIsPredicate(Node *expr, JsonFormat *format, JsonItemTypeKind item_type,
                                     bool unique_keys, int32 location);
JsonTablePath *makeJsonTablePath(Const *pathvalue, char *pathname);
JsonTablePathSpec *makeJsonTablePathSpec(char *string, char *name, int32 string_location,
                                         int32 name_location);

#endif /* NODES_MAKEFUNCS_H */

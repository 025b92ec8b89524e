/*
 * parser/gram_support.h
 *    The node-building and checking routines of the grammar's actions.
 *
 * The routines that can raise a syntax error take the scanner, so that the error carries
 * the cursor position of the offending construct. Only the grammar includes this header.
 */
#ifndef PARSER_GRAM_SUPPORT_H
#define PARSER_GRAM_SUPPORT_H

#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/gram_records.h"
#include "parser/scanner.h"

/* Interval qualifier field bits, as the interval type modifier holds them. */
#define INTERVAL_MASK_MONTH (1 << 1)
#define INTERVAL_MASK_YEAR (1 << 2)
#define INTERVAL_MASK_DAY (1 << 3)
#define INTERVAL_MASK_HOUR (1 << 10)
#define INTERVAL_MASK_MINUTE (1 << 11)
#define INTERVAL_MASK_SECOND (1 << 12)
#define INTERVAL_FULL_RANGE 0x7FFF

/* XMLROOT's STANDALONE argument. */
#define XML_STANDALONE_YES 0
#define XML_STANDALONE_NO 1
#define XML_STANDALONE_NO_VALUE 2
#define XML_STANDALONE_OMITTED 3

/* The option through which XMLTABLE's NOT NULL and NULL reach their column. */
#define XMLTABLE_NOT_NULL_OPTION "__qz__is_not_null"

/* Constraint attributes as the grammar collects them before processCASbits. */
#define CAS_NOT_DEFERRABLE 0x01
#define CAS_DEFERRABLE 0x02
#define CAS_INITIALLY_IMMEDIATE 0x04
#define CAS_INITIALLY_DEFERRED 0x08
#define CAS_NOT_VALID 0x10
#define CAS_NO_INHERIT 0x20
#define CAS_NOT_ENFORCED 0x40
#define CAS_ENFORCED 0x80

/* The parts LIKE copies from its source table. */
#define CREATE_TABLE_LIKE_COMMENTS 0x1
#define CREATE_TABLE_LIKE_COMPRESSION 0x2
#define CREATE_TABLE_LIKE_CONSTRAINTS 0x4
#define CREATE_TABLE_LIKE_DEFAULTS 0x8
#define CREATE_TABLE_LIKE_GENERATED 0x10
#define CREATE_TABLE_LIKE_IDENTITY 0x20
#define CREATE_TABLE_LIKE_INDEXES 0x40
#define CREATE_TABLE_LIKE_STATISTICS 0x80
#define CREATE_TABLE_LIKE_STORAGE 0x100
#define CREATE_TABLE_LIKE_ALL 0x7FFFFFFF

/* Trigger timing and event bits. */
#define TRIGGER_TYPE_ROW (1 << 0)
#define TRIGGER_TYPE_BEFORE (1 << 1)
#define TRIGGER_TYPE_AFTER 0
#define TRIGGER_TYPE_INSERT (1 << 2)
#define TRIGGER_TYPE_DELETE (1 << 3)
#define TRIGGER_TYPE_UPDATE (1 << 4)
#define TRIGGER_TYPE_TRUNCATE (1 << 5)
#define TRIGGER_TYPE_INSTEAD (1 << 6)

/* Statement list */
RawStmt *makeRawStatement(Node *stmt, int location);
void setRawStatementEnd(RawStmt *rawstmt, int end_location);

/* Names */
List *checkQualifiedName(List *names, core_yyscan_t yyscanner);
List *checkFunctionName(List *names, core_yyscan_t yyscanner);
List *checkIndirection(List *indirection, core_yyscan_t yyscanner);
Node *makeColumnReference(char *colname, List *indirection, int location,
                          core_yyscan_t yyscanner);
RangeVar *makeRangeVarFromAnyName(List *names, int location, core_yyscan_t yyscanner);
RangeVar *makeRangeVarFromQualifiedName(char *name, List *indirection, int location,
                                        core_yyscan_t yyscanner);
TypeName *makeSystemType(const char *name, int location);
List *checkTypeModifiers(List *modifiers, List *sort_clause, int sort_location,
                         core_yyscan_t yyscanner);

/* Constants */
Node *makeIntegerConstant(int32 value, int location);
Node *makeFloatConstant(char *text, int location);
Node *makeBitStringConstant(char *text, int location);
Node *makeBooleanConstant(bool value, int location);
Node *makeNullConstant(int location);
Node *makeValueConstant(Node *value, int location);
Node *makeCastNode(Node *arg, TypeName *type_name, int location);
Node *makeStringCastConstant(char *text, int location, TypeName *type_name);
Node *negateConstant(Node *operand, int location);
void negateFloatText(Float *value);

/* Expressions */
A_Expr *makeA_ExprNode(A_Expr_Kind kind, List *name, Node *lexpr, Node *rexpr, int location);
A_Expr *makeSimpleA_ExprNode(A_Expr_Kind kind, const char *name, Node *lexpr, Node *rexpr,
                             int location);
Node *makeAndExpression(Node *left, Node *right, int location);
Node *makeOrExpression(Node *left, Node *right, int location);
Node *makeNotExpression(Node *arg, int location);
Node *makeEscapeCall(const char *function, List *args, int location);
Node *makeNullTest(Node *arg, NullTestKind kind, int location);
Node *makeBooleanTest(Node *arg, BoolTestKind kind, int location);
Node *makeSubLink(SubLinkKind kind, Node *testexpr, List *operName, Node *subselect,
                  int location);
Node *makeRowExpr(List *args, CoercionFormat format, int location);
Node *makeArrayConstructor(List *elements, int start_location, int end_location);
Node *makeSqlValueFunction(SqlValueFunctionKind op, int32 typmod, int location);
XmlExpr *makeXmlExpression(XmlOpKind op, char *name, List *named_args, List *args,
                           int location);
Node *makeNamedArgument(char *name, Node *arg, int location);
ResTarget *makeResTarget(char *name, Node *val, int location);
WindowDef *makeFrameBound(int32 frame_options, Node *offset);

/* Queries */
SelectLimit *makeSelectLimit(void);
void insertSelectOptions(SelectStmt *stmt, List *sort_clause, List *locking_clause,
                         SelectLimit *limit, WithClause *with_clause, core_yyscan_t yyscanner);
Node *makeSetOperation(SetOperationKind op, bool all, Node *larg, Node *rarg);
WithClause *makeWithClause(List *ctes, bool recursive, int location);
JoinExpr *makeJoin(JoinKind jointype, bool natural, Node *larg, Node *rarg, Node *qual);
RangeRowsetsCol *makeXmlTableColumn(char *name, TypeName *type_name, bool for_ordinality,
                                    List *options, int location, core_yyscan_t yyscanner);

/* SQL/JSON */
JsonTableColumn *makeJsonTableColumn(JsonTableColumnKind kind, char *name, int location);
JsonFuncExpr *makeJsonFuncExpr(JsonExprOpKind op, JsonValueExpr *context, Node *pathspec,
                               List *passing, int location);
JsonAggConstructor *makeJsonAggConstructor(JsonOutput *output, List *order, int location);
JsonEncodingKind jsonEncodingByName(const char *name, int location, core_yyscan_t yyscanner);

/* Data-changing statements */
InsertStmt *makeInsertRest(List *cols, OverrideKind override, Node *select);
MergeWhenClause *makeMergeAction(CmdType command, OverrideKind override, List *target_list,
                                 List *values);
MergeWhenClause *finishMergeWhen(MergeWhenClause *clause, MergeMatchKind kind, Node *condition);

/* Utility statements */
Node *makeTransactionStmt(TransactionStmtKind kind, List *options, char *savepoint_name,
                          char *gid, bool chain, int location);
VariableSetStmt *makeVariableSet(VariableSetKind kind, char *name, List *args, int location);
Node *makeVariableShow(char *name);
Node *makeDiscard(DiscardTargetKind target);
Node *makeExplain(Node *query, List *options);
Node *makeCluster(RangeVar *relation, char *indexname, List *params);
Node *makeReindex(ReindexTargetKind kind, RangeVar *relation, char *name, List *params);
Node *makeFetch(FetchDirectionKind direction, int32 how_many, char *portalname);
Node *makeDeallocate(char *name, bool isall, int location);
Node *makeComment(ObjectKind objtype, Node *object, char *comment);
Node *makeSecLabel(ObjectKind objtype, Node *object, char *provider, char *label);

/* Signatures */
ObjectWithArgs *makeObjectWithArgs(List *names, List *argtypes, List *parameters,
                                   bool args_unspecified);
FunctionParameter *makeFunctionParameter(char *name, TypeName *type_name,
                                         ParameterModeKind mode, int location);
List *extractArgTypes(List *parameters);
List *makeOrderedSetArgs(List *direct_args, List *ordered_args, core_yyscan_t yyscanner);

/* Tables, indexes, sequences */
ColumnDef *makeColumnDefinition(char *colname, TypeName *type_name, int location);
Constraint *makeConstraintNode(ConstraintKind kind, int location);
void SplitColQualList(List *qual_list, List **constraints, CollateClause **coll_clause,
                      core_yyscan_t yyscanner);
int addConstraintAttribute(int bits, int new_bit, int location, core_yyscan_t yyscanner);
void processCASbits(int cas_bits, int location, const char *constraint_type, bool *deferrable,
                    bool *initdeferred, bool *is_enforced, bool *not_valid, bool *no_inherit,
                    core_yyscan_t yyscanner);
PartitionStrategyKind parsePartitionStrategy(char *strategy, int location,
                                             core_yyscan_t yyscanner);
PartitionBoundSpec *makeHashPartitionBound(List *options, int location, core_yyscan_t yyscanner);
AlterTableCmd *makeAlterTableCmd(AlterTableKind subtype, char *name, Node *def);
Node *makeAlterTable(RangeVar *relation, List *cmds, ObjectKind objtype, bool missing_ok);
IntoClause *makeIntoClause(RangeVar *relation, List *col_names, char *access_method,
                           List *options, OnCommitKind on_commit, char *tablespace);
KeyAction *makeKeyAction(char action, List *cols);
Node *makePartitionElem(char *name, Node *expr, List *collation, List *opclass, int location);
Node *makePartitionCmd(RangeVar *name, Node *bound, bool concurrent);
Node *makeMoveAll(ObjectKind objtype, char *from_tablespace, List *roles, char *to_tablespace,
                  bool nowait);
Node *makeReplicaIdentity(char identity_type, char *index_name);
Node *makeStatsElem(char *name, Node *expr);
Node *makeCreateTableAs(Node *query, IntoClause *into, ObjectKind objtype, bool if_not_exists,
                        bool with_data);

/* Routines, types and operators */
List *mergeTableFuncParameters(List *func_args, List *columns, core_yyscan_t yyscanner);
TypeName *tableFunctionResultType(List *columns, int location);
Node *makeDefine(ObjectKind kind, bool oldstyle, List *defnames, List *args, List *definition,
                 bool if_not_exists, bool replace);
Node *makeCreateFunction(bool is_procedure, bool replace, List *funcname, List *parameters,
                         TypeName *return_type, List *options, Node *sql_body);
Node *makeAlterFunction(ObjectKind objtype, ObjectWithArgs *func, List *actions);
Node *makeAlterEnum(List *type_name, char *old_value, char *new_value, char *neighbor,
                    bool is_after, bool skip_if_exists);
Node *makeAlterDomain(char subtype, List *type_name, char *name, Node *def,
                      DropBehaviorKind behavior, bool missing_ok);
Node *makeOpClassItem(OpClassItemKind itemtype, ObjectWithArgs *name, int32 number,
                      List *class_args);
Node *makeAlterOpFamily(List *opfamilyname, char *amname, bool is_drop, List *items);
Node *makeCreateCast(TypeName *source, TypeName *target, ObjectWithArgs *func,
                     CoercionContext context, bool inout);
Node *makeCreateLanguage(bool replace, char *plname, List *handler, List *inline_handler,
                         List *validator, bool trusted);
Node *makeAlterTSConfiguration(TSConfigAlterKind kind, List *cfgname, List *tokentype,
                               List *dicts, bool override, bool replace, bool missing_ok);

/* Views, triggers, publications */
Node *makeRecursiveViewQuery(char *relname, List *aliases, Node *query);
void preprocess_pubobj_list(List *pubobjspec_list, core_yyscan_t yyscanner);
Node *makeCreateSchema(char *schemaname, RoleSpec *authrole, List *elements, bool if_not_exists,
                       int elements_location, core_yyscan_t yyscanner);
Node *makeView(RangeVar *view, char persistence, List *aliases, Node *query, bool replace,
               List *options, ViewCheckOptionKind check_option);
Node *makeExtensionContents(char *extname, int action, ObjectKind objtype, Node *object);
Node *makeAlterServer(char *servername, char *version, bool has_version, List *options);
Node *makePublicationObject(PublicationObjectKind kind, char *name, RangeVar *relation,
                            List *columns, Node *where_clause, int location);
Node *makeAlterPublication(char *pubname, List *options, List *objects,
                           PublicationActionKind action);
Node *makeAlterSubscription(SubscriptionAlterKind kind, char *subname, char *conninfo,
                            List *publication, List *options);
Node *makeAlterDatabase(char *dbname, List *options);
Node *makeDropDatabase(char *dbname, bool missing_ok, List *options);

/* Roles and generic object commands */
RoleSpec *makeRoleSpecification(RoleSpecKind kind, int location);
RoleSpec *makeRoleSpecFromName(char *name, int location, core_yyscan_t yyscanner);
char *checkNewRoleName(RoleSpec *spec, core_yyscan_t yyscanner);
AccessPriv *makeAccessPriv(char *priv_name, List *cols);
PrivilegeTarget *makePrivilegeTarget(GrantTargetKind targtype, ObjectKind objtype, List *objs);
Node *makeGrant(bool is_grant, List *privileges, PrivilegeTarget *target, List *grantees,
                bool grant_option, RoleSpec *grantor, DropBehaviorKind behavior);
Node *makeGrantRole(bool is_grant, List *granted_roles, List *grantee_roles, List *options,
                    RoleSpec *grantor, DropBehaviorKind behavior);
Node *makeCreateRole(RoleStmtKind stmt_type, char *role, List *options);
DefElem *makeRoleOption(char *word, int location, core_yyscan_t yyscanner);
Node *makeAlterRole(RoleSpec *role, List *options, int action);
Node *makeAlterRoleSet(RoleSpec *role, char *database, VariableSetStmt *setstmt);
Node *makeDropRole(List *roles, bool missing_ok);
Node *makeRenameInRelation(ObjectKind rename_type, ObjectKind relation_type, RangeVar *relation,
                           char *subname, char *newname, bool missing_ok);
Node *makeAlterDepends(ObjectKind object_type, RangeVar *relation, Node *object, char *extname,
                       bool remove);
Node *makeDrop(ObjectKind remove_type, List *objects, DropBehaviorKind behavior, bool missing_ok,
               bool concurrent);
RenameStmt *makeRename(ObjectKind rename_type, RangeVar *relation, Node *object, char *subname,
                       char *newname, bool missing_ok);
Node *makeAlterSchema(ObjectKind object_type, RangeVar *relation, Node *object, char *newschema,
                      bool missing_ok);
Node *makeAlterOwner(ObjectKind object_type, RangeVar *relation, Node *object,
                     RoleSpec *newowner);

#endif /* PARSER_GRAM_SUPPORT_H */

/*
 * node_catalogue_text_test.cpp
 *    Golden texts of the expression, query, statement and plan nodes, and the readers with a
 *    shape of their own. The text form is stored in catalog columns and shipped to parallel
 *    workers: each expected text here is spelled out field by field, independently of the
 *    definition table, so that a field-order slip in the table or in a hand-written writer
 *    fails a test instead of corrupting stored trees.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/extensible.h"
#include "nodes/plan_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/readfuncs.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "node_test_support.h"

namespace {

std::string with_locations(const void *node)
{
    return nodeToStringWithLocations(node);
}

/* The sixteen fields every plan node starts with, under a prefix, all zero. */
std::string zero_plan_fields(const std::string &prefix)
{
    std::string text;
    for (const char *field :
         {"disabled_nodes 0", "startup_cost 0", "total_cost 0", "plan_rows 0", "plan_width 0",
          "parallel_aware false", "parallel_safe false", "async_capable false",
          "plan_node_id 0", "targetlist <>", "qual <>", "lefttree <>", "righttree <>",
          "initPlan <>", "extParam (b)", "allParam (b)"})
        text += " :" + prefix + field;
    return text;
}

/* ----------------------------------------------------------------
 * Expression nodes
 * ----------------------------------------------------------------
 */
TEST(NodeCatalogueText, ExpressionNodes)
{
    TargetEntry *unnamed = makeNode(TargetEntry);
    unnamed->resno = 1;
    EXPECT_EQ(text_of(unnamed), "{TARGETENTRY :expr <> :resno 1 :resname <> :ressortgroupref 0 "
                                ":resorigtbl 0 :resorigcol 0 :resjunk false}");
    TargetEntry *empty_name = makeNode(TargetEntry);
    empty_name->resname = pstrdup("");
    EXPECT_TRUE(contains(text_of(empty_name), " :resname \"\" :ressortgroupref"));

    ArrayExpr *array = makeNode(ArrayExpr);
    array->array_typeid = 1007;
    array->element_typeid = 23;
    array->elements = list_make2(makeInteger(1), makeInteger(2));
    array->list_start = 3;
    array->list_end = 9;
    array->location = 2;
    EXPECT_EQ(text_of(array), "{ARRAYEXPR :array_typeid 1007 :array_collid 0 :element_typeid 23 "
                              ":elements (1 2) :multidims false :list_start -1 :list_end -1 "
                              ":location -1}");
    EXPECT_TRUE(contains(with_locations(array), ":list_start 3 :list_end 9 :location 2}"));

    SubPlan *subplan = makeNode(SubPlan);
    subplan->subLinkType = EXPR_SUBLINK;
    subplan->plan_id = 1;
    subplan->plan_name = pstrdup("SubPlan 1");
    subplan->firstColType = 23;
    subplan->firstColTypmod = -1;
    subplan->startup_cost = 0.5;
    subplan->per_call_cost = 1e20;
    EXPECT_EQ(text_of(subplan),
              "{SUBPLAN :subLinkType 4 :testexpr <> :paramIds <> :plan_id 1 "
              ":plan_name SubPlan\\ 1 :firstColType 23 :firstColTypmod -1 :firstColCollation 0 "
              ":useHashTable false :unknownEqFalse false :parallel_safe false :setParam <> "
              ":parParam <> :args <> :startup_cost 0.5 :per_call_cost 1e+20}");

    FieldSelect *select = makeNode(FieldSelect);
    select->fieldnum = -2;
    select->resulttypmod = -1;
    EXPECT_EQ(text_of(select), "{FIELDSELECT :arg <> :fieldnum -2 :resulttype 0 "
                               ":resulttypmod -1 :resultcollid 0}");

    SQLValueFunction *svf = makeNode(SQLValueFunction);
    svf->op = SVFOP_CURRENT_USER;
    svf->resulttype = 19;
    svf->typmod = -1;
    EXPECT_EQ(text_of(svf), "{SQLVALUEFUNCTION :op 10 :type 19 :typmod -1 :location -1}");
}

/* ----------------------------------------------------------------
 * Query, range-table and raw parse nodes
 * ----------------------------------------------------------------
 */
TEST(NodeCatalogueText, A_ConstWritesItsValueBareOrTheWordNull)
{
    A_Const *null_const = makeNode(A_Const);
    null_const->isnull = true;
    null_const->location = 12;
    EXPECT_EQ(text_of(null_const), "{A_CONST NULL :location -1}");

    A_Const *five = makeNode(A_Const);
    five->val.ival = *makeInteger(5);
    EXPECT_EQ(text_of(five), "{A_CONST :val 5 :location -1}");

    A_Const *abc = makeNode(A_Const);
    abc->val.sval = *makeString(pstrdup("abc"));
    EXPECT_EQ(text_of(abc), "{A_CONST :val \"abc\" :location -1}");

    A_Const *bits = makeNode(A_Const);
    bits->val.bsval = *makeBitString(pstrdup("b10"));
    EXPECT_EQ(text_of(bits), "{A_CONST :val b10 :location -1}");
}

TEST(NodeCatalogueText, A_ExprWritesItsKindAsAWord)
{
    const char *words[] = {nullptr, "ANY", "ALL", "DISTINCT", "NOT_DISTINCT", "NULLIF", "IN",
                           "LIKE", "ILIKE", "SIMILAR", "BETWEEN", "NOT_BETWEEN",
                           "BETWEEN_SYM", "NOT_BETWEEN_SYM"};
    for (int kind = 0; kind <= 13; kind++) {
        A_Expr *expr = makeNode(A_Expr);
        expr->kind = (A_Expr_Kind) kind;
        expr->name = list_make1(makeString(pstrdup("=")));
        expr->lexpr = (Node *) makeInteger(1);
        expr->rexpr = (Node *) list_make2(makeInteger(2), makeInteger(3));
        expr->rexpr_list_start = 4;
        expr->location = 5;
        std::string word = words[kind] ? std::string(" ") + words[kind] : "";
        EXPECT_EQ(text_of(expr), "{A_EXPR" + word +
                                     " :name (\"=\") :lexpr 1 :rexpr (2 3) :rexpr_list_start -1 "
                                     ":rexpr_list_end -1 :location -1}");
        EXPECT_TRUE(contains(with_locations(expr),
                             ":rexpr_list_start 4 :rexpr_list_end 0 :location 5}"));
    }
    A_Expr *bad = makeNode(A_Expr);
    bad->kind = (A_Expr_Kind) 14;
    RaisedError error = catch_error([&] { nodeToString(bad); });
    EXPECT_EQ(error.message, "unrecognized A_Expr_Kind: 14");
    EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR);
}

TEST(NodeCatalogueText, RangeTableEntriesWriteTheFieldsOfTheirKind)
{
    RangeTblEntry *result = makeNode(RangeTblEntry);
    result->rtekind = RTE_RESULT;
    result->relid = 99; /* not a field of this kind: not written */
    EXPECT_EQ(text_of(result), "{RANGETBLENTRY :alias <> :eref <> :rtekind 8 :lateral false "
                               ":inFromCl false :securityQuals <>}");

    Alias *eref = makeNode(Alias);
    eref->aliasname = pstrdup("s");
    RangeTblEntry *subquery = makeNode(RangeTblEntry);
    subquery->rtekind = RTE_SUBQUERY;
    subquery->eref = eref;
    subquery->security_barrier = true;
    subquery->inFromCl = true;
    EXPECT_EQ(text_of(subquery),
              "{RANGETBLENTRY :alias <> :eref {ALIAS :aliasname s :colnames <>} :rtekind 1 "
              ":subquery <> :security_barrier true :relid 0 :inh false :relkind <> "
              ":rellockmode 0 :perminfoindex 0 :lateral false :inFromCl true "
              ":securityQuals <>}");

    RangeTblEntry *relation = makeNode(RangeTblEntry);
    relation->relid = 16384;
    relation->inh = true;
    relation->relkind = 'r';
    relation->rellockmode = 1;
    relation->perminfoindex = 1;
    EXPECT_EQ(text_of(relation), "{RANGETBLENTRY :alias <> :eref <> :rtekind 0 :relid 16384 "
                                 ":inh true :relkind r :rellockmode 1 :perminfoindex 1 "
                                 ":tablesample <> :lateral false :inFromCl false "
                                 ":securityQuals <>}");

    RangeTblEntry *tuplestore = makeNode(RangeTblEntry);
    tuplestore->rtekind = RTE_NAMEDTUPLESTORE;
    tuplestore->enrname = pstrdup("new_rows");
    tuplestore->enrtuples = 2.5;
    tuplestore->relid = 7;
    EXPECT_EQ(text_of(tuplestore), "{RANGETBLENTRY :alias <> :eref <> :rtekind 7 "
                                   ":enrname new_rows :enrtuples 2.5 :coltypes <> "
                                   ":coltypmods <> :colcollations <> :relid 7 :lateral false "
                                   ":inFromCl false :securityQuals <>}");

    RangeTblEntry *bad = makeNode(RangeTblEntry);
    bad->rtekind = (RTEKind) 10;
    EXPECT_EQ(error_message_of([&] { nodeToString(bad); }), "unrecognized RTE kind: 10");
}

TEST(NodeCatalogueText, QueryLeavesOutItsIdentifier)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->canSetTag = true;
    query->queryId = 99;
    query->stmt_location = 5;
    query->stmt_len = 20;
    EXPECT_EQ(text_of(query),
              "{QUERY :commandType 1 :querySource 0 :canSetTag true :utilityStmt <> "
              ":resultRelation 0 :hasAggs false :hasWindowFuncs false :hasTargetSRFs false "
              ":hasSubLinks false :hasDistinctOn false :hasRecursive false "
              ":hasModifyingCTE false :hasForUpdate false :hasRowSecurity false "
              ":hasGroupRTE false :isReturn false :cteList <> :rtable <> :rteperminfos <> "
              ":jointree <> :mergeActionList <> :mergeTargetRelation 0 "
              ":mergeJoinCondition <> :targetList <> :override 0 :onConflict <> "
              ":returningOldAlias <> :returningNewAlias <> :returningList <> "
              ":groupClause <> :groupDistinct false :groupingSets <> :havingQual <> "
              ":windowClause <> :distinctClause <> :sortClause <> :limitOffset <> "
              ":limitCount <> :limitOption 0 :rowMarks <> :setOperations <> "
              ":constraintDeps <> :withCheckOptions <> :stmt_location -1 :stmt_len -1}");
    EXPECT_TRUE(contains(with_locations(query), ":stmt_location 5 :stmt_len 20}"));

    Query *read = (Query *) stringToNode(with_locations(query).c_str());
    EXPECT_EQ(read->queryId, 0);
    EXPECT_EQ(read->stmt_location, -1);
    EXPECT_EQ(read->stmt_len, -1);
}

TEST(NodeCatalogueText, RawDefinitionItemsAndLocationsInTheMiddle)
{
    ColumnDef *column = makeNode(ColumnDef);
    column->colname = pstrdup("a");
    column->inhcount = -1;
    column->is_local = true;
    EXPECT_EQ(text_of(column),
              "{COLUMNDEF :colname a :typeName <> :compression <> :inhcount -1 :is_local true "
              ":is_not_null false :is_from_type false :storage <> :storage_name <> "
              ":raw_default <> :cooked_default <> :identity <> :identitySequence <> "
              ":generated <> :collClause <> :collOid 0 :constraints <> :fdwoptions <> "
              ":location -1}");

    CTECycleClause *cycle = makeNode(CTECycleClause);
    cycle->location = 3;
    cycle->cycle_mark_type = 16;
    cycle->cycle_mark_typmod = -1;
    cycle->cycle_mark_neop = 85;
    EXPECT_EQ(text_of(cycle), "{CTECYCLECLAUSE :cycle_col_list <> :cycle_mark_column <> "
                              ":cycle_mark_value <> :cycle_mark_default <> "
                              ":cycle_path_column <> :location -1 :cycle_mark_type 16 "
                              ":cycle_mark_typmod -1 :cycle_mark_collation 0 "
                              ":cycle_mark_neop 85}");

    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctename = pstrdup("c");
    cte->cterecursive = true;
    cte->cterefcount = 2;
    EXPECT_EQ(text_of(cte), "{COMMONTABLEEXPR :ctename c :aliascolnames <> :ctematerialized 0 "
                            ":ctequery <> :search_clause <> :cycle_clause <> :location -1 "
                            ":cterecursive true :cterefcount 2 :ctecolnames <> "
                            ":ctecoltypes <> :ctecoltypmods <> :ctecolcollations <>}");

    EXPECT_EQ(text_of(makeNode(A_Star)), "{A_STAR}");

    JsonTablePathSpec *spec = makeNode(JsonTablePathSpec);
    spec->name = pstrdup("p");
    spec->name_location = 8;
    EXPECT_EQ(text_of(spec), "{JSONTABLEPATHSPEC :string <> :name p :name_location -1 "
                             ":location -1}");
}

/* ----------------------------------------------------------------
 * Statement nodes
 * ----------------------------------------------------------------
 */
TEST(NodeCatalogueText, StatementNodes)
{
    EXPECT_EQ(text_of(makeNode(CheckpointStmt)), "{CHECKPOINTSTMT}");

    RawStmt *raw = makeNode(RawStmt);
    raw->stmt = (Node *) makeNode(CheckpointStmt);
    raw->stmt_location = 4;
    raw->stmt_len = 10;
    EXPECT_EQ(text_of(raw), "{RAWSTMT :stmt {CHECKPOINTSTMT} :stmt_location -1 :stmt_len -1}");
    EXPECT_TRUE(contains(with_locations(raw), ":stmt_location 4 :stmt_len 10}"));

    /* A not-null constraint: every one of the fields, whatever the kind. */
    Constraint *not_null = makeNode(Constraint);
    not_null->contype = CONSTR_NOTNULL;
    not_null->conname = pstrdup("nn");
    not_null->is_enforced = true;
    not_null->initially_valid = true;
    not_null->keys = list_make1(makeString(pstrdup("a")));
    EXPECT_EQ(text_of(not_null),
              "{CONSTRAINT :contype 1 :conname nn :deferrable false :initdeferred false "
              ":is_enforced true :skip_validation false :initially_valid true "
              ":is_no_inherit false :raw_expr <> :cooked_expr <> :generated_when <> "
              ":generated_kind <> :nulls_not_distinct false :keys (\"a\") "
              ":without_overlaps false :including <> :exclusions <> :options <> "
              ":indexname <> :indexspace <> :reset_default_tblspc false :access_method <> "
              ":where_clause <> :pktable <> :fk_attrs <> :pk_attrs <> :fk_with_period false "
              ":pk_with_period false :fk_matchtype <> :fk_upd_action <> :fk_del_action <> "
              ":fk_del_set_cols <> :old_conpfeqop <> :old_pktable_oid 0 :location -1}");

    CreateForeignTableStmt *foreign = makeNode(CreateForeignTableStmt);
    foreign->servername = pstrdup("srv");
    foreign->base.options = list_make1(makeString(pstrdup("o")));
    std::string foreign_text = text_of(foreign);
    EXPECT_EQ(foreign_text,
              "{CREATEFOREIGNTABLESTMT :base.relation <> :base.tableElts <> "
              ":base.inhRelations <> :base.partbound <> :base.partspec <> "
              ":base.ofTypename <> :base.constraints <> :base.nnconstraints <> "
              ":base.options (\"o\") :base.oncommit 0 :base.tablespacename <> "
              ":base.accessMethod <> :base.if_not_exists false :servername srv :options <>}");
    Node *foreign_back = (Node *) stringToNode(foreign_text.c_str());
    EXPECT_TRUE(IsA(foreign_back, CreateForeignTableStmt));

    FetchStmt *fetch = makeNode(FetchStmt);
    fetch->howMany = -5;
    fetch->portalname = pstrdup("c");
    EXPECT_EQ(text_of(fetch), "{FETCHSTMT :direction 0 :howMany -5 :portalname c :ismove false}");

    AlterTableCmd *cmd = makeNode(AlterTableCmd);
    cmd->num = -3;
    EXPECT_EQ(text_of(cmd), "{ALTERTABLECMD :subtype 0 :name <> :num -3 :newowner <> :def <> "
                            ":behavior 0 :missing_ok false :recurse false}");
    CreateTrigStmt *trigger = makeNode(CreateTrigStmt);
    trigger->timing = -2;
    trigger->events = 28;
    EXPECT_TRUE(contains(text_of(trigger), " :row false :timing -2 :events 28 :columns <>"));

    struct {
        Node *node;
        const char *expected;
    } one_string[] = {
        {(Node *) makeNode(VariableShowStmt), "{VARIABLESHOWSTMT :name <>}"},
        {(Node *) makeNode(ClosePortalStmt), "{CLOSEPORTALSTMT :portalname <>}"},
        {(Node *) makeNode(ListenStmt), "{LISTENSTMT :conditionname <>}"},
        {(Node *) makeNode(UnlistenStmt), "{UNLISTENSTMT :conditionname <>}"},
        {(Node *) makeNode(LoadStmt), "{LOADSTMT :filename <>}"},
        {(Node *) makeNode(AlterDatabaseRefreshCollStmt),
         "{ALTERDATABASEREFRESHCOLLSTMT :dbname <>}"},
    };
    for (auto &c : one_string)
        EXPECT_EQ(text_of(c.node), c.expected);

    CreateTablespaceStmt *tablespace = makeNode(CreateTablespaceStmt);
    tablespace->location = pstrdup("/data/ts 1");
    EXPECT_EQ(with_locations(tablespace), "{CREATETABLESPACESTMT :tablespacename <> :owner <> "
                                          ":location /data/ts\\ 1 :options <>}");
}

/* ----------------------------------------------------------------
 * Plan nodes
 * ----------------------------------------------------------------
 */
TEST(NodeCatalogueText, PlanNodesWithOnlyTheirBase)
{
    EXPECT_EQ(text_of(makeNode(ProjectSet)), "{PROJECTSET" + zero_plan_fields("plan.") + "}");
    EXPECT_EQ(text_of(makeNode(Material)), "{MATERIAL" + zero_plan_fields("plan.") + "}");
    SeqScan *scan = makeNode(SeqScan);
    EXPECT_EQ(text_of(scan), "{SEQSCAN" + zero_plan_fields("scan.plan.") + " :scan.scanrelid 0}");

    NestLoop *join = makeNode(NestLoop);
    join->join.jointype = JOIN_LEFT;
    join->join.inner_unique = true;
    EXPECT_EQ(text_of(join), "{NESTLOOP" + zero_plan_fields("join.plan.") +
                                 " :join.jointype 1 :join.inner_unique true :join.joinqual <> "
                                 ":nestParams <>}");

    IncrementalSort *incremental = makeNode(IncrementalSort);
    incremental->nPresortedCols = 1;
    EXPECT_EQ(text_of(incremental), "{INCREMENTALSORT" + zero_plan_fields("sort.plan.") +
                                        " :sort.numCols 0 :sort.sortColIdx <> "
                                        ":sort.sortOperators <> :sort.collations <> "
                                        ":sort.nullsFirst <> :nPresortedCols 1}");
}

TEST(NodeCatalogueText, PlannedStatement)
{
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = CMD_SELECT;
    stmt->queryId = -5;
    stmt->planId = 7;
    stmt->canSetTag = true;
    stmt->stmt_location = 7;
    stmt->stmt_len = 30;
    EXPECT_EQ(text_of(stmt),
              "{PLANNEDSTMT :commandType 1 :queryId -5 :planId 7 :hasReturning false "
              ":hasModifyingCTE false :canSetTag true :transientPlan false "
              ":dependsOnRole false :parallelModeNeeded false :jitFlags 0 :planTree <> "
              ":partPruneInfos <> :rtable <> :unprunableRelids (b) :permInfos <> "
              ":resultRelations <> :appendRelations <> :subplans <> :rewindPlanIDs (b) "
              ":rowMarks <> :relationOids <> :invalItems <> :paramExecTypes <> "
              ":utilityStmt <> :stmt_location -1 :stmt_len -1}");
    EXPECT_TRUE(contains(with_locations(stmt), ":stmt_location 7 :stmt_len 30}"));
    PlannedStmt *read = (PlannedStmt *) stringToNode(text_of(stmt).c_str());
    EXPECT_EQ(read->queryId, -5);
}

TEST(NodeCatalogueText, PlanArraysCountsAndNarrowIntegers)
{
    /* numGroups is a 32-bit long, written alike in all three nodes. */
    Agg *agg = makeNode(Agg);
    agg->numGroups = 10;
    agg->transitionSpace = UINT64_MAX;
    SetOp *setop = makeNode(SetOp);
    setop->numGroups = 10;
    RecursiveUnion *recursive = makeNode(RecursiveUnion);
    recursive->numGroups = 10;
    EXPECT_TRUE(contains(text_of(agg), ":grpCollations <> :numGroups 10 "
                                       ":transitionSpace 18446744073709551615 :aggParams (b)"));
    EXPECT_TRUE(contains(text_of(setop), ":cmpNullsFirst <> :numGroups 10}"));
    EXPECT_TRUE(contains(text_of(recursive), ":dupCollations <> :numGroups 10}"));

    /* MergeJoin counts its arrays by its merge clauses, whatever their allocated size. */
    MergeJoin *merge = makeNode(MergeJoin);
    merge->mergeclauses = list_make3(makeInteger(1), makeInteger(2), makeInteger(3));
    merge->mergeFamilies = (Oid *) palloc0(5 * sizeof(Oid));
    merge->mergeCollations = (Oid *) palloc0(5 * sizeof(Oid));
    merge->mergeReversals = (bool *) palloc0(5 * sizeof(bool));
    merge->mergeNullsFirst = (bool *) palloc0(5 * sizeof(bool));
    for (int i = 0; i < 5; i++)
        merge->mergeFamilies[i] = (Oid) (i + 1);
    merge->mergeReversals[1] = true;
    merge->mergeNullsFirst[0] = true;
    EXPECT_TRUE(contains(text_of(merge),
                         " :join.joinqual <> :skip_mark_restore false :mergeclauses (1 2 3) "
                         ":mergeFamilies ( 1 2 3) :mergeCollations ( 0 0 0) "
                         ":mergeReversals ( false true false) "
                         ":mergeNullsFirst ( true false false)}"));
    merge->mergeclauses = NIL;
    merge->mergeCollations = nullptr;
    EXPECT_TRUE(contains(text_of(merge), ":mergeclauses <> :mergeFamilies () "
                                         ":mergeCollations <> :mergeReversals () "
                                         ":mergeNullsFirst ()}"));

    Hash *hash = makeNode(Hash);
    hash->skewColumn = -2;
    hash->rows_total = 1234.5;
    EXPECT_TRUE(contains(text_of(hash), ":hashkeys <> :skewTable 0 :skewColumn -2 "
                                        ":skewInherit false :rows_total 1234.5}"));

    PartitionedRelPruneInfo *prune = makeNode(PartitionedRelPruneInfo);
    prune->nparts = 3;
    int32 subplans[] = {0, -1, 2}, subparts[] = {-1, 1, -1}, leaves[] = {3, 0, 5};
    Oid relids[] = {16384, 0, 4294967295U};
    prune->subplan_map = subplans;
    prune->subpart_map = subparts;
    prune->leafpart_rti_map = leaves;
    prune->relid_map = relids;
    EXPECT_EQ(text_of(prune), "{PARTITIONEDRELPRUNEINFO :rtindex 0 :present_parts (b) :nparts 3 "
                              ":subplan_map ( 0 -1 2) :subpart_map ( -1 1 -1) "
                              ":leafpart_rti_map ( 3 0 5) :relid_map ( 16384 0 4294967295) "
                              ":initial_pruning_steps <> :exec_pruning_steps <> "
                              ":execparamids (b)}");

    PartitionPruneStepOp *step = makeNode(PartitionPruneStepOp);
    step->step.step_id = 1;
    step->opstrategy = 65535;
    EXPECT_EQ(text_of(step), "{PARTITIONPRUNESTEPOP :step.step_id 1 :opstrategy 65535 "
                             ":exprs <> :cmpfns <> :nullkeys (b)}");
}

const CustomScanMethods blank_name_scan = {"my scan", nullptr};

TEST(NodeCatalogueText, CustomScanTravelsByItsProviderName)
{
    static bool registered = false;
    if (!registered) {
        RegisterCustomScanMethods(&blank_name_scan);
        registered = true;
    }
    CustomScan *scan = makeNode(CustomScan);
    scan->methods = &blank_name_scan;
    scan->flags = 4294967295U;
    std::string text = text_of(scan);
    EXPECT_EQ(text, "{CUSTOMSCAN" + zero_plan_fields("scan.plan.") +
                        " :scan.scanrelid 0 :flags 4294967295 :custom_plans <> "
                        ":custom_exprs <> :custom_private <> :custom_scan_tlist <> "
                        ":custom_relids (b) :methods my\\ scan}");
    CustomScan *read = (CustomScan *) stringToNode(text.c_str());
    EXPECT_EQ(read->methods, &blank_name_scan);

    std::string unknown = text.substr(0, text.find(":methods")) + ":methods nobody}";
    RaisedError error = catch_error([&] { stringToNode(unknown.c_str()); });
    EXPECT_EQ(error.message, "ExtensibleNodeMethods \"nobody\" was not registered");
    EXPECT_EQ(error.sqlstate, ERRCODE_UNDEFINED_OBJECT);
    std::string missing = text.substr(0, text.find(":methods")) + ":methods <>}";
    EXPECT_EQ(error_message_of([&] { stringToNode(missing.c_str()); }),
              "custom scan provider name is missing");

    RowsetsScan *rowsets_scan = makeNode(RowsetsScan);
    rowsets_scan->rowsets = makeNode(Rowsets);
    rowsets_scan->rowsets->ordinalitycol = -1;
    EXPECT_TRUE(contains(text_of(rowsets_scan),
                         ":scan.scanrelid 0 :rowsets {ROWSETS :functype 0 :ns_uris <> "
                         ":ns_names <> :docexpr <> :rowexpr <> :colnames <> :coltypes <> "
                         ":coltypmods <> :colcollations <> :colexprs <> :coldefexprs <> "
                         ":colvalexprs <> :passingvalexprs <> :notnulls (b) :plan <> "
                         ":ordinalitycol -1 :location -1}}"));
}

/* ----------------------------------------------------------------
 * Readers with a shape of their own, and the scalar conversions
 * ----------------------------------------------------------------
 */
TEST(NodeSpecialReaders, A_ConstAndA_Expr)
{
    A_Const *null_const = (A_Const *) stringToNode("{A_CONST NULL :location 5}");
    ASSERT_TRUE(IsA(null_const, A_Const));
    EXPECT_TRUE(null_const->isnull);
    EXPECT_EQ(null_const->location, -1);
    static const ValUnion zero = {};
    EXPECT_EQ(memcmp(&null_const->val, &zero, sizeof(zero)), 0);

    A_Const *integer = (A_Const *) stringToNode("{A_CONST :val 42 :location -1}");
    EXPECT_FALSE(integer->isnull);
    EXPECT_TRUE(IsA(&integer->val, Integer));
    EXPECT_EQ(integer->val.ival.intval, 42);

    EXPECT_EQ(error_message_of([] { stringToNode("{A_CONST :val (1) :location -1}"); }),
              "unrecognized node type: 1");
    EXPECT_EQ(error_message_of([] { stringToNode("{A_CONST :val <> :location -1}"); }),
              "A_Const value is missing");

    A_Expr *between = (A_Expr *) stringToNode(
        "{A_EXPR NOT_BETWEEN_SYM :name (\"=\") :lexpr 1 :rexpr <> :rexpr_list_start 3 "
        ":rexpr_list_end 4 :location 5}");
    EXPECT_EQ(between->kind, AEXPR_NOT_BETWEEN_SYM);
    EXPECT_EQ(list_length(between->name), 1);
    EXPECT_EQ(between->rexpr_list_start, -1);
    EXPECT_EQ(between->rexpr_list_end, -1);
    EXPECT_EQ(between->location, -1);
    A_Expr *plain = (A_Expr *) stringToNode(
        "{A_EXPR :name <> :lexpr 1 :rexpr 2 :rexpr_list_start -1 :rexpr_list_end -1 "
        ":location -1}");
    EXPECT_EQ(plain->kind, AEXPR_OP);
    EXPECT_TRUE(IsA(plain->rexpr, Integer));
    EXPECT_EQ(error_message_of([] { stringToNode("{A_EXPR in :name <> :lexpr <>}"); }),
              "unrecognized A_Expr kind: \"in\"");
}

TEST(NodeSpecialReaders, RangeTableEntries)
{
    /* A table function's entry shares the function's column lists. */
    RangeTblEntry *entry = (RangeTblEntry *) stringToNode(
        "{RANGETBLENTRY :alias <> :eref <> :rtekind 4 :rowsets {ROWSETS :functype 1 "
        ":ns_uris <> :ns_names <> :docexpr <> :rowexpr <> :colnames <> :coltypes (o 23 25) "
        ":coltypmods (i -1 -1) :colcollations (o 0 100) :colexprs <> :coldefexprs <> "
        ":colvalexprs <> :passingvalexprs <> :notnulls (b) :plan <> :ordinalitycol -1 "
        ":location -1} :lateral true :inFromCl true :securityQuals <>}");
    ASSERT_TRUE(IsA(entry, RangeTblEntry));
    ASSERT_NE(entry->rowsets, nullptr);
    EXPECT_EQ(entry->coltypes, entry->rowsets->coltypes);
    EXPECT_EQ(entry->coltypmods, entry->rowsets->coltypmods);
    EXPECT_EQ(entry->colcollations, entry->rowsets->colcollations);
    EXPECT_EQ(list_length(entry->coltypes), 2);
    EXPECT_TRUE(entry->lateral);

    RangeTblEntry *no_function = (RangeTblEntry *) stringToNode(
        "{RANGETBLENTRY :alias <> :eref <> :rtekind 4 :rowsets <> :lateral false "
        ":inFromCl false :securityQuals <>}");
    EXPECT_EQ(no_function->coltypes, nullptr);

    RangeTblEntry *result = (RangeTblEntry *) stringToNode(
        "{RANGETBLENTRY :alias <> :eref <> :rtekind 8 :lateral false :inFromCl true "
        ":securityQuals <>}");
    EXPECT_EQ(result->rtekind, RTE_RESULT);
    EXPECT_TRUE(result->inFromCl);

    EXPECT_EQ(error_message_of([] {
                  stringToNode("{RANGETBLENTRY :alias <> :eref <> :rtekind 10 :lateral false}");
              }),
              "unrecognized RTE kind: 10");
}

TEST(NodeSpecialReaders, MergeJoinArraysFollowTheClauseList)
{
    MergeJoin *merge = makeNode(MergeJoin);
    merge->mergeclauses = list_make3(makeInteger(1), makeInteger(2), makeInteger(3));
    Oid families[] = {1, 2, 3}, collations[] = {0, 0, 100};
    bool reversals[] = {false, true, false}, nulls[] = {true, false, true};
    merge->mergeFamilies = families;
    merge->mergeCollations = collations;
    merge->mergeReversals = reversals;
    merge->mergeNullsFirst = nulls;
    std::string text = text_of(merge);
    MergeJoin *read = (MergeJoin *) stringToNode(text.c_str());
    EXPECT_EQ(read->mergeCollations[2], 100U);
    EXPECT_TRUE(read->mergeNullsFirst[2]);

    std::string two = text;
    two.replace(two.find("( 1 2 3)"), 8, "( 1 2)");
    EXPECT_EQ(error_message_of([&] { stringToNode(two.c_str()); }), "incomplete scalar array");

    std::string empty = text;
    empty.replace(empty.find(":mergeclauses (1 2 3)"), 21, ":mergeclauses <>");
    empty.replace(empty.find("( 1 2 3)"), 8, "()");
    empty.replace(empty.find("( 0 0 100)"), 10, "<>");
    empty.replace(empty.find("( false true false)"), 19, "()");
    empty.replace(empty.find("( true false true)"), 18, "()");
    MergeJoin *empty_read = (MergeJoin *) stringToNode(empty.c_str());
    EXPECT_NE(empty_read->mergeFamilies, nullptr);
    EXPECT_EQ(empty_read->mergeCollations, nullptr);
}

TEST(NodeSpecialReaders, LabelsMatchExactly)
{
    for (const char *text : {"{var :varno 1}", "{VARX :varno 1}", "{VA :varno 1}", "{RESULTX}"}) {
        std::string expected = std::string("badly formatted node string \"") + (text + 1);
        expected = expected.substr(0, std::string("badly formatted node string \"").size() +
                                          std::min<size_t>(32, strlen(text + 1))) +
                   "\"...";
        EXPECT_EQ(error_message_of([&] { stringToNode(text); }), expected) << text;
    }
}

/* Scalars take the leading number of any token, as the stored form was defined. */
TEST(NodeSpecialReaders, ScalarConversionsTakeTheLeadingNumber)
{
    RangeVar *range = (RangeVar *) stringToNode(
        "{RANGEVAR :catalogname <> :schemaname <> :relname t :inh tasty :relpersistence \\( "
        ":alias <> :location 77}");
    EXPECT_TRUE(range->inh);
    EXPECT_EQ(range->relpersistence, '(');
    EXPECT_EQ(range->location, -1);
    for (const char *token : {"false", "<>", "1", "True"}) {
        std::string text = std::string("{RANGEVAR :catalogname <> :schemaname <> :relname t "
                                       ":inh ") + token + " :relpersistence p :alias <> :location -1}";
        EXPECT_FALSE(((RangeVar *) stringToNode(text.c_str()))->inh) << token;
    }

    Var *var = (Var *) stringToNode("{VAR :varno 12abc :varattno 70000 :vartype 4294967295 "
                                    ":vartypmod x :varcollid -1 :varnullingrels (b 5 3 5) "
                                    ":varlevelsup 99999999999 :varreturningtype 0 :varnosyn 0 "
                                    ":varattnosyn 0 :location 0}");
    EXPECT_EQ(var->varno, 12);
    EXPECT_EQ(var->varattno, (int16) 70000); /* the low 16 bits */
    EXPECT_EQ(var->vartype, 4294967295U);
    EXPECT_EQ(var->vartypmod, 0);
    EXPECT_EQ(var->varcollid, 4294967295U); /* -1 taken modulo 2^32 */
    EXPECT_EQ(bms_num_members(var->varnullingrels), 2);
    EXPECT_TRUE(bms_is_member(3, var->varnullingrels) && bms_is_member(5, var->varnullingrels));
    EXPECT_EQ(var->varlevelsup, 4294967295U); /* saturated */

    RTEPermissionInfo *perm = (RTEPermissionInfo *) stringToNode(
        "{RTEPERMISSIONINFO :relid 1 :inh false :requiredPerms 18446744073709551615 "
        ":checkAsUser 0 :selectedCols (b) :insertedCols (b) :updatedCols (b)}");
    EXPECT_EQ(perm->requiredPerms, UINT64_MAX);
    EXPECT_EQ(perm->selectedCols, nullptr);

    /* The reader is positional: the names are not looked at. */
    Alias *alias = (Alias *) stringToNode("{ALIAS :colnames x :aliasname (\"c\")}");
    EXPECT_STREQ(alias->aliasname, "x");
    EXPECT_EQ(list_length(alias->colnames), 1);
}

/* "<>" is a null array, "()" an empty one; otherwise exactly the count of elements. */
TEST(NodeSpecialReaders, ScalarArraysAreNullEmptyOrCounted)
{
    struct {
        const char *text;
        int count;
        bool is_null;
    } cases[] = {{"<>", 2, true}, {"()", 0, false}, {"( 7 -8)", 2, false}};
    for (auto &c : cases) {
        std::string sort_text = std::string("{SORT") + zero_plan_fields("plan.") +
                                " :numCols " + std::to_string(c.count) + " :sortColIdx " +
                                c.text + " :sortOperators " + c.text + " :collations " + c.text +
                                " :nullsFirst <>}";
        Sort *sort = (Sort *) stringToNode(sort_text.c_str());
        EXPECT_EQ(sort->sortColIdx == nullptr, c.is_null) << c.text;
        EXPECT_EQ(sort->sortOperators == nullptr, c.is_null) << c.text;
        if (c.count == 2 && !c.is_null) {
            EXPECT_EQ(sort->sortColIdx[1], -8);
            EXPECT_EQ(sort->sortOperators[1], 4294967288U);
        }
    }
}

} // namespace

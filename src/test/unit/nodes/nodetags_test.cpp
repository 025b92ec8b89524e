/*
 * nodetags_test.cpp
 *    The tag catalogue is an interface with loadable modules: every tag keeps its number.
 *    The expected numbers below are copied from the catalogue's own listing, not from the
 *    definition table the tags are generated from.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/plan_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "utils/memutils.h"

namespace {

struct TagNumber
{
    NodeTag tag;
    int number;
};

const TagNumber catalogue[] = {
    {T_List, 1}, {T_Alias, 2}, {T_RangeVar, 3}, {T_Rowsets, 4}, {T_IntoClause, 5}, {T_Var, 6},
    {T_Const, 7}, {T_Param, 8}, {T_Aggref, 9}, {T_GroupingFunc, 10}, {T_WindowFunc, 11},
    {T_WindowFuncRunCondition, 12}, {T_MergeSupportFunc, 13}, {T_SubscriptingRef, 14},
    {T_FuncExpr, 15}, {T_NamedArgExpr, 16}, {T_OpExpr, 17}, {T_DistinctExpr, 18},
    {T_NullIfExpr, 19}, {T_ScalarArrayOpExpr, 20}, {T_BoolExpr, 21}, {T_SubLink, 22},
    {T_SubPlan, 23}, {T_AlternativeSubPlan, 24}, {T_FieldSelect, 25}, {T_FieldStore, 26},
    {T_RelabelType, 27}, {T_CoerceViaIO, 28}, {T_ArrayCoerceExpr, 29},
    {T_ConvertRowtypeExpr, 30}, {T_CollateExpr, 31}, {T_CaseExpr, 32}, {T_CaseWhen, 33},
    {T_CaseTestExpr, 34}, {T_ArrayExpr, 35}, {T_RowExpr, 36}, {T_RowCompareExpr, 37},
    {T_CoalesceExpr, 38}, {T_MinMaxExpr, 39}, {T_SQLValueFunction, 40}, {T_XmlExpr, 41},
    {T_JsonFormat, 42}, {T_JsonReturning, 43}, {T_JsonValueExpr, 44},
    {T_JsonConstructorExpr, 45}, {T_JsonIsPredicate, 46}, {T_JsonBehavior, 47},
    {T_JsonExpr, 48}, {T_JsonTablePath, 49}, {T_JsonTablePathScan, 50},
    {T_JsonTableSiblingJoin, 51}, {T_NullTest, 52}, {T_BooleanTest, 53}, {T_MergeAction, 54},
    {T_CoerceToDomain, 55}, {T_CoerceToDomainValue, 56}, {T_SetToDefault, 57},
    {T_CurrentOfExpr, 58}, {T_NextValueExpr, 59}, {T_InferenceElem, 60}, {T_ReturningExpr, 61},
    {T_TargetEntry, 62}, {T_RangeTblRef, 63}, {T_JoinExpr, 64}, {T_FromExpr, 65},
    {T_OnConflictExpr, 66}, {T_Query, 67}, {T_TypeName, 68}, {T_ColumnRef, 69},
    {T_ParamRef, 70}, {T_A_Expr, 71}, {T_A_Const, 72}, {T_TypeCast, 73}, {T_CollateClause, 74},
    {T_RoleSpec, 75}, {T_FuncCall, 76}, {T_A_Star, 77}, {T_A_Indices, 78},
    {T_A_Indirection, 79}, {T_A_ArrayExpr, 80}, {T_ResTarget, 81}, {T_MultiAssignRef, 82},
    {T_SortBy, 83}, {T_WindowDef, 84}, {T_RangeSubSelect, 85}, {T_RangeFunction, 86},
    {T_RangeRowsets, 87}, {T_RangeRowsetsCol, 88}, {T_RangeTableSample, 89}, {T_ColumnDef, 90},
    {T_TableLikeClause, 91}, {T_IndexElem, 92}, {T_DefElem, 93}, {T_LockingClause, 94},
    {T_XmlSerialize, 95}, {T_PartitionElem, 96}, {T_PartitionSpec, 97},
    {T_PartitionBoundSpec, 98}, {T_PartitionRangeDatum, 99}, {T_PartitionCmd, 100},
    {T_RangeTblEntry, 101}, {T_RTEPermissionInfo, 102}, {T_RangeTblFunction, 103},
    {T_TableSampleClause, 104}, {T_WithCheckOption, 105}, {T_SortGroupClause, 106},
    {T_GroupingSet, 107}, {T_WindowClause, 108}, {T_RowMarkClause, 109}, {T_WithClause, 110},
    {T_InferClause, 111}, {T_OnConflictClause, 112}, {T_CTESearchClause, 113},
    {T_CTECycleClause, 114}, {T_CommonTableExpr, 115}, {T_MergeWhenClause, 116},
    {T_ReturningOption, 117}, {T_ReturningClause, 118}, {T_TriggerTransition, 119},
    {T_JsonOutput, 120}, {T_JsonArgument, 121}, {T_JsonFuncExpr, 122},
    {T_JsonTablePathSpec, 123}, {T_JsonTable, 124}, {T_JsonTableColumn, 125},
    {T_JsonKeyValue, 126}, {T_JsonParseExpr, 127}, {T_JsonScalarExpr, 128},
    {T_JsonSerializeExpr, 129}, {T_JsonObjectConstructor, 130}, {T_JsonArrayConstructor, 131},
    {T_JsonArrayQueryConstructor, 132}, {T_JsonAggConstructor, 133}, {T_JsonObjectAgg, 134},
    {T_JsonArrayAgg, 135}, {T_RawStmt, 136}, {T_InsertStmt, 137}, {T_DeleteStmt, 138},
    {T_UpdateStmt, 139}, {T_MergeStmt, 140}, {T_SelectStmt, 141}, {T_SetOperationStmt, 142},
    {T_ReturnStmt, 143}, {T_PLAssignStmt, 144}, {T_CreateSchemaStmt, 145},
    {T_AlterTableStmt, 146}, {T_AlterTableCmd, 147}, {T_ATAlterConstraint, 148},
    {T_ReplicaIdentityStmt, 149}, {T_AlterCollationStmt, 150}, {T_AlterDomainStmt, 151},
    {T_GrantStmt, 152}, {T_ObjectWithArgs, 153}, {T_AccessPriv, 154}, {T_GrantRoleStmt, 155},
    {T_AlterDefaultPrivilegesStmt, 156}, {T_CopyStmt, 157}, {T_VariableSetStmt, 158},
    {T_VariableShowStmt, 159}, {T_CreateStmt, 160}, {T_Constraint, 161},
    {T_CreateTablespaceStmt, 162}, {T_DropTablespaceStmt, 163},
    {T_AlterTablespaceOptionsStmt, 164}, {T_AlterTableMoveAllStmt, 165},
    {T_CreateExtensionStmt, 166}, {T_AlterExtensionStmt, 167},
    {T_AlterExtensionContentsStmt, 168}, {T_CreateFdwStmt, 169}, {T_AlterFdwStmt, 170},
    {T_CreateForeignServerStmt, 171}, {T_AlterForeignServerStmt, 172},
    {T_CreateForeignTableStmt, 173}, {T_MkroleMappingStmt, 174}, {T_AlterUserMappingStmt, 175},
    {T_RmroleMappingStmt, 176}, {T_ImportForeignSchemaStmt, 177}, {T_CreatePolicyStmt, 178},
    {T_AlterPolicyStmt, 179}, {T_CreateAmStmt, 180}, {T_CreateTrigStmt, 181},
    {T_CreateEventTrigStmt, 182}, {T_AlterEventTrigStmt, 183}, {T_CreatePLangStmt, 184},
    {T_CreateRoleStmt, 185}, {T_AlterRoleStmt, 186}, {T_AlterRoleSetStmt, 187},
    {T_DropRoleStmt, 188}, {T_CreateSeqStmt, 189}, {T_AlterSeqStmt, 190}, {T_DefineStmt, 191},
    {T_CreateDomainStmt, 192}, {T_CreateOpClassStmt, 193}, {T_CreateOpClassItem, 194},
    {T_CreateOpFamilyStmt, 195}, {T_AlterOpFamilyStmt, 196}, {T_DropStmt, 197},
    {T_TruncateStmt, 198}, {T_CommentStmt, 199}, {T_SecLabelStmt, 200},
    {T_DeclareCursorStmt, 201}, {T_ClosePortalStmt, 202}, {T_FetchStmt, 203},
    {T_IndexStmt, 204}, {T_CreateStatsStmt, 205}, {T_StatsElem, 206}, {T_AlterStatsStmt, 207},
    {T_CreateFunctionStmt, 208}, {T_FunctionParameter, 209}, {T_AlterFunctionStmt, 210},
    {T_DoStmt, 211}, {T_DoInlineBlock, 212}, {T_CallStmt, 213}, {T_CallStmtContext, 214},
    {T_RenameStmt, 215}, {T_AlterObjectDependsStmt, 216}, {T_AlterObjectSchemaStmt, 217},
    {T_AlterOwnerStmt, 218}, {T_AlterOperatorStmt, 219}, {T_AlterTypeStmt, 220},
    {T_RuleStmt, 221}, {T_NotifyStmt, 222}, {T_ListenStmt, 223}, {T_UnlistenStmt, 224},
    {T_TransactionStmt, 225}, {T_CompositeTypeStmt, 226}, {T_CreateEnumStmt, 227},
    {T_CreateRangeStmt, 228}, {T_AlterEnumStmt, 229}, {T_ViewStmt, 230}, {T_LoadStmt, 231},
    {T_NewbaseStmt, 232}, {T_AlterDatabaseStmt, 233}, {T_AlterDatabaseRefreshCollStmt, 234},
    {T_AlterDatabaseSetStmt, 235}, {T_RmbaseStmt, 236}, {T_AlterSystemStmt, 237},
    {T_ClusterStmt, 238}, {T_VacuumStmt, 239}, {T_VacuumRelation, 240}, {T_ExplainStmt, 241},
    {T_CreateTableAsStmt, 242}, {T_RefreshMatViewStmt, 243}, {T_CheckpointStmt, 244},
    {T_DiscardStmt, 245}, {T_LockStmt, 246}, {T_ConstraintsSetStmt, 247}, {T_ReindexStmt, 248},
    {T_CreateConversionStmt, 249}, {T_CreateCastStmt, 250}, {T_CreateTransformStmt, 251},
    {T_PrepareStmt, 252}, {T_ExecuteStmt, 253}, {T_DeallocateStmt, 254}, {T_DropOwnedStmt, 255},
    {T_ReassignOwnedStmt, 256}, {T_AlterTSDictionaryStmt, 257},
    {T_AlterTSConfigurationStmt, 258}, {T_PublicationTable, 259}, {T_PublicationObjSpec, 260},
    {T_CreatePublicationStmt, 261}, {T_AlterPublicationStmt, 262},
    {T_CreateSubscriptionStmt, 263}, {T_AlterSubscriptionStmt, 264},
    {T_DropSubscriptionStmt, 265}, {T_PlannerGlobal, 266}, {T_PlannerInfo, 267},
    {T_RelOptInfo, 268}, {T_IndexOptInfo, 269}, {T_ForeignKeyOptInfo, 270},
    {T_StatisticExtInfo, 271}, {T_JoinDomain, 272}, {T_EquivalenceClass, 273},
    {T_EquivalenceMember, 274}, {T_PathKey, 275}, {T_GroupByOrdering, 276}, {T_PathTarget, 277},
    {T_ParamPathInfo, 278}, {T_Path, 279}, {T_IndexPath, 280}, {T_IndexClause, 281},
    {T_BitmapHeapPath, 282}, {T_BitmapAndPath, 283}, {T_BitmapOrPath, 284}, {T_TidPath, 285},
    {T_TidRangePath, 286}, {T_SubqueryScanPath, 287}, {T_ForeignPath, 288}, {T_CustomPath, 289},
    {T_AppendPath, 290}, {T_MergeAppendPath, 291}, {T_GroupResultPath, 292},
    {T_MaterialPath, 293}, {T_MemoizePath, 294}, {T_UniquePath, 295}, {T_GatherPath, 296},
    {T_GatherMergePath, 297}, {T_NestPath, 298}, {T_MergePath, 299}, {T_HashPath, 300},
    {T_ProjectionPath, 301}, {T_ProjectSetPath, 302}, {T_SortPath, 303},
    {T_IncrementalSortPath, 304}, {T_GroupPath, 305}, {T_UpperUniquePath, 306},
    {T_AggPath, 307}, {T_GroupingSetData, 308}, {T_RollupData, 309}, {T_GroupingSetsPath, 310},
    {T_MinMaxAggPath, 311}, {T_WindowAggPath, 312}, {T_SetOpPath, 313},
    {T_RecursiveUnionPath, 314}, {T_LockRowsPath, 315}, {T_ModifyTablePath, 316},
    {T_LimitPath, 317}, {T_RestrictInfo, 318}, {T_PlaceHolderVar, 319},
    {T_SpecialJoinInfo, 320}, {T_OuterJoinClauseInfo, 321}, {T_AppendRelInfo, 322},
    {T_RowIdentityVarInfo, 323}, {T_PlaceHolderInfo, 324}, {T_MinMaxAggInfo, 325},
    {T_PlannerParamItem, 326}, {T_AggInfo, 327}, {T_AggTransInfo, 328}, {T_UniqueRelInfo, 329},
    {T_PlannedStmt, 330}, {T_Result, 331}, {T_ProjectSet, 332}, {T_ModifyTable, 333},
    {T_Append, 334}, {T_MergeAppend, 335}, {T_RecursiveUnion, 336}, {T_BitmapAnd, 337},
    {T_BitmapOr, 338}, {T_SeqScan, 339}, {T_SampleScan, 340}, {T_IndexScan, 341},
    {T_IndexOnlyScan, 342}, {T_BitmapIndexScan, 343}, {T_BitmapHeapScan, 344}, {T_TidScan, 345},
    {T_TidRangeScan, 346}, {T_SubqueryScan, 347}, {T_FunctionScan, 348}, {T_ValuesScan, 349},
    {T_RowsetsScan, 350}, {T_CteScan, 351}, {T_NamedTuplestoreScan, 352},
    {T_WorkTableScan, 353}, {T_ForeignScan, 354}, {T_CustomScan, 355}, {T_NestLoop, 356},
    {T_NestLoopParam, 357}, {T_MergeJoin, 358}, {T_HashJoin, 359}, {T_Material, 360},
    {T_Memoize, 361}, {T_Sort, 362}, {T_IncrementalSort, 363}, {T_Group, 364}, {T_Agg, 365},
    {T_WindowAgg, 366}, {T_Unique, 367}, {T_Gather, 368}, {T_GatherMerge, 369}, {T_Hash, 370},
    {T_SetOp, 371}, {T_LockRows, 372}, {T_Limit, 373}, {T_PlanRowMark, 374},
    {T_PartitionPruneInfo, 375}, {T_PartitionedRelPruneInfo, 376},
    {T_PartitionPruneStepOp, 377}, {T_PartitionPruneStepCombine, 378}, {T_PlanInvalItem, 379},
    {T_CompiledExpr, 380}, {T_IndexInfo, 381}, {T_ExprContext, 382},
    {T_FunctionResultInfo, 383}, {T_ProjectionInfo, 384}, {T_JunkFilter, 385},
    {T_OnConflictUpdateState, 386}, {T_MergeActionState, 387}, {T_ResultRelInfo, 388},
    {T_ExecutorState, 389}, {T_WindowFuncState, 390}, {T_SetFunctionState, 391},
    {T_SubPlanState, 392}, {T_DomainConstraintEntry, 393}, {T_ResultState, 394},
    {T_ProjectSetState, 395}, {T_ModifyTableState, 396}, {T_AppendState, 397},
    {T_MergeAppendState, 398}, {T_RecursiveUnionState, 399}, {T_BitmapAndState, 400},
    {T_BitmapOrState, 401}, {T_ScanState, 402}, {T_SeqScanState, 403}, {T_SampleScanState, 404},
    {T_IndexScanState, 405}, {T_IndexOnlyScanState, 406}, {T_BitmapIndexScanState, 407},
    {T_BitmapHeapScanState, 408}, {T_TidScanState, 409}, {T_TidRangeScanState, 410},
    {T_SubqueryScanState, 411}, {T_FunctionScanState, 412}, {T_ValuesScanState, 413},
    {T_RowsetsScanState, 414}, {T_CteScanState, 415}, {T_NamedTuplestoreScanState, 416},
    {T_WorkTableScanState, 417}, {T_ForeignScanState, 418}, {T_CustomScanState, 419},
    {T_JoinState, 420}, {T_NestLoopState, 421}, {T_MergeJoinState, 422}, {T_HashJoinState, 423},
    {T_MaterialState, 424}, {T_MemoizeState, 425}, {T_SortState, 426},
    {T_IncrementalSortState, 427}, {T_GroupState, 428}, {T_AggState, 429},
    {T_WindowAggState, 430}, {T_UniqueState, 431}, {T_GatherState, 432},
    {T_GatherMergeState, 433}, {T_HashState, 434}, {T_SetOpState, 435}, {T_LockRowsState, 436},
    {T_LimitState, 437}, {T_IndexAmRoutine, 438}, {T_TableAmRoutine, 439}, {T_TsmRoutine, 440},
    {T_EventTriggerCallContext, 441}, {T_TriggerCallContext, 442}, {T_TupleTableSlot, 443},
    {T_FdwRoutine, 444}, {T_Bitmapset, 445}, {T_ExtensibleNode, 446}, {T_ErrorSaveArea, 447},
    {T_IdentifySystemCmd, 448}, {T_BaseBackupCmd, 449}, {T_CreateReplicationSlotCmd, 450},
    {T_DropReplicationSlotCmd, 451}, {T_AlterReplicationSlotCmd, 452},
    {T_StartReplicationCmd, 453}, {T_ReadReplicationSlotCmd, 454}, {T_TimelineHistoryCmd, 455},
    {T_UploadManifestCmd, 456}, {T_SimplifySupportRequest, 457},
    {T_SelectivitySupportRequest, 458}, {T_CostSupportRequest, 459},
    {T_RowsSupportRequest, 460}, {T_IndexConditionSupportRequest, 461},
    {T_MonotonicSupportRequest, 462}, {T_WindowClauseSupportRequest, 463},
    {T_ModifyInPlaceSupportRequest, 464}, {T_Integer, 465}, {T_Float, 466}, {T_Boolean, 467},
    {T_String, 468}, {T_BitString, 469}, {T_ForeignKeyCacheInfo, 470}, {T_IntegerList, 471},
    {T_ObjectIdList, 472}, {T_TransactionIdList, 473}, {T_AllocSetContext, 474},
    {T_GenerationContext, 475}, {T_SlabContext, 476}, {T_BumpContext, 477}, {T_TidBitmap, 478},
    {T_WindowObject, 479},
};

TEST(NodeTags, EveryTagKeepsItsNumber)
{
    ASSERT_EQ(lengthof(catalogue), 479u);
    std::set<int> numbers;
    for (const TagNumber &entry : catalogue) {
        EXPECT_EQ((int) entry.tag, entry.number);
        numbers.insert(entry.number);
    }
    /* Dense from 1 to 479: one type per number, no gaps. */
    EXPECT_EQ(numbers.size(), 479u);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 479);
    EXPECT_EQ(NODETAG_COUNT, 479);
    EXPECT_EQ(sizeof(NodeTag), 4u);
}

TEST(NodeTags, MakeNodeZeroFillsAllButTheTag)
{
    Var *var = makeNode(Var);
    EXPECT_TRUE(IsA(var, Var));
    EXPECT_FALSE(IsA(var, Const));

    static const unsigned char zeros[sizeof(Var)] = {};
    EXPECT_EQ(memcmp((const char *) var + sizeof(NodeTag), zeros, sizeof(Var) - sizeof(NodeTag)), 0);

    /* A node whose tag lives in an embedded base is tagged through the base. */
    SeqScan *scan = makeNode(SeqScan);
    EXPECT_EQ(scan->scan.plan.type, T_SeqScan);
    EXPECT_TRUE(IsA(&scan->scan.plan, SeqScan));
}

TEST(NodeTags, MemoryContextsAnswerTheTypeTest)
{
    EXPECT_TRUE(IsA(TopMemoryContext, AllocSetContext));
}

} // namespace

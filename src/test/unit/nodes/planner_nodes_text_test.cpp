/*
 * planner_nodes_text_test.cpp
 *    Golden texts of the planner's working nodes. Their text is for debugging, but where it
 *    cuts the pointers that lead back up the planner's records (a path's relation and
 *    parameterization, a relation's own target, an index's relation, a foreign key's
 *    classes and clauses, a merged equivalence class) the writer follows rules of its own,
 *    and three types (placeholders, append relations, group-by orderings) are read back,
 *    AppendRelInfo inside every finished plan. Expected texts are spelled out field by field,
 *    independently of the definition table.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/extensible.h"
#include "nodes/plan_nodes.h"
#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "node_test_support.h"

namespace {

int occurrences(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

/* A relation covering the given range-table indexes, with a target of its own. */
RelOptInfo *make_rel(std::initializer_list<int> relids)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    for (int relid : relids)
        rel->relids = bms_add_member(rel->relids, relid);
    rel->reltarget = makeNode(PathTarget);
    return rel;
}

/* A path of the relation, producing the relation's own target. */
template <typename PathType>
PathType *make_path(Path *path_part, PathType *node, RelOptInfo *rel, NodeTag pathtype)
{
    path_part->pathtype = pathtype;
    path_part->parent = rel;
    path_part->pathtarget = rel->reltarget;
    return node;
}

Path *plain_path(RelOptInfo *rel)
{
    Path *path = makeNode(Path);
    return make_path(path, path, rel, T_SeqScan);
}

/* The fields after the references of the Path part, all zero, under a prefix. */
std::string zero_path_tail(const std::string &prefix)
{
    std::string text;
    for (const char *field :
         {"parallel_aware false", "parallel_safe false", "parallel_workers 0", "rows 0",
          "disabled_nodes 0", "startup_cost 0", "total_cost 0", "pathkeys <>"})
        text += " :" + prefix + field;
    return text;
}

const std::string zero_target = "{PATHTARGET :exprs <> :sortgrouprefs <> :cost.startup 0 "
                                ":cost.per_tuple 0 :width 0 :has_volatile_expr 0}";

/* ----------------------------------------------------------------
 * The Path part
 * ----------------------------------------------------------------
 */
TEST(PlannerNodeText, PathNamesItsRelationAndParameterizationByRelids)
{
    RelOptInfo *rel = make_rel({1});
    Path *path = plain_path(rel);
    path->rows = 2.5;
    EXPECT_EQ(text_of(path), "{PATH :pathtype 339 :parent_relids (b 1) :required_outer (b) "
                             ":parallel_aware false :parallel_safe false :parallel_workers 0 "
                             ":rows 2.5 :disabled_nodes 0 :startup_cost 0 :total_cost 0 "
                             ":pathkeys <>}");

    /* A target of its own is written, even one with the same contents as the relation's. */
    path->pathtarget = makeNode(PathTarget);
    path->rows = 0;
    EXPECT_EQ(text_of(path), "{PATH :pathtype 339 :parent_relids (b 1) :pathtarget " +
                                 zero_target + " :required_outer (b)" + zero_path_tail("") +
                                 "}");

    /* A parameterized path writes the outer relations it needs, not its ParamPathInfo. */
    path->pathtarget = rel->reltarget;
    ParamPathInfo *param = makeNode(ParamPathInfo);
    param->ppi_req_outer = bms_add_member(bms_make_singleton(2), 3);
    param->ppi_rows = 4;
    path->param_info = param;
    std::string text = text_of(path);
    EXPECT_TRUE(contains(text, ":parent_relids (b 1) :required_outer (b 2 3) :parallel_aware"))
        << text;
    EXPECT_FALSE(contains(text, "PARAMPATHINFO")) << text;
    EXPECT_FALSE(contains(text, "PATHTARGET")) << text;
}

TEST(PlannerNodeText, DerivedPathsPrefixAllButTheTwoReferences)
{
    RelOptInfo *rel = make_rel({1});
    IndexOptInfo *index = makeNode(IndexOptInfo);
    index->indexoid = 16390;
    index->rel = rel; /* not written: it leads back up */
    index->pages = 1;
    index->tuples = 10;
    index->tree_height = -1;
    index->ncolumns = 2;
    index->nkeycolumns = 1;
    static int32 keys[] = {3, 0};
    static Oid collations[] = {100};
    static Oid families[] = {1976};
    static Oid input_types[] = {23};
    static bool reverse[] = {false};
    static bool nulls_first[] = {true};
    static bool can_return[] = {true, false};
    index->indexkeys = keys;
    index->indexcollations = collations;
    index->opfamily = families;
    index->opcintype = input_types;
    index->sortopfamily = families;
    index->reverse_sort = reverse;
    index->nulls_first = nulls_first;
    index->canreturn = can_return;
    index->relam = 403;
    index->unique = true;
    index->amcanmarkpos = true;
    const std::string index_text =
        "{INDEXOPTINFO :indexoid 16390 :reltablespace 0 :pages 1 :tuples 10 :tree_height -1 "
        ":ncolumns 2 :nkeycolumns 1 :indexkeys ( 3 0) :indexcollations ( 100) "
        ":opfamily ( 1976) :opcintype ( 23) :sortopfamily ( 1976) :reverse_sort ( false) "
        ":nulls_first ( true) :canreturn ( true false) :relam 403 :indpred <> :indextlist <> "
        ":indrestrictinfo <> :predOK false :unique true :nullsnotdistinct false "
        ":immediate false :hypothetical false :amcanorderbyop false :amoptionalkey false "
        ":amsearcharray false :amsearchnulls false :amhasgettuple false :amhasgetbitmap false "
        ":amcanparallel false :amcanmarkpos true}";
    EXPECT_EQ(text_of(index), index_text);

    IndexPath *path = makeNode(IndexPath);
    make_path(&path->path, path, rel, T_IndexScan);
    path->indexinfo = index;
    path->indexscandir = ForwardScanDirection;
    path->indexselectivity = 0.5;
    EXPECT_EQ(text_of(path), "{INDEXPATH :path.pathtype 341 :parent_relids (b 1) "
                             ":required_outer (b)" +
                                 zero_path_tail("path.") + " :indexinfo " + index_text +
                                 " :indexclauses <> :indexorderbys <> :indexorderbycols <> "
                                 ":indexscandir 1 :indextotalcost 0 :indexselectivity 0.5}");

    /* A join path: the Path part under "jpath.path.", then the join's fields, nothing else. */
    RelOptInfo *join_rel = make_rel({1, 2});
    NestPath *join = makeNode(NestPath);
    make_path(&join->jpath.path, join, join_rel, T_NestLoop);
    join->jpath.jointype = JOIN_LEFT;
    join->jpath.outerjoinpath = plain_path(rel);
    EXPECT_EQ(text_of(join), "{NESTPATH :jpath.path.pathtype 356 :parent_relids (b 1 2) "
                             ":required_outer (b)" +
                                 zero_path_tail("jpath.path.") +
                                 " :jpath.jointype 1 :jpath.inner_unique false "
                                 ":jpath.outerjoinpath " +
                                 text_of(join->jpath.outerjoinpath) +
                                 " :jpath.innerjoinpath <> :jpath.joinrestrictinfo <>}");

    /* A whole SortPath under "spath.", then the incremental sort's own count. */
    IncrementalSortPath *sort = makeNode(IncrementalSortPath);
    make_path(&sort->spath.path, sort, rel, T_IncrementalSort);
    sort->spath.path.pathtarget = makeNode(PathTarget);
    sort->nPresortedCols = 2;
    EXPECT_EQ(text_of(sort), "{INCREMENTALSORTPATH :spath.path.pathtype 363 :parent_relids (b 1) "
                             ":spath.path.pathtarget " +
                                 zero_target + " :required_outer (b)" +
                                 zero_path_tail("spath.path.") +
                                 " :spath.subpath <> :nPresortedCols 2}");
}

TEST(PlannerNodeText, CustomPathTravelsByItsProviderName)
{
    static const CustomPathMethods methods = {"custom (paths)"};
    CustomPath *path = makeNode(CustomPath);
    make_path(&path->path, path, make_rel({4}), T_CustomScan);
    path->flags = 3;
    path->methods = &methods;
    EXPECT_TRUE(contains(text_of(path), ":path.pathkeys <> :flags 3 :custom_paths <> "
                                        ":custom_restrictinfo <> :custom_private <> "
                                        ":methods custom\\ \\(paths\\)}"))
        << text_of(path);
}

/* ----------------------------------------------------------------
 * Records whose writer cuts or follows pointers
 * ----------------------------------------------------------------
 */
TEST(PlannerNodeText, ForeignKeysWriteAFlagAndACountPerColumn)
{
    ForeignKeyOptInfo *key = makeNode(ForeignKeyOptInfo);
    key->con_relid = 1;
    key->ref_relid = 2;
    EXPECT_EQ(text_of(key), "{FOREIGNKEYOPTINFO :con_relid 1 :ref_relid 2 :nkeys 0 :conkey () "
                            ":confkey () :conpfeqop () :nmatched_ec 0 :nconst_ec 0 "
                            ":nmatched_rcols 0 :nmatched_ri 0 :eclass :rinfos}");

    key->nkeys = 2;
    key->conkey[0] = 1;
    key->conkey[1] = 3;
    key->confkey[0] = 2;
    key->confkey[1] = -4;
    key->conpfeqop[0] = 96;
    key->conpfeqop[1] = 98;
    key->nmatched_ec = 1;
    key->nmatched_ri = 1;
    key->eclass[0] = makeNode(EquivalenceClass);
    key->ref_eclass_member[0] = makeNode(EquivalenceMember);
    key->rinfos[0] = list_make1(makeNode(RestrictInfo));
    /* Entries past nkeys are not the key's. */
    key->eclass[2] = makeNode(EquivalenceClass);
    key->rinfos[2] = list_make1(makeNode(RestrictInfo));
    EXPECT_EQ(text_of(key), "{FOREIGNKEYOPTINFO :con_relid 1 :ref_relid 2 :nkeys 2 "
                            ":conkey ( 1 3) :confkey ( 2 -4) :conpfeqop ( 96 98) :nmatched_ec 1 "
                            ":nconst_ec 0 :nmatched_rcols 0 :nmatched_ri 1 :eclass 1 0 "
                            ":rinfos 1 0}");
}

EquivalenceClass *make_class(Oid collation)
{
    EquivalenceClass *ec = makeNode(EquivalenceClass);
    ec->ec_collation = collation;
    return ec;
}

std::string class_text(Oid collation)
{
    return "{EQUIVALENCECLASS :ec_opfamilies <> :ec_collation " + std::to_string(collation) +
           " :ec_childmembers_size 0 :ec_members <> :ec_childmembers <> :ec_sources <> "
           ":ec_derives_list <> :ec_relids (b) :ec_has_const false :ec_has_volatile false "
           ":ec_broken false :ec_sortref 0 :ec_min_security 0 :ec_max_security 0}";
}

TEST(PlannerNodeText, MergedClassesAreWrittenAsTheClassThatAbsorbedThem)
{
    EquivalenceClass *first = make_class(1);
    EquivalenceClass *second = make_class(2);
    EquivalenceClass *third = make_class(3);
    first->ec_merged_into = second;
    second->ec_merged_into = third;
    EXPECT_EQ(text_of(first), class_text(3));
    EXPECT_EQ(text_of(third), class_text(3));

    /* Child members per relation: null slots are "<>". */
    EquivalenceClass *with_children = make_class(100);
    with_children->ec_childmembers_size = 3;
    with_children->ec_childmembers = (List **) palloc0(3 * sizeof(List *));
    with_children->ec_childmembers[2] = list_make1(makeInteger(7));
    EXPECT_TRUE(contains(text_of(with_children),
                         ":ec_childmembers_size 3 :ec_members <> :ec_childmembers ( <> <> (7)) "
                         ":ec_sources"))
        << text_of(with_children);
}

TEST(PlannerNodeText, PathKeysWriteTheirClassInFull)
{
    EquivalenceClass *ec = make_class(100);
    PathKey *key = makeNode(PathKey);
    key->pk_eclass = ec;
    key->pk_opfamily = 1976;
    key->pk_cmptype = COMPARE_LT;
    key->pk_nulls_first = true;
    EXPECT_EQ(text_of(key), "{PATHKEY :pk_eclass " + class_text(100) +
                                " :pk_opfamily 1976 :pk_cmptype 1 :pk_nulls_first true}");

    PathKey *descending = copyObject(key);
    descending->pk_cmptype = COMPARE_GT;
    EXPECT_EQ(occurrences(text_of(list_make2(key, descending)), "{EQUIVALENCECLASS"), 2);
}

TEST(PlannerNodeText, RestrictInfoLeavesOutItsClassLinksAndCache)
{
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    rinfo->clause = (Node *) makeBoolean(true);
    rinfo->is_pushed_down = true;
    rinfo->has_volatile = VOLATILITY_NOVOLATILE;
    rinfo->security_level = 1;
    rinfo->required_relids = bms_make_singleton(1);
    rinfo->rinfo_serial = 7;
    rinfo->source_eclass = make_class(1);
    rinfo->eval_cost.startup = -1;
    rinfo->norm_selec = 0.25;
    rinfo->left_eclass = make_class(2);
    rinfo->right_eclass = make_class(3);
    EquivalenceMember *member = makeNode(EquivalenceMember);
    member->em_expr = (Node *) makeInteger(5);
    member->em_relids = bms_make_singleton(1);
    member->em_datatype = 23;
    member->em_jdomain = makeNode(JoinDomain);
    member->em_jdomain->jd_relids = bms_make_singleton(1);
    rinfo->left_em = member;
    rinfo->cached_merge_selectivities = list_make1(makeInteger(1));
    rinfo->hashjoinoperator = 96;
    EXPECT_EQ(text_of(rinfo),
              "{RESTRICTINFO :clause true :is_pushed_down true :can_join false "
              ":pseudoconstant false :has_clone false :is_clone false :leakproof false "
              ":has_volatile 2 :security_level 1 :num_base_rels 0 :clause_relids (b) "
              ":required_relids (b 1) :incompatible_relids (b) :outer_relids (b) "
              ":left_relids (b) :right_relids (b) :orclause <> :rinfo_serial 7 "
              ":eval_cost.startup -1 :eval_cost.per_tuple 0 :norm_selec 0.25 :outer_selec 0 "
              ":mergeopfamilies <> :left_em {EQUIVALENCEMEMBER :em_expr 5 :em_relids (b 1) "
              ":em_is_const false :em_is_child false :em_datatype 23 "
              ":em_jdomain {JOINDOMAIN :jd_relids (b 1)}} :right_em <> :outer_is_left false "
              ":hashjoinoperator 96 :left_bucketsize 0 :right_bucketsize 0 :left_mcvfreq 0 "
              ":right_mcvfreq 0 :left_hasheqoperator 0 :right_hasheqoperator 0}");
}

/* ----------------------------------------------------------------
 * Targets, planner state and one-character fields
 * ----------------------------------------------------------------
 */
TEST(PlannerNodeText, TargetSortRefsAreCountedByTheExpressions)
{
    PathTarget *target = makeNode(PathTarget);
    target->exprs = list_make3(makeInteger(1), makeInteger(2), makeInteger(3));
    target->cost.per_tuple = 0.0025;
    target->width = 12;
    target->has_volatile_expr = VOLATILITY_VOLATILE;
    EXPECT_EQ(text_of(target), "{PATHTARGET :exprs (1 2 3) :sortgrouprefs <> :cost.startup 0 "
                               ":cost.per_tuple 0.0025 :width 12 :has_volatile_expr 1}");
    Index refs[] = {4000000000U, 0, 2, 9};
    target->sortgrouprefs = refs;
    EXPECT_TRUE(contains(text_of(target), ":exprs (1 2 3) :sortgrouprefs ( 4000000000 0 2) :cost"))
        << text_of(target);
    target->exprs = NIL;
    EXPECT_TRUE(contains(text_of(target), ":exprs <> :sortgrouprefs () :cost")) << text_of(target);
}

TEST(PlannerNodeText, PlannerStateWritesItsRelationArrayWithEmptySlots)
{
    PlannerInfo *root = makeNode(PlannerInfo);
    root->query_level = 1;
    root->simple_rel_array_size = 3;
    root->simple_rel_array = (RelOptInfo **) palloc0(3 * sizeof(RelOptInfo *));
    root->simple_rel_array[1] = make_rel({1});
    root->simple_rel_array[2] = make_rel({2});
    std::string text = text_of(root);
    EXPECT_EQ(text.rfind("{PLANNERINFO :parse <> :glob <> :query_level 1 :plan_params <> "
                         ":outer_params (b) :simple_rel_array ( <> {RELOPTINFO :reloptkind 0 "
                         ":relids (b 1) ",
                         0),
              0u)
        << text;
    EXPECT_EQ(occurrences(text, "{RELOPTINFO"), 2);
    EXPECT_TRUE(contains(text, ":all_partrels (b)}) :simple_rel_array_size 3 :all_baserels (b)"))
        << text;
    EXPECT_TRUE(contains(text, ":partColsUpdated false :partPruneInfos <>}")) << text;

    root->simple_rel_array = nullptr;
    root->simple_rel_array_size = 0;
    EXPECT_TRUE(contains(text_of(root), ":simple_rel_array <> :simple_rel_array_size 0 "));
}

TEST(PlannerNodeText, ParallelHazardIsACharacter)
{
    PlannerGlobal *glob = makeNode(PlannerGlobal);
    EXPECT_TRUE(contains(text_of(glob), ":parallelModeNeeded false :maxParallelHazard <>}"));
    glob->maxParallelHazard = 'u';
    EXPECT_TRUE(contains(text_of(glob), ":parallelModeNeeded false :maxParallelHazard u}"));

    StatisticExtInfo *stats = makeNode(StatisticExtInfo);
    stats->statOid = 16400;
    stats->kind = 'd';
    stats->keys = bms_make_singleton(2);
    EXPECT_EQ(text_of(stats), "{STATISTICEXTINFO :statOid 16400 :inherit false :kind d "
                              ":keys (b 2) :exprs <>}");
}

/* ----------------------------------------------------------------
 * Reading back
 * ----------------------------------------------------------------
 */
TEST(PlannerNodeText, OnlyPlaceholdersAppendRelationsAndOrderingsReadBack)
{
    AppendRelInfo *append = makeNode(AppendRelInfo);
    append->parent_relid = 1;
    append->child_relid = 3;
    append->parent_reltype = 16385;
    append->num_child_cols = 2;
    append->parent_colnos = (int16 *) palloc(2 * sizeof(int16));
    append->parent_colnos[0] = 2;
    append->parent_colnos[1] = 0;
    append->parent_reloid = 16384;
    const std::string append_text = "{APPENDRELINFO :parent_relid 1 :child_relid 3 "
                                    ":parent_reltype 16385 :child_reltype 0 :translated_vars <> "
                                    ":num_child_cols 2 :parent_colnos ( 2 0) :parent_reloid 16384}";
    EXPECT_EQ(text_of(append), append_text);
    EXPECT_TRUE(equal(stringToNode(append_text.c_str()), append));

    PlaceHolderVar *placeholder = makeNode(PlaceHolderVar);
    placeholder->phexpr = (Node *) makeInteger(1);
    placeholder->phrels = bms_make_singleton(2);
    placeholder->phid = 4;
    const std::string placeholder_text = "{PLACEHOLDERVAR :phexpr 1 :phrels (b 2) "
                                         ":phnullingrels (b) :phid 4 :phlevelsup 0}";
    EXPECT_EQ(text_of(placeholder), placeholder_text);
    EXPECT_TRUE(equal(stringToNode(placeholder_text.c_str()), placeholder));

    GroupByOrdering *ordering = makeNode(GroupByOrdering);
    ordering->clauses = list_make1(makeNode(SortGroupClause));
    EXPECT_EQ(text_of(ordering), "{GROUPBYORDERING :pathkeys <> :clauses ({SORTGROUPCLAUSE "
                                 ":tleSortGroupRef 0 :eqop 0 :sortop 0 :reverse_sort false "
                                 ":nulls_first false :hashable false})}");
    EXPECT_TRUE(equal(stringToNode(text_of(ordering).c_str()), ordering));

    /* Every other planner label is written for display only. */
    struct
    {
        Node *node;
        const char *shown;
    } unreadable[] = {
        {(Node *) make_rel({}), "RELOPTINFO :reloptkind 0 :relids"},
        {(Node *) plain_path(make_rel({1})), "PATH :pathtype 339 :parent_relid"},
        {(Node *) makeNode(PathKey), "PATHKEY :pk_eclass <> :pk_opfami"},
        {(Node *) makeNode(RestrictInfo), "RESTRICTINFO :clause <> :is_push"},
        {(Node *) makeNode(SpecialJoinInfo), "SPECIALJOININFO :min_lefthand (b"},
        {(Node *) makeNode(PlaceHolderInfo), "PLACEHOLDERINFO :phid 0 :ph_var "},
        {(Node *) makeNode(UniqueRelInfo), "UNIQUERELINFO :outerrelids (b) :"},
    };
    for (auto &entry : unreadable) {
        std::string text = text_of(entry.node);
        EXPECT_EQ(error_message_of([&] { stringToNode(text.c_str()); }),
                  std::string("badly formatted node string \"") + entry.shown + "\"...")
            << text;
    }
}

} // namespace

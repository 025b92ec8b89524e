/*
 * grammar_definitions_test.cpp
 *    The raw trees of the definition statements (tables, indexes, sequences, statistics,
 *    routines, types, operators, schemas, views, rules, triggers, policies, extensions,
 *    foreign data, publications, subscriptions, databases, tablespaces, privileges, roles and
 *    the commands on objects of any kind), compared through their compact text form, and
 *    the errors their actions raise, with SQLSTATEs and cursor positions.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "parser_test_support.h"

namespace {

struct DefinitionTreeCase
{
    const char *input;
    const char *expected;
};

struct DefinitionErrorCase
{
    const char *input;
    const char *message;
    int sqlstate;
    int position;
};

class DefinitionGrammarTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override { SetDatabaseEncoding(saved_encoding_); }

    /*
     * Each statement gives its expected tree, and that tree survives a deep copy and a trip
     * through its text form unchanged: every node kind the statements build is complete in
     * the generated copy, equality, writer and reader.
     */
    template <size_t N>
    static void expect_trees(const DefinitionTreeCase (&cases)[N])
    {
        for (const DefinitionTreeCase &c : cases) {
            EXPECT_EQ(statement_tree(c.input), c.expected) << c.input;
            ParseOutcome outcome = parse_sql(c.input);
            if (!outcome.ok)
                continue;
            Node *tree = ((RawStmt *) linitial(outcome.trees))->stmt;
            EXPECT_TRUE(equal(tree, copyObject(tree))) << c.input;
            Node *read_back = (Node *) stringToNode(nodeToString(tree));
            EXPECT_TRUE(equal(tree, read_back)) << c.input;
        }
    }

    template <size_t N>
    static void expect_errors(const DefinitionErrorCase (&cases)[N])
    {
        for (const DefinitionErrorCase &c : cases) {
            ParseOutcome outcome = parse_sql(c.input);
            ASSERT_FALSE(outcome.ok) << c.input;
            EXPECT_EQ(outcome.error.message, c.message) << c.input;
            EXPECT_EQ(outcome.error.sqlstate, c.sqlstate) << c.input;
            EXPECT_EQ(outcome.error.position, c.position) << c.input;
        }
    }

  private:
    int saved_encoding_;
};

/*
 * Tables: the three CREATE TABLE forms with their clauses, column qualifiers kept in order
 * with attributes as entries of their own, table constraints with their attribute flags,
 * partitioning, the ALTER TABLE family, indexes, sequences, CREATE TABLE AS, materialized
 * views and statistics objects.
 */
TEST_F(DefinitionGrammarTest, TableStatementTrees)
{
    static const DefinitionTreeCase cases[] = {
        {"create temp table if not exists s.t (a int not null default 1, b text collate \"C\" check (b <> '') no inherit, constraint pk primary key (a) include (b) with (fillfactor=70) using index tablespace ts deferrable initially deferred) inherits (p) using heap with (autovacuum_enabled = false, toast.autovacuum_enabled) on commit delete rows tablespace ts",
         "{CREATESTMT :relation {RANGEVAR :schemaname s :relname t :inh true :relpersistence t} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true :constraints ({CONSTRAINT :contype 1 :is_enforced true :initially_valid true} {CONSTRAINT :contype 2 :is_enforced true :raw_expr {A_CONST :val 1}})} {COLUMNDEF :colname b :typeName {TYPENAME :names (\"text\")} :is_local true :collClause {COLLATECLAUSE :collname (\"C\")} :constraints ({CONSTRAINT :contype 5 :is_enforced true :initially_valid true :is_no_inherit true :raw_expr {A_EXPR :name (\"\\<>\") :lexpr {COLUMNREF :fields (\"b\")} :rexpr {A_CONST :val \"\"}}})} {CONSTRAINT :contype 6 :conname pk :deferrable true :initdeferred true :is_enforced true :keys (\"a\") :including (\"b\") :options ({DEFELEM :defname fillfactor :arg 70}) :indexspace ts}) :inhRelations ({RANGEVAR :relname p :inh true :relpersistence p}) :options ({DEFELEM :defname autovacuum_enabled :arg \"false\"} {DEFELEM :defnamespace toast :defname autovacuum_enabled}) :oncommit 2 :tablespacename ts :accessMethod heap :if_not_exists true}"},
        {"create unlogged table t (a int storage plain compression default options (x 'y')) without oids",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence u} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :compression default :is_local true :storage_name plain :fdwoptions ({DEFELEM :defname x :arg \"y\"})})}"},
        {"create table t (a int constraint fk references u (x) match full on delete set null (a) on update cascade deferrable initially immediate not enforced)",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true :constraints ({CONSTRAINT :contype 9 :conname fk :is_enforced true :initially_valid true :pktable {RANGEVAR :relname u :inh true :relpersistence p} :pk_attrs (\"x\") :fk_matchtype f :fk_upd_action c :fk_del_action n :fk_del_set_cols (\"a\")} {CONSTRAINT :contype 10 :is_enforced true} {CONSTRAINT :contype 13 :is_enforced true} {CONSTRAINT :contype 15 :is_enforced true})})}"},
        {"create table t (a int, check (a > 0) not enforced no inherit, not null a not valid)",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true} {CONSTRAINT :contype 5 :skip_validation true :is_no_inherit true :raw_expr {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 0}}} {CONSTRAINT :contype 1 :is_enforced true :skip_validation true :keys (\"a\")})}"},
        {"create table t (like u including all excluding indexes)",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({TABLELIKECLAUSE :relation {RANGEVAR :relname u :inh true :relpersistence p} :options 2147483583})}"},
        {"create table t of ty (a with options not null, primary key (a))",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :is_local true :constraints ({CONSTRAINT :contype 1 :is_enforced true :initially_valid true})} {CONSTRAINT :contype 6 :is_enforced true :keys (\"a\")}) :ofTypename {TYPENAME :names (\"ty\")}}"},
        {"create table p partition of q (a default 0) for values in (1, 2) partition by hash (a, (a + 1), lower(b) collate \"C\" text_ops)",
         "{CREATESTMT :relation {RANGEVAR :relname p :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :is_local true :constraints ({CONSTRAINT :contype 2 :is_enforced true :raw_expr {A_CONST :val 0}})}) :inhRelations ({RANGEVAR :relname q :inh true :relpersistence p}) :partbound {PARTITIONBOUNDSPEC :strategy l :listdatums ({A_CONST :val 1} {A_CONST :val 2})} :partspec {PARTITIONSPEC :strategy 104 :partParams ({PARTITIONELEM :name a} {PARTITIONELEM :expr {A_EXPR :name (\"+\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 1}}} {PARTITIONELEM :expr {FUNCCALL :funcname (\"lower\") :args ({COLUMNREF :fields (\"b\")})} :collation (\"C\") :opclass (\"text_ops\")})}}"},
        {"create table p partition of q for values from (minvalue, 1) to (10, maxvalue)",
         "{CREATESTMT :relation {RANGEVAR :relname p :inh true :relpersistence p} :inhRelations ({RANGEVAR :relname q :inh true :relpersistence p}) :partbound {PARTITIONBOUNDSPEC :strategy r :lowerdatums ({COLUMNREF :fields (\"minvalue\")} {A_CONST :val 1}) :upperdatums ({A_CONST :val 10} {COLUMNREF :fields (\"maxvalue\")})}}"},
        {"create table p partition of q for values with (remainder 1, modulus 4)",
         "{CREATESTMT :relation {RANGEVAR :relname p :inh true :relpersistence p} :inhRelations ({RANGEVAR :relname q :inh true :relpersistence p}) :partbound {PARTITIONBOUNDSPEC :strategy h :modulus 4 :remainder 1}}"},
        {"create table p partition of q default",
         "{CREATESTMT :relation {RANGEVAR :relname p :inh true :relpersistence p} :inhRelations ({RANGEVAR :relname q :inh true :relpersistence p}) :partbound {PARTITIONBOUNDSPEC :is_default true}}"},
        {"create table t (a int generated always as (b * 2) stored, c int generated by default as identity (start with 10 increment by 5), d int generated always as (1))",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true :constraints ({CONSTRAINT :contype 4 :is_enforced true :raw_expr {A_EXPR :name (\"*\") :lexpr {COLUMNREF :fields (\"b\")} :rexpr {A_CONST :val 2}} :generated_when a :generated_kind s})} {COLUMNDEF :colname c :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true :constraints ({CONSTRAINT :contype 3 :is_enforced true :generated_when d :options ({DEFELEM :defname start :arg 10} {DEFELEM :defname increment :arg 5})})} {COLUMNDEF :colname d :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true :constraints ({CONSTRAINT :contype 4 :is_enforced true :raw_expr {A_CONST :val 1} :generated_when a :generated_kind v})})}"},
        {"create table t (a int, b tstzrange, foreign key (a, period b) references u (x, period y) on delete set default (a) not valid)",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true} {COLUMNDEF :colname b :typeName {TYPENAME :names (\"tstzrange\")} :is_local true} {CONSTRAINT :contype 9 :is_enforced true :skip_validation true :pktable {RANGEVAR :relname u :inh true :relpersistence p} :fk_attrs (\"a\" \"b\") :pk_attrs (\"x\" \"y\") :fk_with_period true :pk_with_period true :fk_matchtype s :fk_upd_action a :fk_del_action d :fk_del_set_cols (\"a\")})}"},
        {"create table t (c circle, exclude using gist (c with &&, (c) with operator(public.=)) where (c is not null))",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname c :typeName {TYPENAME :names (\"circle\")} :is_local true} {CONSTRAINT :contype 8 :is_enforced true :exclusions (({INDEXELEM :name c} (\"&&\")) ({INDEXELEM :expr {COLUMNREF :fields (\"c\")}} (\"public\" \"=\"))) :access_method gist :where_clause {NULLTEST :arg {COLUMNREF :fields (\"c\")} :nulltesttype 1}})}"},
        {"create table t (a int, unique nulls not distinct (a, b without overlaps), primary key using index i, unique using index j initially deferred)",
         "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true} {CONSTRAINT :contype 7 :is_enforced true :nulls_not_distinct true :keys (\"a\" \"b\") :without_overlaps true} {CONSTRAINT :contype 6 :is_enforced true :indexname i} {CONSTRAINT :contype 7 :deferrable true :initdeferred true :is_enforced true :indexname j})}"},
        {"create foreign table if not exists f (a int options (column_name 'x') not null) inherits (g) server s options (table_name 't')",
         "{CREATEFOREIGNTABLESTMT :base.relation {RANGEVAR :relname f :inh true :relpersistence p} :base.tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true :constraints ({CONSTRAINT :contype 1 :is_enforced true :initially_valid true}) :fdwoptions ({DEFELEM :defname column_name :arg \"x\"})}) :base.inhRelations ({RANGEVAR :relname g :inh true :relpersistence p}) :base.if_not_exists true :servername s :options ({DEFELEM :defname table_name :arg \"t\"})}"},
        {"create foreign table f partition of g for values in (1) server s",
         "{CREATEFOREIGNTABLESTMT :base.relation {RANGEVAR :relname f :inh true :relpersistence p} :base.inhRelations ({RANGEVAR :relname g :inh true :relpersistence p}) :base.partbound {PARTITIONBOUNDSPEC :strategy l :listdatums ({A_CONST :val 1})} :servername s}"},
        {"alter table if exists only t add column if not exists c int, alter column a set default 1, alter a drop default, alter a drop not null, alter a set not null, drop column if exists x cascade, drop y",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :relpersistence p} :cmds ({ALTERTABLECMD :def {COLUMNDEF :colname c :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true} :missing_ok true} {ALTERTABLECMD :subtype 2 :name a :def {A_CONST :val 1}} {ALTERTABLECMD :subtype 2 :name a} {ALTERTABLECMD :subtype 4 :name a} {ALTERTABLECMD :subtype 5 :name a} {ALTERTABLECMD :subtype 13 :name x :behavior 1 :missing_ok true} {ALTERTABLECMD :subtype 13 :name y}) :objtype 41 :missing_ok true}"},
        {"alter table t alter a set expression as (b + 1), alter a drop expression if exists, alter a set statistics -1, alter 1 set statistics default, alter a set (n_distinct = 5), alter a reset (n_distinct)",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 6 :name a :def {A_EXPR :name (\"+\") :lexpr {COLUMNREF :fields (\"b\")} :rexpr {A_CONST :val 1}}} {ALTERTABLECMD :subtype 7 :name a :missing_ok true} {ALTERTABLECMD :subtype 8 :name a :def -1} {ALTERTABLECMD :subtype 8 :num 1} {ALTERTABLECMD :subtype 9 :name a :def ({DEFELEM :defname n_distinct :arg 5})} {ALTERTABLECMD :subtype 10 :name a :def ({DEFELEM :defname n_distinct})}) :objtype 41}"},
        {"alter table t alter a set storage external, alter a set compression default, alter a add generated by default as identity (cache 5), alter a drop identity if exists",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 11 :name a :def \"external\"} {ALTERTABLECMD :subtype 12 :name a :def \"default\"} {ALTERTABLECMD :subtype 62 :name a :def {CONSTRAINT :contype 3 :is_enforced true :generated_when d :options ({DEFELEM :defname cache :arg 5})}} {ALTERTABLECMD :subtype 64 :name a :missing_ok true}) :objtype 41}"},
        {"alter table t alter column a set generated always restart with 5",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 63 :name a :def ({DEFELEM :defname generated :arg 97} {DEFELEM :defname restart :arg 5})}) :objtype 41}"},
        {"alter table t alter a set data type bigint collate \"C\" using a::bigint, alter b type text, alter b options (set x 'y', drop z)",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 24 :name a :def {COLUMNDEF :typeName {TYPENAME :names (\"qz_catalog\" \"int8\")} :is_local true :raw_default {TYPECAST :arg {COLUMNREF :fields (\"a\")} :typeName {TYPENAME :names (\"qz_catalog\" \"int8\")}} :collClause {COLLATECLAUSE :collname (\"C\")}}} {ALTERTABLECMD :subtype 24 :name b :def {COLUMNDEF :typeName {TYPENAME :names (\"text\")} :is_local true}} {ALTERTABLECMD :subtype 25 :name b :def ({DEFELEM :defname x :arg \"y\" :defaction 1} {DEFELEM :defname z :defaction 3})}) :objtype 41}"},
        {"alter table t add constraint c check (a > 0) not valid, validate constraint c, drop constraint if exists c restrict",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 16 :def {CONSTRAINT :contype 5 :conname c :is_enforced true :skip_validation true :raw_expr {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 0}}}} {ALTERTABLECMD :subtype 20 :name c} {ALTERTABLECMD :subtype 22 :name c :missing_ok true}) :objtype 41}"},
        {"alter table t alter constraint c deferrable initially deferred not enforced, alter constraint d no inherit, alter constraint e inherit",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 19 :def {ATALTERCONSTRAINT :conname c :alterEnforceability true :alterDeferrability true :deferrable true :initdeferred true}} {ALTERTABLECMD :subtype 19 :def {ATALTERCONSTRAINT :conname d :is_enforced true :alterInheritability true :noinherit true}} {ALTERTABLECMD :subtype 19 :def {ATALTERCONSTRAINT :conname e :alterInheritability true}}) :objtype 41}"},
        {"alter table t set without oids, cluster on i, set without cluster, set logged, set unlogged, set access method default, set access method heap, set tablespace ts",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 31} {ALTERTABLECMD :subtype 27 :name i} {ALTERTABLECMD :subtype 28} {ALTERTABLECMD :subtype 29} {ALTERTABLECMD :subtype 30} {ALTERTABLECMD :subtype 32} {ALTERTABLECMD :subtype 32 :name heap} {ALTERTABLECMD :subtype 33 :name ts}) :objtype 41}"},
        {"alter table t enable trigger tr, enable always trigger tr, enable replica trigger tr, enable trigger all, enable trigger user, disable trigger tr, disable trigger all, disable trigger user",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 37 :name tr} {ALTERTABLECMD :subtype 38 :name tr} {ALTERTABLECMD :subtype 39 :name tr} {ALTERTABLECMD :subtype 41} {ALTERTABLECMD :subtype 43} {ALTERTABLECMD :subtype 40 :name tr} {ALTERTABLECMD :subtype 42} {ALTERTABLECMD :subtype 44}) :objtype 41}"},
        {"alter table t enable rule r, enable always rule r, enable replica rule r, disable rule r, inherit p, no inherit p, of ty, not of",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 45 :name r} {ALTERTABLECMD :subtype 46 :name r} {ALTERTABLECMD :subtype 47 :name r} {ALTERTABLECMD :subtype 48 :name r} {ALTERTABLECMD :subtype 49 :def {RANGEVAR :relname p :inh true :relpersistence p}} {ALTERTABLECMD :subtype 50 :def {RANGEVAR :relname p :inh true :relpersistence p}} {ALTERTABLECMD :subtype 51 :def {TYPENAME :names (\"ty\")}} {ALTERTABLECMD :subtype 52}) :objtype 41}"},
        {"alter table t owner to current_user, set (fillfactor = 10), reset (fillfactor), replica identity using index i, replica identity full, enable row level security, disable row level security, force row level security, no force row level security, options (add a 'b')",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 26 :newowner {ROLESPEC :roletype 2}} {ALTERTABLECMD :subtype 34 :def ({DEFELEM :defname fillfactor :arg 10})} {ALTERTABLECMD :subtype 35 :def ({DEFELEM :defname fillfactor})} {ALTERTABLECMD :subtype 53 :def {REPLICAIDENTITYSTMT :identity_type i :name i}} {ALTERTABLECMD :subtype 53 :def {REPLICAIDENTITYSTMT :identity_type f}} {ALTERTABLECMD :subtype 54} {ALTERTABLECMD :subtype 55} {ALTERTABLECMD :subtype 56} {ALTERTABLECMD :subtype 57} {ALTERTABLECMD :subtype 58 :def ({DEFELEM :defname a :arg \"b\" :defaction 2})}) :objtype 41}"},
        {"alter table t attach partition p for values in (1)",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 59 :def {PARTITIONCMD :name {RANGEVAR :relname p :inh true :relpersistence p} :bound {PARTITIONBOUNDSPEC :strategy l :listdatums ({A_CONST :val 1})}}}) :objtype 41}"},
        {"alter table t detach partition p concurrently",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 60 :def {PARTITIONCMD :name {RANGEVAR :relname p :inh true :relpersistence p} :concurrent true}}) :objtype 41}"},
        {"alter table t detach partition p finalize",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 61 :def {PARTITIONCMD :name {RANGEVAR :relname p :inh true :relpersistence p}}}) :objtype 41}"},
        {"alter index i attach partition j",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname i :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 59 :def {PARTITIONCMD :name {RANGEVAR :relname j :inh true :relpersistence p}}}) :objtype 20}"},
        {"alter index if exists i set tablespace ts",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname i :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 33 :name ts}) :objtype 20 :missing_ok true}"},
        {"alter sequence s owner to r",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname s :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 26 :newowner {ROLESPEC :rolename r}}) :objtype 37}"},
        {"alter view v set (security_barrier)",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname v :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 34 :def ({DEFELEM :defname security_barrier})}) :objtype 51}"},
        {"alter materialized view if exists m set access method heap",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname m :inh true :relpersistence p} :cmds ({ALTERTABLECMD :subtype 32 :name heap}) :objtype 23 :missing_ok true}"},
        {"alter foreign table f add column a int, options (drop x)",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname f :inh true :relpersistence p} :cmds ({ALTERTABLECMD :def {COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true}} {ALTERTABLECMD :subtype 58 :def ({DEFELEM :defname x :defaction 3})}) :objtype 18}"},
        {"alter table all in tablespace a owned by r, public set tablespace b nowait",
         "{ALTERTABLEMOVEALLSTMT :orig_tablespacename a :objtype 41 :roles ({ROLESPEC :rolename r} {ROLESPEC :roletype 4}) :new_tablespacename b :nowait true}"},
        {"alter materialized view all in tablespace a set tablespace b",
         "{ALTERTABLEMOVEALLSTMT :orig_tablespacename a :objtype 23 :new_tablespacename b}"},
        {"alter type ty add attribute a int cascade, drop attribute if exists b, alter attribute c set data type text collate \"C\" restrict",
         "{ALTERTABLESTMT :relation {RANGEVAR :relname ty :inh true :relpersistence p} :cmds ({ALTERTABLECMD :def {COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true} :behavior 1} {ALTERTABLECMD :subtype 13 :name b :missing_ok true} {ALTERTABLECMD :subtype 24 :name c :def {COLUMNDEF :typeName {TYPENAME :names (\"text\")} :is_local true :collClause {COLLATECLAUSE :collname (\"C\")}}}) :objtype 49}"},
        {"create unique index concurrently if not exists i on only t using hash (a desc nulls last, lower(b) text_pattern_ops, (a + 1) opc (x = 1)) include (c) nulls not distinct with (fillfactor = 50) tablespace ts where a > 0",
         "{INDEXSTMT :idxname i :relation {RANGEVAR :relname t :relpersistence p} :accessMethod hash :tableSpace ts :indexParams ({INDEXELEM :name a :ordering 2 :nulls_ordering 2} {INDEXELEM :expr {FUNCCALL :funcname (\"lower\") :args ({COLUMNREF :fields (\"b\")})} :opclass (\"text_pattern_ops\")} {INDEXELEM :expr {A_EXPR :name (\"+\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 1}} :opclass (\"opc\") :opclassopts ({DEFELEM :defname x :arg 1})}) :indexIncludingParams ({INDEXELEM :name c}) :options ({DEFELEM :defname fillfactor :arg 50}) :whereClause {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 0}} :unique true :nulls_not_distinct true :concurrent true :if_not_exists true}"},
        {"create index on t (a)",
         "{INDEXSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :accessMethod btree :indexParams ({INDEXELEM :name a})}"},
        {"create temp sequence if not exists s as bigint increment by -1 minvalue -10 no maxvalue start 5 cache 10 cycle owned by t.a",
         "{CREATESEQSTMT :sequence {RANGEVAR :relname s :inh true :relpersistence t} :options ({DEFELEM :defname as :arg {TYPENAME :names (\"qz_catalog\" \"int8\")}} {DEFELEM :defname increment :arg -1} {DEFELEM :defname minvalue :arg -10} {DEFELEM :defname maxvalue} {DEFELEM :defname start :arg 5} {DEFELEM :defname cache :arg 10} {DEFELEM :defname cycle :arg true} {DEFELEM :defname owned_by :arg (\"t\" \"a\")}) :if_not_exists true}"},
        {"alter sequence if exists s restart with 3 no cycle restart sequence name x logged",
         "{ALTERSEQSTMT :sequence {RANGEVAR :relname s :inh true :relpersistence p} :options ({DEFELEM :defname restart :arg 3} {DEFELEM :defname cycle} {DEFELEM :defname restart} {DEFELEM :defname sequence_name :arg (\"x\")} {DEFELEM :defname logged}) :missing_ok true}"},
        {"create table t2 (x, y) using heap with (fillfactor = 10) on commit drop as select 1, 2 with no data",
         "{CREATETABLEASSTMT :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}} {RESTARGET :val {A_CONST :val 2}})} :into {INTOCLAUSE :rel {RANGEVAR :relname t2 :inh true :relpersistence p} :colNames (\"x\" \"y\") :accessMethod heap :options ({DEFELEM :defname fillfactor :arg 10}) :onCommit 3 :skipData true} :objtype 41}"},
        {"create temp table if not exists t as execute p(1)",
         "{CREATETABLEASSTMT :query {EXECUTESTMT :name p :params ({A_CONST :val 1})} :into {INTOCLAUSE :rel {RANGEVAR :relname t :inh true :relpersistence t}} :objtype 41 :if_not_exists true}"},
        {"create unlogged materialized view if not exists mv (a) using heap with (fillfactor = 10) tablespace ts as select 1 with data",
         "{CREATETABLEASSTMT :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :into {INTOCLAUSE :rel {RANGEVAR :relname mv :inh true :relpersistence u} :colNames (\"a\") :accessMethod heap :options ({DEFELEM :defname fillfactor :arg 10}) :tableSpaceName ts} :objtype 23 :if_not_exists true}"},
        {"refresh materialized view concurrently mv with no data",
         "{REFRESHMATVIEWSTMT :concurrent true :skipData true :relation {RANGEVAR :relname mv :inh true :relpersistence p}}"},
        {"create statistics if not exists s (ndistinct, dependencies) on a, (b + 1), lower(c) from t",
         "{CREATESTATSSTMT :defnames (\"s\") :stat_types (\"ndistinct\" \"dependencies\") :exprs ({STATSELEM :name a} {STATSELEM :expr {A_EXPR :name (\"+\") :lexpr {COLUMNREF :fields (\"b\")} :rexpr {A_CONST :val 1}}} {STATSELEM :expr {FUNCCALL :funcname (\"lower\") :args ({COLUMNREF :fields (\"c\")})}}) :relations ({RANGEVAR :relname t :inh true :relpersistence p}) :if_not_exists true}"},
        {"create statistics on a, b from t, u",
         "{CREATESTATSSTMT :exprs ({STATSELEM :name a} {STATSELEM :name b}) :relations ({RANGEVAR :relname t :inh true :relpersistence p} {RANGEVAR :relname u :inh true :relpersistence p})}"},
        {"alter statistics s set statistics default",
         "{ALTERSTATSSTMT :defnames (\"s\")}"},
        {"alter statistics if exists s set statistics 100",
         "{ALTERSTATSSTMT :defnames (\"s\") :stxstattarget 100 :missing_ok true}"},
        {"explain create table t as select 1",
         "{EXPLAINSTMT :query {CREATETABLEASSTMT :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :into {INTOCLAUSE :rel {RANGEVAR :relname t :inh true :relpersistence p}} :objtype 41}}"},
    };
    expect_trees(cases);
}

TEST_F(DefinitionGrammarTest, TableStatementErrors)
{
    static const DefinitionErrorCase cases[] = {
        {"create table t (a int collate \"C\" collate \"POSIX\")",
         "multiple COLLATE clauses not allowed", ERRCODE_SYNTAX_ERROR, 35},
        {"create table t (a int, check (a > 0) deferrable)",
         "CHECK constraints cannot be marked DEFERRABLE", ERRCODE_FEATURE_NOT_SUPPORTED, 38},
        {"create table t (a int references u on update set null (a))",
         "a column list with SET NULL is only supported for ON DELETE actions", ERRCODE_FEATURE_NOT_SUPPORTED, 36},
        {"create table t (a int references u on update set default (a, b) on delete cascade)",
         "a column list with SET DEFAULT is only supported for ON DELETE actions", ERRCODE_FEATURE_NOT_SUPPORTED, 36},
        {"create table p partition of q for values with (modulus 4, modulus 4)",
         "modulus for hash partition provided more than once", ERRCODE_DUPLICATE_OBJECT, 59},
        {"create table p partition of q for values with (remainder 1, remainder 2)",
         "remainder for hash partition provided more than once", ERRCODE_DUPLICATE_OBJECT, 61},
        {"create table p partition of q for values with (remainder 1)",
         "modulus for hash partition must be specified", ERRCODE_SYNTAX_ERROR, 42},
        {"create table p partition of q for values with (modulus 1)",
         "remainder for hash partition must be specified", ERRCODE_SYNTAX_ERROR, 42},
        {"create table p partition of q for values with (modulus 4, remainder 1, foo 2)",
         "unrecognized hash partition bound specification \"foo\"", ERRCODE_SYNTAX_ERROR, 72},
        {"create table t (a int) partition by linear (a)",
         "unrecognized partitioning strategy \"linear\"", ERRCODE_INVALID_PARAMETER_VALUE, 37},
        {"alter table t alter 0 set statistics 10",
         "column number must be in range from 1 to 32767", ERRCODE_INVALID_PARAMETER_VALUE, 21},
        {"alter table t alter 32768 set statistics 10",
         "column number must be in range from 1 to 32767", ERRCODE_INVALID_PARAMETER_VALUE, 21},
        {"create index if not exists on t (a)",
         "syntax error at or near \"on\"", ERRCODE_SYNTAX_ERROR, 28},
        {"create table t (a int generated by default as (1))",
         "for a generated column, GENERATED ALWAYS must be specified", ERRCODE_SYNTAX_ERROR, 33},
        {"create table t (a int references u match partial)",
         "MATCH PARTIAL not yet implemented", ERRCODE_FEATURE_NOT_SUPPORTED, 36},
        {"create table t (a int, unique (a) deferrable not deferrable)",
         "conflicting constraint properties", ERRCODE_SYNTAX_ERROR, 46},
        {"create table t (a int, unique (a) not deferrable initially deferred)",
         "constraint declared INITIALLY DEFERRED must be DEFERRABLE", ERRCODE_SYNTAX_ERROR, 50},
        {"create table t (a int, check (a > 0) enforced not enforced)",
         "conflicting constraint properties", ERRCODE_SYNTAX_ERROR, 47},
        {"create table t (a int, unique (a) initially immediate initially deferred)",
         "conflicting constraint properties", ERRCODE_SYNTAX_ERROR, 55},
        {"create table t (a int, not null a deferrable)",
         "NOT NULL constraints cannot be marked DEFERRABLE", ERRCODE_FEATURE_NOT_SUPPORTED, 35},
        {"create table t (a int, unique (a) no inherit)",
         "UNIQUE constraints cannot be marked NO INHERIT", ERRCODE_FEATURE_NOT_SUPPORTED, 35},
        {"create table t (a int, primary key (a) not valid)",
         "PRIMARY KEY constraints cannot be marked NOT VALID", ERRCODE_FEATURE_NOT_SUPPORTED, 40},
        {"create table t (c int, exclude (c with =) not enforced)",
         "EXCLUDE constraints cannot be marked NOT ENFORCED", ERRCODE_FEATURE_NOT_SUPPORTED, 43},
        {"create table t (a int, foreign key (a) references u no inherit)",
         "FOREIGN KEY constraints cannot be marked NO INHERIT", ERRCODE_FEATURE_NOT_SUPPORTED, 53},
        {"create table t (a int, check (a > 0) initially deferred)",
         "CHECK constraints cannot be marked DEFERRABLE", ERRCODE_FEATURE_NOT_SUPPORTED, 38},
        {"alter table t alter constraint c not valid",
         "constraints cannot be altered to be NOT VALID", ERRCODE_FEATURE_NOT_SUPPORTED, 34},
        {"alter table t alter a set restart 5",
         "sequence option \"restart\" not supported here", ERRCODE_SYNTAX_ERROR, 27},
        {"alter table t alter a set as int",
         "sequence option \"as\" not supported here", ERRCODE_SYNTAX_ERROR, 27},
        {"alter table t alter a set owned by none",
         "sequence option \"owned_by\" not supported here", ERRCODE_SYNTAX_ERROR, 27},
    };
    expect_errors(cases);
}

/* An ERROR raised by an action ends that parse only: the next one starts afresh. */
TEST_F(DefinitionGrammarTest, ParseAfterActionErrorStartsClean)
{
    static const char *failing[] = {
        "create table p partition of q for values with (modulus 4, modulus 4)",
        "create table t (a int, unique (a) deferrable not deferrable)",
        "create role public",
        "create publication p for t1",
    };
    for (const char *sql : failing) {
        ASSERT_FALSE(parse_sql(sql).ok) << sql;
        EXPECT_EQ(statement_tree("create table t (a int primary key)"),
                  "{CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true :constraints ({CONSTRAINT :contype 6 :is_enforced true})})}")
            << "after " << sql;
    }
}

/*
 * The partitioning method is a name compared without regard to case; a policy's kind is an
 * identifier compared exactly.
 */
TEST_F(DefinitionGrammarTest, WordsThatNameAKind)
{
    ParseOutcome partitioned = parse_sql("create table t (a int) partition by \"Hash\" (a)");
    ASSERT_TRUE(partitioned.ok) << partitioned.error.message;
    CreateStmt *create = (CreateStmt *) ((RawStmt *) linitial(partitioned.trees))->stmt;
    EXPECT_EQ(create->partspec->strategy, PARTITION_STRATEGY_HASH);

    ParseOutcome permissive = parse_sql("create policy p on t as permissive");
    ASSERT_TRUE(permissive.ok) << permissive.error.message;
    EXPECT_TRUE(((CreatePolicyStmt *) ((RawStmt *) linitial(permissive.trees))->stmt)->permissive);
    EXPECT_EQ(parse_error("create policy p on t as \"Permissive\""),
              "unrecognized row security option \"Permissive\"");
}

/* A PERIOD key column is one only before another name: alone it names a column. */
TEST_F(DefinitionGrammarTest, PeriodAloneIsAColumnName)
{
    ParseOutcome outcome =
        parse_sql("create table t (a int, period int, foreign key (a, period) references u)");
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    CreateStmt *create = (CreateStmt *) ((RawStmt *) linitial(outcome.trees))->stmt;
    Constraint *fk = (Constraint *) llast(create->tableElts);
    EXPECT_EQ(list_length(fk->fk_attrs), 2);
    EXPECT_FALSE(fk->fk_with_period);
}

TEST_F(DefinitionGrammarTest, GlobalTemporaryTableWarns)
{
    ParseOutcome outcome = parse_sql("create global temp table t (a int)");
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].level, WARNING);
    EXPECT_EQ(outcome.reports[0].message, "GLOBAL is deprecated in temporary table creation");
    EXPECT_EQ(outcome.reports[0].position, 8);
    CreateStmt *create = (CreateStmt *) ((RawStmt *) linitial(outcome.trees))->stmt;
    EXPECT_EQ(create->relation->relpersistence, 't');
}

/*
 * Schemas with their elements, views (recursive ones as a WITH RECURSIVE query), rules,
 * triggers and event triggers, policies, extensions, foreign-data wrappers, servers, user
 * mappings, publications with their object lists resolved, subscriptions, databases and
 * tablespaces.
 */
TEST_F(DefinitionGrammarTest, SchemaAndObjectStatementTrees)
{
    static const DefinitionTreeCase cases[] = {
        {"create schema s authorization current_role create table t (a int) create view v as select 1 create index on t (a) create sequence q create trigger tr after insert on t execute function f()",
         "{CREATESCHEMASTMT :schemaname s :authrole {ROLESPEC :roletype 1} :schemaElts ({CREATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :tableElts ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true})} {VIEWSTMT :view {RANGEVAR :relname v :inh true :relpersistence p} :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}} {INDEXSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :accessMethod btree :indexParams ({INDEXELEM :name a})} {CREATESEQSTMT :sequence {RANGEVAR :relname q :inh true :relpersistence p}} {CREATETRIGSTMT :trigname tr :relation {RANGEVAR :relname t :inh true :relpersistence p} :funcname (\"f\") :events 4})}"},
        {"create schema authorization r",
         "{CREATESCHEMASTMT :authrole {ROLESPEC :rolename r}}"},
        {"create schema if not exists s",
         "{CREATESCHEMASTMT :schemaname s :if_not_exists true}"},
        {"create schema if not exists s authorization r",
         "{CREATESCHEMASTMT :schemaname s :authrole {ROLESPEC :rolename r} :if_not_exists true}"},
        {"create or replace temp view v (a, b) with (security_barrier = true) as select 1, 2 with local check option",
         "{VIEWSTMT :view {RANGEVAR :relname v :inh true :relpersistence t} :aliases (\"a\" \"b\") :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}} {RESTARGET :val {A_CONST :val 2}})} :replace true :options ({DEFELEM :defname security_barrier :arg \"true\"}) :withCheckOption 1}"},
        {"create view v as select 1 with check option",
         "{VIEWSTMT :view {RANGEVAR :relname v :inh true :relpersistence p} :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :withCheckOption 2}"},
        {"create view v as select 1 with cascaded check option",
         "{VIEWSTMT :view {RANGEVAR :relname v :inh true :relpersistence p} :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :withCheckOption 2}"},
        {"create recursive view v (n) as values (1) union all select n + 1 from v where n < 5",
         "{VIEWSTMT :view {RANGEVAR :relname v :inh true :relpersistence p} :aliases (\"n\") :query {SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields (\"n\")}}) :fromClause ({RANGEVAR :relname v :inh true :relpersistence p}) :withClause {WITHCLAUSE :ctes ({COMMONTABLEEXPR :ctename v :aliascolnames (\"n\") :ctequery {SELECTSTMT :op 1 :all true :larg {SELECTSTMT :valuesLists (({A_CONST :val 1}))} :rarg {SELECTSTMT :targetList ({RESTARGET :val {A_EXPR :name (\"+\") :lexpr {COLUMNREF :fields (\"n\")} :rexpr {A_CONST :val 1}}}) :fromClause ({RANGEVAR :relname v :inh true :relpersistence p}) :whereClause {A_EXPR :name (\"\\<\") :lexpr {COLUMNREF :fields (\"n\")} :rexpr {A_CONST :val 5}}}}}) :recursive true}}}"},
        {"create or replace rule r as on update to t where old.a > 0 do instead (update u set a = 1; ; notify c)",
         "{RULESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :rulename r :whereClause {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"old\" \"a\")} :rexpr {A_CONST :val 0}} :event 2 :instead true :actions ({UPDATESTMT :relation {RANGEVAR :relname u :inh true :relpersistence p} :targetList ({RESTARGET :name a :val {A_CONST :val 1}})} {NOTIFYSTMT :conditionname c}) :replace true}"},
        {"create rule r as on insert to t do also nothing",
         "{RULESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :rulename r :event 3}"},
        {"create rule r as on select to t do instead select * from u",
         "{RULESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :rulename r :event 1 :instead true :actions ({SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEVAR :relname u :inh true :relpersistence p})})}"},
        {"create rule r as on delete to t do (select 1)",
         "{RULESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :rulename r :event 4 :actions ({SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})})}"},
        {"create or replace trigger tr before insert or update of a, b or delete on s.t referencing new table as nt old table ot for each row when (new.a > 0) execute procedure f(1, 1.5, 'x', y)",
         "{CREATETRIGSTMT :replace true :trigname tr :relation {RANGEVAR :schemaname s :relname t :inh true :relpersistence p} :funcname (\"f\") :args (\"\\1\" \"\\1.5\" \"x\" \"y\") :row true :timing 2 :events 28 :columns (\"a\" \"b\") :whenClause {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"new\" \"a\")} :rexpr {A_CONST :val 0}} :transitionRels ({TRIGGERTRANSITION :name nt :isNew true :isTable true} {TRIGGERTRANSITION :name ot :isTable true})}"},
        {"create trigger tr instead of truncate on t for statement execute function f()",
         "{CREATETRIGSTMT :trigname tr :relation {RANGEVAR :relname t :inh true :relpersistence p} :funcname (\"f\") :timing 64 :events 32}"},
        {"create constraint trigger tr after update on t from u deferrable initially deferred for each row execute function f()",
         "{CREATETRIGSTMT :isconstraint true :trigname tr :relation {RANGEVAR :relname t :inh true :relpersistence p} :funcname (\"f\") :row true :events 16 :deferrable true :initdeferred true :constrrel {RANGEVAR :relname u :inh true :relpersistence p}}"},
        {"create event trigger e on ddl_command_start when tag in ('CREATE TABLE', 'DROP TABLE') and context in ('x') execute function f()",
         "{CREATEEVENTTRIGSTMT :trigname e :eventname ddl_command_start :whenclause ({DEFELEM :defname tag :arg (\"CREATE\\ TABLE\" \"DROP\\ TABLE\")} {DEFELEM :defname context :arg (\"x\")}) :funcname (\"f\")}"},
        {"create event trigger e on sql_drop execute procedure f()",
         "{CREATEEVENTTRIGSTMT :trigname e :eventname sql_drop :funcname (\"f\")}"},
        {"alter event trigger e enable always",
         "{ALTEREVENTTRIGSTMT :trigname e :tgenabled A}"},
        {"alter event trigger e disable",
         "{ALTEREVENTTRIGSTMT :trigname e :tgenabled D}"},
        {"create policy p on t as restrictive for update to r, public using (a > 0) with check (a < 10)",
         "{CREATEPOLICYSTMT :policy_name p :table {RANGEVAR :relname t :inh true :relpersistence p} :cmd_name update :roles ({ROLESPEC :rolename r} {ROLESPEC :roletype 4}) :qual {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 0}} :with_check {A_EXPR :name (\"\\<\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 10}}}"},
        {"create policy p on t",
         "{CREATEPOLICYSTMT :policy_name p :table {RANGEVAR :relname t :inh true :relpersistence p} :cmd_name all :permissive true :roles ({ROLESPEC :roletype 4})}"},
        {"alter policy p on t to current_user using (true)",
         "{ALTERPOLICYSTMT :policy_name p :table {RANGEVAR :relname t :inh true :relpersistence p} :roles ({ROLESPEC :roletype 2}) :qual {A_CONST :val true}}"},
        {"create extension if not exists e with schema s version '1.0' cascade",
         "{CREATEEXTENSIONSTMT :extname e :if_not_exists true :options ({DEFELEM :defname schema :arg \"s\"} {DEFELEM :defname new_version :arg \"\\1.0\"} {DEFELEM :defname cascade :arg true})}"},
        {"alter extension e update to '2.0'",
         "{ALTEREXTENSIONSTMT :extname e :options ({DEFELEM :defname new_version :arg \"\\2.0\"})}"},
        {"alter extension e add table t",
         "{ALTEREXTENSIONCONTENTSSTMT :extname e :action 1 :objtype 41 :object (\"t\")}"},
        {"alter extension e drop function f(int)",
         "{ALTEREXTENSIONCONTENTSSTMT :extname e :action -1 :objtype 19 :object {OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})}}"},
        {"alter extension e add operator class c using btree",
         "{ALTEREXTENSIONCONTENTSSTMT :extname e :action 1 :objtype 24 :object (\"btree\" \"c\")}"},
        {"alter extension e add cast (int as text)",
         "{ALTEREXTENSIONCONTENTSSTMT :extname e :action 1 :objtype 5 :object ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"text\")})}"},
        {"alter extension e add schema s",
         "{ALTEREXTENSIONCONTENTSSTMT :extname e :action 1 :objtype 36 :object \"s\"}"},
        {"create foreign data wrapper w handler h validator v options (a 'b')",
         "{CREATEFDWSTMT :fdwname w :func_options ({DEFELEM :defname handler :arg (\"h\")} {DEFELEM :defname validator :arg (\"v\")}) :options ({DEFELEM :defname a :arg \"b\"})}"},
        {"create foreign data wrapper w no handler no validator",
         "{CREATEFDWSTMT :fdwname w :func_options ({DEFELEM :defname handler} {DEFELEM :defname validator})}"},
        {"alter foreign data wrapper w no validator options (set a 'c', drop b)",
         "{ALTERFDWSTMT :fdwname w :func_options ({DEFELEM :defname validator}) :options ({DEFELEM :defname a :arg \"c\" :defaction 1} {DEFELEM :defname b :defaction 3})}"},
        {"create server if not exists s type 't' version '1' foreign data wrapper w options (host 'h')",
         "{CREATEFOREIGNSERVERSTMT :servername s :servertype t :version \\1 :fdwname w :if_not_exists true :options ({DEFELEM :defname host :arg \"h\"})}"},
        {"alter server s version null options (add port '1')",
         "{ALTERFOREIGNSERVERSTMT :servername s :options ({DEFELEM :defname port :arg \"\\1\" :defaction 2}) :has_version true}"},
        {"create user mapping if not exists for user server s options (user 'u')",
         "{MKROLEMAPPINGSTMT :user {ROLESPEC :roletype 2} :servername s :if_not_exists true :options ({DEFELEM :defname user :arg \"u\"})}"},
        {"create user mapping for public server s",
         "{MKROLEMAPPINGSTMT :user {ROLESPEC :roletype 4} :servername s}"},
        {"alter user mapping for r server s options (set password 'p')",
         "{ALTERUSERMAPPINGSTMT :user {ROLESPEC :rolename r} :servername s :options ({DEFELEM :defname password :arg \"p\" :defaction 1})}"},
        {"drop user mapping if exists for current_user server s",
         "{RMROLEMAPPINGSTMT :user {ROLESPEC :roletype 2} :servername s :missing_ok true}"},
        {"import foreign schema r limit to (a, b) from server s into l options (x 'y')",
         "{IMPORTFOREIGNSCHEMASTMT :server_name s :remote_schema r :local_schema l :list_type 1 :table_list ({RANGEVAR :relname a :inh true :relpersistence p} {RANGEVAR :relname b :inh true :relpersistence p}) :options ({DEFELEM :defname x :arg \"y\"})}"},
        {"import foreign schema r except (a) from server s into l",
         "{IMPORTFOREIGNSCHEMASTMT :server_name s :remote_schema r :local_schema l :list_type 2 :table_list ({RANGEVAR :relname a :inh true :relpersistence p})}"},
        {"create publication p for all tables with (publish = 'insert')",
         "{CREATEPUBLICATIONSTMT :pubname p :options ({DEFELEM :defname publish :arg \"insert\"}) :for_all_tables true}"},
        {"create publication p for table t1, t2 (a, b) where (a > 0), tables in schema s1, s2, current_schema",
         "{CREATEPUBLICATIONSTMT :pubname p :pubobjects ({PUBLICATIONOBJSPEC :pubtable {PUBLICATIONTABLE :relation {RANGEVAR :relname t1 :inh true :relpersistence p}}} {PUBLICATIONOBJSPEC :pubtable {PUBLICATIONTABLE :relation {RANGEVAR :relname t2 :inh true :relpersistence p} :whereClause {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 0}} :columns (\"a\" \"b\")}} {PUBLICATIONOBJSPEC :pubobjtype 1 :name s1} {PUBLICATIONOBJSPEC :pubobjtype 1 :name s2} {PUBLICATIONOBJSPEC :pubobjtype 2})}"},
        {"create publication p for table only s.t, u *",
         "{CREATEPUBLICATIONSTMT :pubname p :pubobjects ({PUBLICATIONOBJSPEC :pubtable {PUBLICATIONTABLE :relation {RANGEVAR :schemaname s :relname t :relpersistence p}}} {PUBLICATIONOBJSPEC :pubtable {PUBLICATIONTABLE :relation {RANGEVAR :relname u :inh true :relpersistence p}}})}"},
        {"create publication p",
         "{CREATEPUBLICATIONSTMT :pubname p}"},
        {"alter publication p add table t",
         "{ALTERPUBLICATIONSTMT :pubname p :pubobjects ({PUBLICATIONOBJSPEC :pubtable {PUBLICATIONTABLE :relation {RANGEVAR :relname t :inh true :relpersistence p}}})}"},
        {"alter publication p set (publish = 'update')",
         "{ALTERPUBLICATIONSTMT :pubname p :options ({DEFELEM :defname publish :arg \"update\"}) :action 2}"},
        {"alter publication p drop tables in schema s",
         "{ALTERPUBLICATIONSTMT :pubname p :pubobjects ({PUBLICATIONOBJSPEC :pubobjtype 1 :name s}) :action 1}"},
        {"create subscription sub connection 'host=x' publication p1, p2 with (enabled = false)",
         "{CREATESUBSCRIPTIONSTMT :subname sub :conninfo host=x :publication (\"p1\" \"p2\") :options ({DEFELEM :defname enabled :arg \"false\"})}"},
        {"alter subscription sub set (slot_name = none)",
         "{ALTERSUBSCRIPTIONSTMT :subname sub :options ({DEFELEM :defname slot_name :arg \"none\"})}"},
        {"alter subscription sub connection 'c'",
         "{ALTERSUBSCRIPTIONSTMT :kind 1 :subname sub :conninfo c}"},
        {"alter subscription sub refresh publication with (copy_data = false)",
         "{ALTERSUBSCRIPTIONSTMT :kind 5 :subname sub :options ({DEFELEM :defname copy_data :arg \"false\"})}"},
        {"alter subscription sub add publication p",
         "{ALTERSUBSCRIPTIONSTMT :kind 3 :subname sub :publication (\"p\")}"},
        {"alter subscription sub drop publication p with (refresh = false)",
         "{ALTERSUBSCRIPTIONSTMT :kind 4 :subname sub :publication (\"p\") :options ({DEFELEM :defname refresh :arg \"false\"})}"},
        {"alter subscription sub set publication p",
         "{ALTERSUBSCRIPTIONSTMT :kind 2 :subname sub :publication (\"p\")}"},
        {"alter subscription sub enable",
         "{ALTERSUBSCRIPTIONSTMT :kind 6 :subname sub :options ({DEFELEM :defname enabled :arg true})}"},
        {"alter subscription sub disable",
         "{ALTERSUBSCRIPTIONSTMT :kind 6 :subname sub :options ({DEFELEM :defname enabled})}"},
        {"alter subscription sub skip (lsn = '0/1')",
         "{ALTERSUBSCRIPTIONSTMT :kind 7 :subname sub :options ({DEFELEM :defname lsn :arg \"\\0/1\"})}"},
        {"drop subscription if exists sub cascade",
         "{DROPSUBSCRIPTIONSTMT :subname sub :missing_ok true :behavior 1}"},
        {"create database d with owner = r template template0 encoding 'utf8' connection limit = -1 is_template true tablespace default",
         "{NEWBASESTMT :dbname d :options ({DEFELEM :defname owner :arg \"r\"} {DEFELEM :defname template :arg \"template0\"} {DEFELEM :defname encoding :arg \"utf8\"} {DEFELEM :defname connection_limit :arg -1} {DEFELEM :defname is_template :arg \"true\"} {DEFELEM :defname tablespace})}"},
        {"alter database d connection limit 5",
         "{ALTERDATABASESTMT :dbname d :options ({DEFELEM :defname connection_limit :arg 5})}"},
        {"alter database d with allow_connections false",
         "{ALTERDATABASESTMT :dbname d :options ({DEFELEM :defname allow_connections :arg \"false\"})}"},
        {"alter database d set tablespace t",
         "{ALTERDATABASESTMT :dbname d :options ({DEFELEM :defname tablespace :arg \"t\"})}"},
        {"alter database d refresh collation version",
         "{ALTERDATABASEREFRESHCOLLSTMT :dbname d}"},
        {"alter database d set work_mem = '1MB'",
         "{ALTERDATABASESETSTMT :dbname d :setstmt {VARIABLESETSTMT :name work_mem :args ({A_CONST :val \"\\1MB\"})}}"},
        {"alter database d reset all",
         "{ALTERDATABASESETSTMT :dbname d :setstmt {VARIABLESETSTMT :kind 5}}"},
        {"drop database if exists d with (force)",
         "{RMBASESTMT :dbname d :missing_ok true :options ({DEFELEM :defname force})}"},
        {"drop database d",
         "{RMBASESTMT :dbname d}"},
        {"create tablespace ts owner r location '/x' with (seq_page_cost = 1)",
         "{CREATETABLESPACESTMT :tablespacename ts :owner {ROLESPEC :rolename r} :location /x :options ({DEFELEM :defname seq_page_cost :arg 1})}"},
        {"drop tablespace if exists ts",
         "{DROPTABLESPACESTMT :tablespacename ts :missing_ok true}"},
        {"alter tablespace ts set (random_page_cost = 2)",
         "{ALTERTABLESPACEOPTIONSSTMT :tablespacename ts :options ({DEFELEM :defname random_page_cost :arg 2})}"},
        {"alter tablespace ts reset (random_page_cost)",
         "{ALTERTABLESPACEOPTIONSSTMT :tablespacename ts :options ({DEFELEM :defname random_page_cost}) :isReset true}"},

    };
    expect_trees(cases);
}

TEST_F(DefinitionGrammarTest, SchemaAndObjectStatementErrors)
{
    static const DefinitionErrorCase cases[] = {
        {"create schema if not exists s create table t (a int)",
         "CREATE SCHEMA IF NOT EXISTS cannot include schema elements", ERRCODE_FEATURE_NOT_SUPPORTED, 31},
        {"create recursive view v (n) as select 1 with check option",
         "WITH CHECK OPTION not supported on recursive views", ERRCODE_FEATURE_NOT_SUPPORTED, 41},
        {"create or replace constraint trigger tr after insert on t for each row execute function f()",
         "CREATE OR REPLACE CONSTRAINT TRIGGER is not supported", ERRCODE_FEATURE_NOT_SUPPORTED, 1},
        {"create trigger t before insert or insert on x execute function f()",
         "duplicate trigger events specified at or near \"insert\"", ERRCODE_SYNTAX_ERROR, 35},
        {"create trigger t before update or delete or update of a on x execute function f()",
         "duplicate trigger events specified at or near \"on\"", ERRCODE_SYNTAX_ERROR, 57},
        {"create constraint trigger tr after insert on t not valid for each row execute function f()",
         "TRIGGER constraints cannot be marked NOT VALID", ERRCODE_FEATURE_NOT_SUPPORTED, 48},
        {"create policy p on t as lenient",
         "unrecognized row security option \"lenient\"", ERRCODE_SYNTAX_ERROR, 25},
        {"create extension e from '1.0'",
         "CREATE EXTENSION ... FROM is no longer supported", ERRCODE_FEATURE_NOT_SUPPORTED, 20},
        {"create publication p for t1",
         "invalid publication object list", ERRCODE_SYNTAX_ERROR, 26},
        {"create publication p for tables in schema s (a)",
         "syntax error at or near \"(\"", ERRCODE_SYNTAX_ERROR, 45},
        {"create publication p for tables in schema s where (a > 0)",
         "syntax error at or near \"where\"", ERRCODE_SYNTAX_ERROR, 45},
        {"create publication p for tables in schema s, t (a)",
         "column specification not allowed for schema", ERRCODE_SYNTAX_ERROR, 46},
        {"create publication p for tables in schema s, u.t",
         "invalid schema name", ERRCODE_SYNTAX_ERROR, 46},
        {"create publication p for table t, current_schema",
         "invalid table name", ERRCODE_SYNTAX_ERROR, 35},
        {"alter publication p add current_schema",
         "invalid publication object list", ERRCODE_SYNTAX_ERROR, 25},
        {"create trigger tr before insert on t execute function f(a.b)",
         "syntax error at or near \".\"", ERRCODE_SYNTAX_ERROR, 58},

    };
    expect_errors(cases);

    ParseOutcome policy = parse_sql("create policy p on t as lenient");
    EXPECT_EQ(policy.error.hint, "Only PERMISSIVE or RESTRICTIVE policies are supported currently.");
}

/* A bare name in a publication's list takes the kind of the entry before it. */
TEST_F(DefinitionGrammarTest, PublicationListContinuations)
{
    EXPECT_EQ(statement_tree("create publication p for table a, b"),
              statement_tree("create publication p for table a, table b"));
    EXPECT_EQ(statement_tree("create publication p for tables in schema a, b"),
              statement_tree("create publication p for tables in schema a, tables in schema b"));
}

/*
 * Functions and procedures with their parameters, options and SQL bodies, aggregates in
 * both forms, operators, types of every kind, domains, operator classes and families,
 * casts, transforms, conversions, collations, languages, access methods and the text-search
 * objects.
 */
TEST_F(DefinitionGrammarTest, RoutineAndTypeStatementTrees)
{
    static const DefinitionTreeCase cases[] = {
        {"create or replace function s.f(in a int, b out text, inout c int default 1, variadic d int[] = '{}') returns setof int language sql immutable strict security definer leakproof cost 10 rows 5 support s.sup set search_path = public reset work_mem parallel safe window as 'select 1'",
         "{CREATEFUNCTIONSTMT :replace true :funcname (\"s\" \"f\") :parameters ({FUNCTIONPARAMETER :name a :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 105} {FUNCTIONPARAMETER :name b :argType {TYPENAME :names (\"text\")} :mode 111} {FUNCTIONPARAMETER :name c :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 98 :defexpr {A_CONST :val 1}} {FUNCTIONPARAMETER :name d :argType {TYPENAME :names (\"qz_catalog\" \"int4\") :arrayBounds (-1)} :mode 118 :defexpr {A_CONST :val \"\\{\\}\"}}) :returnType {TYPENAME :names (\"qz_catalog\" \"int4\") :setof true} :options ({DEFELEM :defname language :arg \"sql\"} {DEFELEM :defname volatility :arg \"immutable\"} {DEFELEM :defname strict :arg true} {DEFELEM :defname security :arg true} {DEFELEM :defname leakproof :arg true} {DEFELEM :defname cost :arg 10} {DEFELEM :defname rows :arg 5} {DEFELEM :defname support :arg (\"s\" \"sup\")} {DEFELEM :defname set :arg {VARIABLESETSTMT :name search_path :args ({A_CONST :val \"public\"})}} {DEFELEM :defname set :arg {VARIABLESETSTMT :kind 4 :name work_mem}} {DEFELEM :defname parallel :arg \"safe\"} {DEFELEM :defname window :arg true} {DEFELEM :defname as :arg (\"select\\ 1\")})}"},
        {"create function f(x t.c%type) returns int language c as 'lib', 'sym' transform for type int, for type text called on null input external security invoker not leakproof stable",
         "{CREATEFUNCTIONSTMT :funcname (\"f\") :parameters ({FUNCTIONPARAMETER :name x :argType {TYPENAME :names (\"t\" \"c\") :pct_type true} :mode 100}) :returnType {TYPENAME :names (\"qz_catalog\" \"int4\")} :options ({DEFELEM :defname language :arg \"c\"} {DEFELEM :defname as :arg (\"lib\" \"sym\")} {DEFELEM :defname transform :arg ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"text\")})} {DEFELEM :defname strict} {DEFELEM :defname security} {DEFELEM :defname leakproof} {DEFELEM :defname volatility :arg \"stable\"})}"},
        {"create function f(a int) returns table (b int, c text) return 1",
         "{CREATEFUNCTIONSTMT :funcname (\"f\") :parameters ({FUNCTIONPARAMETER :name a :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100} {FUNCTIONPARAMETER :name b :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 116} {FUNCTIONPARAMETER :name c :argType {TYPENAME :names (\"text\")} :mode 116}) :returnType {TYPENAME :names (\"qz_catalog\" \"record\") :setof true} :sql_body {RETURNSTMT :returnval {A_CONST :val 1}}}"},
        {"create function f() returns table (b int) begin atomic select 1; ; return 2; end",
         "{CREATEFUNCTIONSTMT :funcname (\"f\") :parameters ({FUNCTIONPARAMETER :name b :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 116}) :returnType {TYPENAME :names (\"qz_catalog\" \"int4\") :setof true} :sql_body (({SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} {RETURNSTMT :returnval {A_CONST :val 2}}))}"},
        {"create function f() returns int begin atomic end",
         "{CREATEFUNCTIONSTMT :funcname (\"f\") :returnType {TYPENAME :names (\"qz_catalog\" \"int4\")} :sql_body (<>)}"},
        {"create function f() returns null on null input volatile as 'x'",
         "{CREATEFUNCTIONSTMT :funcname (\"f\") :options ({DEFELEM :defname strict :arg true} {DEFELEM :defname volatility :arg \"volatile\"} {DEFELEM :defname as :arg (\"x\")})}"},
        {"create procedure p(a int, out b int) language sql begin atomic insert into t values (a); end",
         "{CREATEFUNCTIONSTMT :is_procedure true :funcname (\"p\") :parameters ({FUNCTIONPARAMETER :name a :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100} {FUNCTIONPARAMETER :name b :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 111}) :options ({DEFELEM :defname language :arg \"sql\"}) :sql_body (({INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :selectStmt {SELECTSTMT :valuesLists (({COLUMNREF :fields (\"a\")}))}}))}"},
        {"alter function f(int) immutable set work_mem to 1 restrict",
         "{ALTERFUNCTIONSTMT :objtype 19 :func {OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :actions ({DEFELEM :defname volatility :arg \"immutable\"} {DEFELEM :defname set :arg {VARIABLESETSTMT :name work_mem :args ({A_CONST :val 1})}})}"},
        {"alter procedure p reset all",
         "{ALTERFUNCTIONSTMT :objtype 29 :func {OBJECTWITHARGS :objname (\"p\") :args_unspecified true} :actions ({DEFELEM :defname set :arg {VARIABLESETSTMT :kind 5}})}"},
        {"alter routine r security definer",
         "{ALTERFUNCTIONSTMT :objtype 34 :func {OBJECTWITHARGS :objname (\"r\") :args_unspecified true} :actions ({DEFELEM :defname security :arg true})}"},
        {"create aggregate a(int) (sfunc = f, stype = int, initcond = '0')",
         "{DEFINESTMT :kind 1 :defnames (\"a\") :args (({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100}) -1) :definition ({DEFELEM :defname sfunc :arg {TYPENAME :names (\"f\")}} {DEFELEM :defname stype :arg {TYPENAME :names (\"qz_catalog\" \"int4\")}} {DEFELEM :defname initcond :arg \"\\0\"})}"},
        {"create or replace aggregate a(*) (sfunc = f, stype = int8)",
         "{DEFINESTMT :kind 1 :defnames (\"a\") :args (<> -1) :definition ({DEFELEM :defname sfunc :arg {TYPENAME :names (\"f\")}} {DEFELEM :defname stype :arg {TYPENAME :names (\"int8\")}}) :replace true}"},
        {"create aggregate a(order by int) (sfunc = f, stype = int)",
         "{DEFINESTMT :kind 1 :defnames (\"a\") :args (({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100}) 0) :definition ({DEFELEM :defname sfunc :arg {TYPENAME :names (\"f\")}} {DEFELEM :defname stype :arg {TYPENAME :names (\"qz_catalog\" \"int4\")}})}"},
        {"create aggregate a(variadic x int order by variadic y int) (sfunc = f, stype = internal)",
         "{DEFINESTMT :kind 1 :defnames (\"a\") :args (({FUNCTIONPARAMETER :name x :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 118}) 1) :definition ({DEFELEM :defname sfunc :arg {TYPENAME :names (\"f\")}} {DEFELEM :defname stype :arg {TYPENAME :names (\"internal\")}})}"},
        {"create aggregate a(float8, int order by text) (sfunc = f, stype = internal, hypothetical)",
         "{DEFINESTMT :kind 1 :defnames (\"a\") :args (({FUNCTIONPARAMETER :argType {TYPENAME :names (\"float8\")} :mode 100} {FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100} {FUNCTIONPARAMETER :argType {TYPENAME :names (\"text\")} :mode 100}) 2) :definition ({DEFELEM :defname sfunc :arg {TYPENAME :names (\"f\")}} {DEFELEM :defname stype :arg {TYPENAME :names (\"internal\")}} {DEFELEM :defname hypothetical})}"},
        {"create aggregate a (basetype = int, sfunc = f, stype = int)",
         "{DEFINESTMT :kind 1 :oldstyle true :defnames (\"a\") :definition ({DEFELEM :defname basetype :arg {TYPENAME :names (\"qz_catalog\" \"int4\")}} {DEFELEM :defname sfunc :arg {TYPENAME :names (\"f\")}} {DEFELEM :defname stype :arg {TYPENAME :names (\"qz_catalog\" \"int4\")}})}"},
        {"create operator === (leftarg = int, rightarg = int, procedure = f, commutator = ===, negator = operator(s.!==), hashes)",
         "{DEFINESTMT :kind 25 :defnames (\"===\") :definition ({DEFELEM :defname leftarg :arg {TYPENAME :names (\"qz_catalog\" \"int4\")}} {DEFELEM :defname rightarg :arg {TYPENAME :names (\"qz_catalog\" \"int4\")}} {DEFELEM :defname procedure :arg {TYPENAME :names (\"f\")}} {DEFELEM :defname commutator :arg (\"===\")} {DEFELEM :defname negator :arg (\"s\" \"!==\")} {DEFELEM :defname hashes})}"},
        {"create type t (input = ti, output = to, internallength = 4, passedbyvalue, alignment = int4, default = 'x')",
         "{DEFINESTMT :kind 49 :defnames (\"t\") :definition ({DEFELEM :defname input :arg {TYPENAME :names (\"ti\")}} {DEFELEM :defname output :arg \"to\"} {DEFELEM :defname internallength :arg 4} {DEFELEM :defname passedbyvalue} {DEFELEM :defname alignment :arg {TYPENAME :names (\"int4\")}} {DEFELEM :defname default :arg \"x\"})}"},
        {"create type t",
         "{DEFINESTMT :kind 49 :defnames (\"t\")}"},
        {"create type s.t as (a int, b text collate \"C\")",
         "{COMPOSITETYPESTMT :typevar {RANGEVAR :schemaname s :relname t :inh true :relpersistence p} :coldeflist ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true} {COLUMNDEF :colname b :typeName {TYPENAME :names (\"text\")} :is_local true :collClause {COLLATECLAUSE :collname (\"C\")}})}"},
        {"create type t as ()",
         "{COMPOSITETYPESTMT :typevar {RANGEVAR :relname t :inh true :relpersistence p}}"},
        {"create type t as enum ('a', 'b')",
         "{CREATEENUMSTMT :typeName (\"t\") :vals (\"a\" \"b\")}"},
        {"create type t as enum ()",
         "{CREATEENUMSTMT :typeName (\"t\")}"},
        {"create type t as range (subtype = float8, subtype_diff = float8mi)",
         "{CREATERANGESTMT :typeName (\"t\") :params ({DEFELEM :defname subtype :arg {TYPENAME :names (\"float8\")}} {DEFELEM :defname subtype_diff :arg {TYPENAME :names (\"float8mi\")}})}"},
        {"create text search parser p (start = s, gettoken = g, end = e, lextypes = l)",
         "{DEFINESTMT :kind 47 :defnames (\"p\") :definition ({DEFELEM :defname start :arg {TYPENAME :names (\"s\")}} {DEFELEM :defname gettoken :arg {TYPENAME :names (\"g\")}} {DEFELEM :defname end :arg {TYPENAME :names (\"e\")}} {DEFELEM :defname lextypes :arg {TYPENAME :names (\"l\")}})}"},
        {"create text search dictionary d (template = simple, stopwords = english)",
         "{DEFINESTMT :kind 46 :defnames (\"d\") :definition ({DEFELEM :defname template :arg {TYPENAME :names (\"simple\")}} {DEFELEM :defname stopwords :arg {TYPENAME :names (\"english\")}})}"},
        {"create text search template t (lexize = l)",
         "{DEFINESTMT :kind 48 :defnames (\"t\") :definition ({DEFELEM :defname lexize :arg {TYPENAME :names (\"l\")}})}"},
        {"create text search configuration c (parser = default)",
         "{DEFINESTMT :kind 45 :defnames (\"c\") :definition ({DEFELEM :defname parser :arg \"default\"})}"},
        {"create collation if not exists c (locale = 'fr_FR', provider = icu, deterministic = false)",
         "{DEFINESTMT :kind 7 :defnames (\"c\") :definition ({DEFELEM :defname locale :arg \"fr_FR\"} {DEFELEM :defname provider :arg {TYPENAME :names (\"icu\")}} {DEFELEM :defname deterministic :arg \"false\"}) :if_not_exists true}"},
        {"create collation c from \"C\"",
         "{DEFINESTMT :kind 7 :defnames (\"c\") :definition ({DEFELEM :defname from :arg (\"C\")})}"},
        {"alter type t add value if not exists 'c' before 'b'",
         "{ALTERENUMSTMT :typeName (\"t\") :newVal c :newValNeighbor b :skipIfNewValExists true}"},
        {"alter type t add value 'd' after 'c'",
         "{ALTERENUMSTMT :typeName (\"t\") :newVal d :newValNeighbor c :newValIsAfter true}"},
        {"alter type t add value 'e'",
         "{ALTERENUMSTMT :typeName (\"t\") :newVal e}"},
        {"alter type t rename value 'a' to 'z'",
         "{ALTERENUMSTMT :typeName (\"t\") :oldVal a :newVal z}"},
        {"alter type t set (send = none, receive = r)",
         "{ALTERTYPESTMT :typeName (\"t\") :options ({DEFELEM :defname send} {DEFELEM :defname receive :arg {TYPENAME :names (\"r\")}})}"},
        {"alter operator +(int, int) set (restrict = none, join = j)",
         "{ALTEROPERATORSTMT :opername {OBJECTWITHARGS :objname (\"+\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} :options ({DEFELEM :defname restrict} {DEFELEM :defname join :arg {TYPENAME :names (\"j\")}})}"},
        {"create domain d as int default 1 not null check (value > 0) collate \"C\"",
         "{CREATEDOMAINSTMT :domainname (\"d\") :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :collClause {COLLATECLAUSE :collname (\"C\")} :constraints ({CONSTRAINT :contype 2 :is_enforced true :raw_expr {A_CONST :val 1}} {CONSTRAINT :contype 1 :is_enforced true :initially_valid true} {CONSTRAINT :contype 5 :is_enforced true :initially_valid true :raw_expr {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"value\")} :rexpr {A_CONST :val 0}}})}"},
        {"create domain d int constraint c check (value <> 0)",
         "{CREATEDOMAINSTMT :domainname (\"d\") :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :constraints ({CONSTRAINT :contype 5 :conname c :is_enforced true :initially_valid true :raw_expr {A_EXPR :name (\"\\<>\") :lexpr {COLUMNREF :fields (\"value\")} :rexpr {A_CONST :val 0}}})}"},
        {"alter domain d set default 0",
         "{ALTERDOMAINSTMT :subtype T :typeName (\"d\") :def {A_CONST :val 0}}"},
        {"alter domain d drop default",
         "{ALTERDOMAINSTMT :subtype T :typeName (\"d\")}"},
        {"alter domain d drop not null",
         "{ALTERDOMAINSTMT :subtype N :typeName (\"d\")}"},
        {"alter domain d set not null",
         "{ALTERDOMAINSTMT :subtype O :typeName (\"d\")}"},
        {"alter domain d add constraint c check (value > 0) not valid",
         "{ALTERDOMAINSTMT :subtype C :typeName (\"d\") :def {CONSTRAINT :contype 5 :conname c :is_enforced true :skip_validation true :raw_expr {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"value\")} :rexpr {A_CONST :val 0}}}}"},
        {"alter domain d add not null",
         "{ALTERDOMAINSTMT :subtype C :typeName (\"d\") :def {CONSTRAINT :contype 1 :is_enforced true :initially_valid true :keys (\"value\")}}"},
        {"alter domain d drop constraint if exists c cascade",
         "{ALTERDOMAINSTMT :subtype X :typeName (\"d\") :name c :behavior 1 :missing_ok true}"},
        {"alter domain d validate constraint c",
         "{ALTERDOMAINSTMT :subtype V :typeName (\"d\") :name c}"},
        {"create operator class c default for type int using btree family f as operator 1 <, operator 2 <= (int, int), operator 3 <-> for order by float_ops, function 1 cmp(int, int), function 2 (int, int) sortsupport(internal), storage int",
         "{CREATEOPCLASSSTMT :opclassname (\"c\") :opfamilyname (\"f\") :amname btree :datatype {TYPENAME :names (\"qz_catalog\" \"int4\")} :items ({CREATEOPCLASSITEM :itemtype 1 :name {OBJECTWITHARGS :objname (\"\\<\")} :number 1} {CREATEOPCLASSITEM :itemtype 1 :name {OBJECTWITHARGS :objname (\"\\<=\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} :number 2} {CREATEOPCLASSITEM :itemtype 1 :name {OBJECTWITHARGS :objname (\"\\<->\")} :number 3 :order_family (\"float_ops\")} {CREATEOPCLASSITEM :itemtype 2 :name {OBJECTWITHARGS :objname (\"cmp\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100} {FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :number 1} {CREATEOPCLASSITEM :itemtype 2 :name {OBJECTWITHARGS :objname (\"sortsupport\") :objargs ({TYPENAME :names (\"internal\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"internal\")} :mode 100})} :number 2 :class_args ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} {CREATEOPCLASSITEM :itemtype 3 :storedtype {TYPENAME :names (\"qz_catalog\" \"int4\")}}) :isDefault true}"},
        {"create operator family f using hash",
         "{CREATEOPFAMILYSTMT :opfamilyname (\"f\") :amname hash}"},
        {"alter operator family f using btree add operator 1 < (int, int) for search, function 1 (int, int) cmp(int, int)",
         "{ALTEROPFAMILYSTMT :opfamilyname (\"f\") :amname btree :items ({CREATEOPCLASSITEM :itemtype 1 :name {OBJECTWITHARGS :objname (\"\\<\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} :number 1} {CREATEOPCLASSITEM :itemtype 2 :name {OBJECTWITHARGS :objname (\"cmp\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100} {FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :number 1 :class_args ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})})}"},
        {"alter operator family f using btree drop operator 1 (int, int), function 1 (int)",
         "{ALTEROPFAMILYSTMT :opfamilyname (\"f\") :amname btree :isDrop true :items ({CREATEOPCLASSITEM :itemtype 1 :number 1 :class_args ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} {CREATEOPCLASSITEM :itemtype 2 :number 1 :class_args ({TYPENAME :names (\"qz_catalog\" \"int4\")})})}"},
        {"create cast (int as text) with function f(int) as assignment",
         "{CREATECASTSTMT :sourcetype {TYPENAME :names (\"qz_catalog\" \"int4\")} :targettype {TYPENAME :names (\"text\")} :func {OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :context 1}"},
        {"create cast (int as text) without function as implicit",
         "{CREATECASTSTMT :sourcetype {TYPENAME :names (\"qz_catalog\" \"int4\")} :targettype {TYPENAME :names (\"text\")}}"},
        {"create cast (int as text) with inout",
         "{CREATECASTSTMT :sourcetype {TYPENAME :names (\"qz_catalog\" \"int4\")} :targettype {TYPENAME :names (\"text\")} :context 3 :inout true}"},
        {"create or replace transform for int language plx (from sql with function f(internal), to sql with function g(internal))",
         "{CREATETRANSFORMSTMT :replace true :type_name {TYPENAME :names (\"qz_catalog\" \"int4\")} :lang plx :fromsql {OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"internal\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"internal\")} :mode 100})} :tosql {OBJECTWITHARGS :objname (\"g\") :objargs ({TYPENAME :names (\"internal\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"internal\")} :mode 100})}}"},
        {"create transform for int language plx (to sql with function g(internal))",
         "{CREATETRANSFORMSTMT :type_name {TYPENAME :names (\"qz_catalog\" \"int4\")} :lang plx :tosql {OBJECTWITHARGS :objname (\"g\") :objargs ({TYPENAME :names (\"internal\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"internal\")} :mode 100})}}"},
        {"create default conversion c for 'LATIN1' to 'UTF8' from f",
         "{CREATECONVERSIONSTMT :conversion_name (\"c\") :for_encoding_name LATIN1 :to_encoding_name UTF8 :func_name (\"f\") :def true}"},
        {"alter collation c refresh version",
         "{ALTERCOLLATIONSTMT :collname (\"c\")}"},
        {"create or replace trusted procedural language l handler h inline i validator v",
         "{CREATEPLANGSTMT :replace true :plname l :plhandler (\"h\") :plinline (\"i\") :plvalidator (\"v\") :pltrusted true}"},
        {"create language l",
         "{CREATEPLANGSTMT :plname l}"},
        {"create language l handler s.h no validator",
         "{CREATEPLANGSTMT :plname l :plhandler (\"s\" \"h\")}"},
        {"create access method a type table handler h",
         "{CREATEAMSTMT :amname a :handler_name (\"h\") :amtype t}"},
        {"create access method i type index handler s.h",
         "{CREATEAMSTMT :amname i :handler_name (\"s\" \"h\") :amtype i}"},
        {"alter text search dictionary d (stopwords = none, accent)",
         "{ALTERTSDICTIONARYSTMT :dictname (\"d\") :options ({DEFELEM :defname stopwords :arg \"none\"} {DEFELEM :defname accent})}"},
        {"alter text search configuration c add mapping for word, asciiword with simple, english_stem",
         "{ALTERTSCONFIGURATIONSTMT :cfgname (\"c\") :tokentype (\"word\" \"asciiword\") :dicts ((\"simple\") (\"english_stem\"))}"},
        {"alter text search configuration c alter mapping for word with simple",
         "{ALTERTSCONFIGURATIONSTMT :kind 1 :cfgname (\"c\") :tokentype (\"word\") :dicts ((\"simple\")) :override true}"},
        {"alter text search configuration c alter mapping replace a with b",
         "{ALTERTSCONFIGURATIONSTMT :kind 2 :cfgname (\"c\") :dicts ((\"a\") (\"b\")) :replace true}"},
        {"alter text search configuration c alter mapping for word replace a with b",
         "{ALTERTSCONFIGURATIONSTMT :kind 3 :cfgname (\"c\") :tokentype (\"word\") :dicts ((\"a\") (\"b\")) :replace true}"},
        {"alter text search configuration c drop mapping if exists for word",
         "{ALTERTSCONFIGURATIONSTMT :kind 4 :cfgname (\"c\") :tokentype (\"word\") :missing_ok true}"},
        {"alter text search configuration c drop mapping for word, email",
         "{ALTERTSCONFIGURATIONSTMT :kind 4 :cfgname (\"c\") :tokentype (\"word\" \"email\")}"},
        {"do language plx $$code$$",
         "{DOSTMT :args ({DEFELEM :defname language :arg \"plx\"} {DEFELEM :defname as :arg \"code\"})}"},

    };
    expect_trees(cases);
}

TEST_F(DefinitionGrammarTest, RoutineAndTypeStatementErrors)
{
    static const DefinitionErrorCase cases[] = {
        {"create function f(out a int) returns table (b int)",
         "OUT and INOUT arguments aren't allowed in TABLE functions", ERRCODE_SYNTAX_ERROR, 19},
        {"create function f(a int, inout b int) returns table (c int)",
         "OUT and INOUT arguments aren't allowed in TABLE functions", ERRCODE_SYNTAX_ERROR, 26},
        {"create aggregate a(variadic x int order by y text) (sfunc = f, stype = int)",
         "an ordered-set aggregate with a VARIADIC direct argument must have one VARIADIC aggregated argument of the same data type", ERRCODE_FEATURE_NOT_SUPPORTED, 44},
        {"create aggregate a(out x int) (sfunc = f, stype = int)",
         "aggregates cannot have output arguments", ERRCODE_FEATURE_NOT_SUPPORTED, 20},
        {"create operator === (int)",
         "missing argument", ERRCODE_SYNTAX_ERROR, 22},
        {"alter type t drop value 'a'",
         "dropping an enum value is not implemented", ERRCODE_FEATURE_NOT_SUPPORTED, 14},
        {"create assertion a check (true)",
         "CREATE ASSERTION is not yet implemented", ERRCODE_FEATURE_NOT_SUPPORTED, 1},
        {"create domain d int collate \"C\" collate \"POSIX\"",
         "multiple COLLATE clauses not allowed", ERRCODE_SYNTAX_ERROR, 33},
        {"alter domain d add constraint c check (value > 0) deferrable",
         "CHECK constraints cannot be marked DEFERRABLE", ERRCODE_FEATURE_NOT_SUPPORTED, 51},
        {"alter domain d add not null not valid",
         "NOT NULL constraints cannot be marked NOT VALID", ERRCODE_FEATURE_NOT_SUPPORTED, 29},
        {"alter domain d add constraint c check (value > 0) not enforced",
         "CHECK constraints cannot be marked NOT ENFORCED", ERRCODE_FEATURE_NOT_SUPPORTED, 51},
        {"create function f() returns int begin atomic select 1 end",
         "syntax error at end of input", ERRCODE_SYNTAX_ERROR, 58},

    };
    expect_errors(cases);

    ParseOutcome missing = parse_sql("create operator === (int)");
    EXPECT_EQ(missing.error.hint, "Use NONE to denote the missing argument of a unary operator.");
}

/* The parameter mode and name may come in either order; IN OUT is INOUT. */
TEST_F(DefinitionGrammarTest, ParameterSpellings)
{
    EXPECT_EQ(statement_tree("create function f(inout a int) returns int as 'x'"),
              statement_tree("create function f(a in out int) returns int as 'x'"));
    EXPECT_EQ(statement_tree("create function f(a int = 1) returns int as 'x'"),
              statement_tree("create function f(a int default 1) returns int as 'x'"));
}

/*
 * GRANT and REVOKE on every kind of target and for role membership, default privileges,
 * role statements, DROP of every kind, DROP OWNED, REASSIGN OWNED, and RENAME, SET SCHEMA,
 * OWNER TO and DEPENDS ON EXTENSION for the kinds that have them.
 */
TEST_F(DefinitionGrammarTest, PrivilegeRoleAndObjectCommandTrees)
{
    static const DefinitionTreeCase cases[] = {
        {"grant select, insert (a, b), update on t, s.u to public, group r, current_user with grant option granted by session_user",
         "{GRANTSTMT :is_grant true :objtype 41 :objects ({RANGEVAR :relname t :inh true :relpersistence p} {RANGEVAR :schemaname s :relname u :inh true :relpersistence p}) :privileges ({ACCESSPRIV :priv_name select} {ACCESSPRIV :priv_name insert :cols (\"a\" \"b\")} {ACCESSPRIV :priv_name update}) :grantees ({ROLESPEC :roletype 4} {ROLESPEC :rolename r} {ROLESPEC :roletype 2}) :grant_option true :grantor {ROLESPEC :roletype 3}}"},
        {"grant all privileges on table t to r",
         "{GRANTSTMT :is_grant true :objtype 41 :objects ({RANGEVAR :relname t :inh true :relpersistence p}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant all (a) on t to r",
         "{GRANTSTMT :is_grant true :objtype 41 :objects ({RANGEVAR :relname t :inh true :relpersistence p}) :privileges ({ACCESSPRIV :cols (\"a\")}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant alter system on parameter work_mem, my.setting to r",
         "{GRANTSTMT :is_grant true :objtype 27 :objects (\"work_mem\" \"my.setting\") :privileges ({ACCESSPRIV :priv_name alter\\ system}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant usage on foreign data wrapper w to r",
         "{GRANTSTMT :is_grant true :objtype 16 :objects (\"w\") :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant usage on foreign server s to r",
         "{GRANTSTMT :is_grant true :objtype 17 :objects (\"s\") :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant execute on function f(int), g to r",
         "{GRANTSTMT :is_grant true :objtype 19 :objects ({OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} {OBJECTWITHARGS :objname (\"g\") :args_unspecified true}) :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant execute on procedure p to r",
         "{GRANTSTMT :is_grant true :objtype 29 :objects ({OBJECTWITHARGS :objname (\"p\") :args_unspecified true}) :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant execute on routine r to r",
         "{GRANTSTMT :is_grant true :objtype 34 :objects ({OBJECTWITHARGS :objname (\"r\") :args_unspecified true}) :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant connect on database d to r",
         "{GRANTSTMT :is_grant true :objtype 9 :objects (\"d\") :privileges ({ACCESSPRIV :priv_name connect}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant usage on domain d to r",
         "{GRANTSTMT :is_grant true :objtype 12 :objects ((\"d\")) :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant usage on language l to r",
         "{GRANTSTMT :is_grant true :objtype 21 :objects (\"l\") :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant select on large object 1, 2 to r",
         "{GRANTSTMT :is_grant true :objtype 22 :objects (1 2) :privileges ({ACCESSPRIV :priv_name select}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant create on schema s to r",
         "{GRANTSTMT :is_grant true :objtype 36 :objects (\"s\") :privileges ({ACCESSPRIV :priv_name create}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant create on tablespace t to r",
         "{GRANTSTMT :is_grant true :objtype 42 :objects (\"t\") :privileges ({ACCESSPRIV :priv_name create}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant usage on type t to r",
         "{GRANTSTMT :is_grant true :objtype 49 :objects ((\"t\")) :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant usage on sequence q to r",
         "{GRANTSTMT :is_grant true :objtype 37 :objects ({RANGEVAR :relname q :inh true :relpersistence p}) :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant select on all tables in schema s1, s2 to r",
         "{GRANTSTMT :is_grant true :targtype 1 :objtype 41 :objects (\"s1\" \"s2\") :privileges ({ACCESSPRIV :priv_name select}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant execute on all functions in schema s to r",
         "{GRANTSTMT :is_grant true :targtype 1 :objtype 19 :objects (\"s\") :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant usage on all sequences in schema s to r",
         "{GRANTSTMT :is_grant true :targtype 1 :objtype 37 :objects (\"s\") :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant execute on all procedures in schema s to r",
         "{GRANTSTMT :is_grant true :targtype 1 :objtype 29 :objects (\"s\") :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r})}"},
        {"grant execute on all routines in schema s to r",
         "{GRANTSTMT :is_grant true :targtype 1 :objtype 34 :objects (\"s\") :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r})}"},
        {"revoke grant option for select on t from r cascade",
         "{GRANTSTMT :objtype 41 :objects ({RANGEVAR :relname t :inh true :relpersistence p}) :privileges ({ACCESSPRIV :priv_name select}) :grantees ({ROLESPEC :rolename r}) :grant_option true :behavior 1}"},
        {"revoke all on t from r granted by current_role restrict",
         "{GRANTSTMT :objtype 41 :objects ({RANGEVAR :relname t :inh true :relpersistence p}) :grantees ({ROLESPEC :rolename r}) :grantor {ROLESPEC :roletype 1}}"},
        {"grant r1, r2 to r3 with admin option, inherit true, set false granted by r4",
         "{GRANTROLESTMT :granted_roles ({ACCESSPRIV :priv_name r1} {ACCESSPRIV :priv_name r2}) :grantee_roles ({ROLESPEC :rolename r3}) :is_grant true :opt ({DEFELEM :defname admin :arg true} {DEFELEM :defname inherit :arg true} {DEFELEM :defname set}) :grantor {ROLESPEC :rolename r4}}"},
        {"grant r1 to r2",
         "{GRANTROLESTMT :granted_roles ({ACCESSPRIV :priv_name r1}) :grantee_roles ({ROLESPEC :rolename r2}) :is_grant true}"},
        {"revoke admin option for r1 from r2",
         "{GRANTROLESTMT :granted_roles ({ACCESSPRIV :priv_name r1}) :grantee_roles ({ROLESPEC :rolename r2}) :opt ({DEFELEM :defname admin})}"},
        {"revoke r1 from r2 cascade",
         "{GRANTROLESTMT :granted_roles ({ACCESSPRIV :priv_name r1}) :grantee_roles ({ROLESPEC :rolename r2}) :behavior 1}"},
        {"alter default privileges in schema s grant select on tables to r",
         "{ALTERDEFAULTPRIVILEGESSTMT :options ({DEFELEM :defname schemas :arg (\"s\")}) :action {GRANTSTMT :is_grant true :targtype 2 :objtype 41 :privileges ({ACCESSPRIV :priv_name select}) :grantees ({ROLESPEC :rolename r})}}"},
        {"alter default privileges for role a, b in schema s revoke grant option for execute on functions from r cascade",
         "{ALTERDEFAULTPRIVILEGESSTMT :options ({DEFELEM :defname roles :arg ({ROLESPEC :rolename a} {ROLESPEC :rolename b})} {DEFELEM :defname schemas :arg (\"s\")}) :action {GRANTSTMT :targtype 2 :objtype 19 :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r}) :grant_option true :behavior 1}}"},
        {"alter default privileges for user a grant usage on types to r with grant option",
         "{ALTERDEFAULTPRIVILEGESSTMT :options ({DEFELEM :defname roles :arg ({ROLESPEC :rolename a})}) :action {GRANTSTMT :is_grant true :targtype 2 :objtype 49 :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r}) :grant_option true}}"},
        {"alter default privileges revoke all on large objects from r",
         "{ALTERDEFAULTPRIVILEGESSTMT :action {GRANTSTMT :targtype 2 :objtype 22 :grantees ({ROLESPEC :rolename r})}}"},
        {"alter default privileges grant usage on schemas to r",
         "{ALTERDEFAULTPRIVILEGESSTMT :action {GRANTSTMT :is_grant true :targtype 2 :objtype 36 :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}}"},
        {"alter default privileges grant execute on routines to r",
         "{ALTERDEFAULTPRIVILEGESSTMT :action {GRANTSTMT :is_grant true :targtype 2 :objtype 19 :privileges ({ACCESSPRIV :priv_name execute}) :grantees ({ROLESPEC :rolename r})}}"},
        {"alter default privileges grant usage on sequences to r",
         "{ALTERDEFAULTPRIVILEGESSTMT :action {GRANTSTMT :is_grant true :targtype 2 :objtype 37 :privileges ({ACCESSPRIV :priv_name usage}) :grantees ({ROLESPEC :rolename r})}}"},
        {"create role r with superuser nologin connection limit 5",
         "{CREATEROLESTMT :role r :options ({DEFELEM :defname superuser :arg true} {DEFELEM :defname canlogin} {DEFELEM :defname connectionlimit :arg 5})}"},
        {"create role r password 'p' valid until '2030-01-01' inherit noinherit createdb nocreatedb createrole nocreaterole replication noreplication bypassrls nobypassrls login nosuperuser",
         "{CREATEROLESTMT :role r :options ({DEFELEM :defname password :arg \"p\"} {DEFELEM :defname validUntil :arg \"\\2030-01-01\"} {DEFELEM :defname inherit :arg true} {DEFELEM :defname inherit} {DEFELEM :defname createdb :arg true} {DEFELEM :defname createdb} {DEFELEM :defname createrole :arg true} {DEFELEM :defname createrole} {DEFELEM :defname isreplication :arg true} {DEFELEM :defname isreplication} {DEFELEM :defname bypassrls :arg true} {DEFELEM :defname bypassrls} {DEFELEM :defname canlogin :arg true} {DEFELEM :defname superuser})}"},
        {"create user u password null sysid 5 admin a in role b in group c role d",
         "{CREATEROLESTMT :stmt_type 1 :role u :options ({DEFELEM :defname password} {DEFELEM :defname sysid :arg 5} {DEFELEM :defname adminmembers :arg ({ROLESPEC :rolename a})} {DEFELEM :defname addroleto :arg ({ROLESPEC :rolename b})} {DEFELEM :defname addroleto :arg ({ROLESPEC :rolename c})} {DEFELEM :defname rolemembers :arg ({ROLESPEC :rolename d})})}"},
        {"create group g encrypted password 'x'",
         "{CREATEROLESTMT :stmt_type 2 :role g :options ({DEFELEM :defname password :arg \"x\"})}"},
        {"alter role r with nologin password 'y'",
         "{ALTERROLESTMT :role {ROLESPEC :rolename r} :options ({DEFELEM :defname canlogin} {DEFELEM :defname password :arg \"y\"}) :action 1}"},
        {"alter user current_user user a, b",
         "{ALTERROLESTMT :role {ROLESPEC :roletype 2} :options ({DEFELEM :defname rolemembers :arg ({ROLESPEC :rolename a} {ROLESPEC :rolename b})}) :action 1}"},
        {"alter group g add user a, b",
         "{ALTERROLESTMT :role {ROLESPEC :rolename g} :options ({DEFELEM :defname rolemembers :arg ({ROLESPEC :rolename a} {ROLESPEC :rolename b})}) :action 1}"},
        {"alter group g drop user a",
         "{ALTERROLESTMT :role {ROLESPEC :rolename g} :options ({DEFELEM :defname rolemembers :arg ({ROLESPEC :rolename a})}) :action -1}"},
        {"alter role r in database d set work_mem = 1",
         "{ALTERROLESETSTMT :role {ROLESPEC :rolename r} :database d :setstmt {VARIABLESETSTMT :name work_mem :args ({A_CONST :val 1})}}"},
        {"alter role all reset all",
         "{ALTERROLESETSTMT :setstmt {VARIABLESETSTMT :kind 5}}"},
        {"alter user current_user set work_mem = 1",
         "{ALTERROLESETSTMT :role {ROLESPEC :roletype 2} :setstmt {VARIABLESETSTMT :name work_mem :args ({A_CONST :val 1})}}"},
        {"alter user all in database d set x to default",
         "{ALTERROLESETSTMT :database d :setstmt {VARIABLESETSTMT :kind 1 :name x}}"},
        {"drop role if exists a, b",
         "{DROPROLESTMT :roles ({ROLESPEC :rolename a} {ROLESPEC :rolename b}) :missing_ok true}"},
        {"drop user u",
         "{DROPROLESTMT :roles ({ROLESPEC :rolename u})}"},
        {"drop group g",
         "{DROPROLESTMT :roles ({ROLESPEC :rolename g})}"},
        {"drop table if exists t, s.u cascade",
         "{DROPSTMT :objects ((\"t\") (\"s\" \"u\")) :removeType 41 :behavior 1 :missing_ok true}"},
        {"drop sequence s",
         "{DROPSTMT :objects ((\"s\")) :removeType 37}"},
        {"drop view v",
         "{DROPSTMT :objects ((\"v\")) :removeType 51}"},
        {"drop materialized view m",
         "{DROPSTMT :objects ((\"m\")) :removeType 23}"},
        {"drop index i",
         "{DROPSTMT :objects ((\"i\")) :removeType 20}"},
        {"drop foreign table f",
         "{DROPSTMT :objects ((\"f\")) :removeType 18}"},
        {"drop collation c",
         "{DROPSTMT :objects ((\"c\")) :removeType 7}"},
        {"drop conversion c",
         "{DROPSTMT :objects ((\"c\")) :removeType 8}"},
        {"drop statistics s",
         "{DROPSTMT :objects ((\"s\")) :removeType 39}"},
        {"drop text search parser p",
         "{DROPSTMT :objects ((\"p\")) :removeType 47}"},
        {"drop text search dictionary d",
         "{DROPSTMT :objects ((\"d\")) :removeType 46}"},
        {"drop text search template t",
         "{DROPSTMT :objects ((\"t\")) :removeType 48}"},
        {"drop text search configuration c",
         "{DROPSTMT :objects ((\"c\")) :removeType 45}"},
        {"drop access method a",
         "{DROPSTMT :objects (\"a\")}"},
        {"drop event trigger e",
         "{DROPSTMT :objects (\"e\") :removeType 14}"},
        {"drop extension if exists e, f cascade",
         "{DROPSTMT :objects (\"e\" \"f\") :removeType 15 :behavior 1 :missing_ok true}"},
        {"drop foreign data wrapper w",
         "{DROPSTMT :objects (\"w\") :removeType 16}"},
        {"drop procedural language l",
         "{DROPSTMT :objects (\"l\") :removeType 21}"},
        {"drop language l",
         "{DROPSTMT :objects (\"l\") :removeType 21}"},
        {"drop publication p",
         "{DROPSTMT :objects (\"p\") :removeType 30}"},
        {"drop schema s",
         "{DROPSTMT :objects (\"s\") :removeType 36}"},
        {"drop server s",
         "{DROPSTMT :objects (\"s\") :removeType 17}"},
        {"drop policy if exists p on t",
         "{DROPSTMT :objects ((\"t\" \"p\")) :removeType 28 :missing_ok true}"},
        {"drop rule r on t",
         "{DROPSTMT :objects ((\"t\" \"r\")) :removeType 35}"},
        {"drop trigger tr on s.t cascade",
         "{DROPSTMT :objects ((\"s\" \"t\" \"tr\")) :removeType 44 :behavior 1}"},
        {"drop type t, int",
         "{DROPSTMT :objects ({TYPENAME :names (\"t\")} {TYPENAME :names (\"qz_catalog\" \"int4\")}) :removeType 49}"},
        {"drop domain if exists d",
         "{DROPSTMT :objects ({TYPENAME :names (\"d\")}) :removeType 12 :missing_ok true}"},
        {"drop index concurrently if exists i",
         "{DROPSTMT :objects ((\"i\")) :removeType 20 :missing_ok true :concurrent true}"},
        {"drop index concurrently i",
         "{DROPSTMT :objects ((\"i\")) :removeType 20 :concurrent true}"},
        {"drop function f(int), g",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} {OBJECTWITHARGS :objname (\"g\") :args_unspecified true}) :removeType 19}"},
        {"drop function if exists f",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"f\") :args_unspecified true}) :removeType 19 :missing_ok true}"},
        {"drop procedure p(int)",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"p\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})}) :removeType 29}"},
        {"drop routine if exists r",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"r\") :args_unspecified true}) :removeType 34 :missing_ok true}"},
        {"drop aggregate a(*), b(int)",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"a\")} {OBJECTWITHARGS :objname (\"b\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})}) :removeType 1}"},
        {"drop aggregate if exists a(int order by int)",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"a\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100} {FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})}) :removeType 1 :missing_ok true}"},
        {"drop operator +(int, int), -(none, int)",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"+\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} {OBJECTWITHARGS :objname (\"-\") :objargs (<> {TYPENAME :names (\"qz_catalog\" \"int4\")})}) :removeType 25}"},
        {"drop operator if exists +(int, int)",
         "{DROPSTMT :objects ({OBJECTWITHARGS :objname (\"+\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})}) :removeType 25 :missing_ok true}"},
        {"drop cast if exists (int as text) cascade",
         "{DROPSTMT :objects (({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"text\")})) :removeType 5 :behavior 1 :missing_ok true}"},
        {"drop cast (int as text)",
         "{DROPSTMT :objects (({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"text\")})) :removeType 5}"},
        {"drop transform if exists for int language l",
         "{DROPSTMT :objects (({TYPENAME :names (\"qz_catalog\" \"int4\")} \"l\")) :removeType 43 :missing_ok true}"},
        {"drop operator class c using btree",
         "{DROPSTMT :objects ((\"btree\" \"c\")) :removeType 24}"},
        {"drop operator class if exists c using btree",
         "{DROPSTMT :objects ((\"btree\" \"c\")) :removeType 24 :missing_ok true}"},
        {"drop operator family f using hash cascade",
         "{DROPSTMT :objects ((\"hash\" \"f\")) :removeType 26 :behavior 1}"},
        {"drop operator family if exists f using hash",
         "{DROPSTMT :objects ((\"hash\" \"f\")) :removeType 26 :missing_ok true}"},
        {"drop owned by a, current_user cascade",
         "{DROPOWNEDSTMT :roles ({ROLESPEC :rolename a} {ROLESPEC :roletype 2}) :behavior 1}"},
        {"reassign owned by a to b",
         "{REASSIGNOWNEDSTMT :roles ({ROLESPEC :rolename a}) :newrole {ROLESPEC :rolename b}}"},
        {"alter aggregate a(int) rename to b",
         "{RENAMESTMT :renameType 1 :object {OBJECTWITHARGS :objname (\"a\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :newname b}"},
        {"alter collation c rename to d",
         "{RENAMESTMT :renameType 7 :object (\"c\") :newname d}"},
        {"alter conversion c rename to d",
         "{RENAMESTMT :renameType 8 :object (\"c\") :newname d}"},
        {"alter database d rename to e",
         "{RENAMESTMT :renameType 9 :subname d :newname e}"},
        {"alter domain d rename to e",
         "{RENAMESTMT :renameType 12 :object (\"d\") :newname e}"},
        {"alter domain d rename constraint c to e",
         "{RENAMESTMT :renameType 13 :object (\"d\") :subname c :newname e}"},
        {"alter foreign data wrapper w rename to x",
         "{RENAMESTMT :renameType 16 :object \"w\" :newname x}"},
        {"alter function f(int) rename to g",
         "{RENAMESTMT :renameType 19 :object {OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :newname g}"},
        {"alter group g rename to h",
         "{RENAMESTMT :renameType 33 :subname g :newname h}"},
        {"alter language l rename to m",
         "{RENAMESTMT :renameType 21 :object \"l\" :newname m}"},
        {"alter operator class c using btree rename to d",
         "{RENAMESTMT :renameType 24 :object (\"btree\" \"c\") :newname d}"},
        {"alter operator family f using btree rename to g",
         "{RENAMESTMT :renameType 26 :object (\"btree\" \"f\") :newname g}"},
        {"alter policy p on t rename to q",
         "{RENAMESTMT :renameType 28 :relation {RANGEVAR :relname t :inh true :relpersistence p} :subname p :newname q}"},
        {"alter policy if exists p on t rename to q",
         "{RENAMESTMT :renameType 28 :relation {RANGEVAR :relname t :inh true :relpersistence p} :subname p :newname q :missing_ok true}"},
        {"alter procedure p rename to q",
         "{RENAMESTMT :renameType 29 :object {OBJECTWITHARGS :objname (\"p\") :args_unspecified true} :newname q}"},
        {"alter publication p rename to q",
         "{RENAMESTMT :renameType 30 :object \"p\" :newname q}"},
        {"alter routine r rename to s",
         "{RENAMESTMT :renameType 34 :object {OBJECTWITHARGS :objname (\"r\") :args_unspecified true} :newname s}"},
        {"alter schema s rename to t",
         "{RENAMESTMT :renameType 36 :subname s :newname t}"},
        {"alter server s rename to t",
         "{RENAMESTMT :renameType 17 :object \"s\" :newname t}"},
        {"alter subscription s rename to t",
         "{RENAMESTMT :renameType 38 :object \"s\" :newname t}"},
        {"alter table t rename to u",
         "{RENAMESTMT :renameType 41 :relation {RANGEVAR :relname t :inh true :relpersistence p} :newname u}"},
        {"alter table if exists t rename to u",
         "{RENAMESTMT :renameType 41 :relation {RANGEVAR :relname t :inh true :relpersistence p} :newname u :missing_ok true}"},
        {"alter sequence s rename to t",
         "{RENAMESTMT :renameType 37 :relation {RANGEVAR :relname s :inh true :relpersistence p} :newname t}"},
        {"alter view v rename to w",
         "{RENAMESTMT :renameType 51 :relation {RANGEVAR :relname v :inh true :relpersistence p} :newname w}"},
        {"alter materialized view m rename to n",
         "{RENAMESTMT :renameType 23 :relation {RANGEVAR :relname m :inh true :relpersistence p} :newname n}"},
        {"alter index i rename to j",
         "{RENAMESTMT :renameType 20 :relation {RANGEVAR :relname i :inh true :relpersistence p} :newname j}"},
        {"alter foreign table f rename to g",
         "{RENAMESTMT :renameType 18 :relation {RANGEVAR :relname f :inh true :relpersistence p} :newname g}"},
        {"alter table t rename column a to b",
         "{RENAMESTMT :renameType 6 :relationType 41 :relation {RANGEVAR :relname t :inh true :relpersistence p} :subname a :newname b}"},
        {"alter table if exists only t rename a to b",
         "{RENAMESTMT :renameType 6 :relationType 41 :relation {RANGEVAR :relname t :relpersistence p} :subname a :newname b :missing_ok true}"},
        {"alter view v rename column a to b",
         "{RENAMESTMT :renameType 6 :relationType 51 :relation {RANGEVAR :relname v :inh true :relpersistence p} :subname a :newname b}"},
        {"alter materialized view m rename a to b",
         "{RENAMESTMT :renameType 6 :relationType 23 :relation {RANGEVAR :relname m :inh true :relpersistence p} :subname a :newname b}"},
        {"alter foreign table f rename a to b",
         "{RENAMESTMT :renameType 6 :relationType 18 :relation {RANGEVAR :relname f :inh true :relpersistence p} :subname a :newname b}"},
        {"alter table t rename constraint c to d",
         "{RENAMESTMT :renameType 40 :relationType 41 :relation {RANGEVAR :relname t :inh true :relpersistence p} :subname c :newname d}"},
        {"alter rule r on t rename to s",
         "{RENAMESTMT :renameType 35 :relation {RANGEVAR :relname t :inh true :relpersistence p} :subname r :newname s}"},
        {"alter trigger tr on t rename to ts",
         "{RENAMESTMT :renameType 44 :relation {RANGEVAR :relname t :inh true :relpersistence p} :subname tr :newname ts}"},
        {"alter event trigger e rename to f",
         "{RENAMESTMT :renameType 14 :object \"e\" :newname f}"},
        {"alter role r rename to s",
         "{RENAMESTMT :renameType 33 :subname r :newname s}"},
        {"alter user r rename to s",
         "{RENAMESTMT :renameType 33 :subname r :newname s}"},
        {"alter tablespace t rename to u",
         "{RENAMESTMT :renameType 42 :subname t :newname u}"},
        {"alter statistics s rename to t",
         "{RENAMESTMT :renameType 39 :object (\"s\") :newname t}"},
        {"alter text search parser p rename to q",
         "{RENAMESTMT :renameType 47 :object (\"p\") :newname q}"},
        {"alter text search dictionary d rename to e",
         "{RENAMESTMT :renameType 46 :object (\"d\") :newname e}"},
        {"alter text search template t rename to u",
         "{RENAMESTMT :renameType 48 :object (\"t\") :newname u}"},
        {"alter text search configuration c rename to d",
         "{RENAMESTMT :renameType 45 :object (\"c\") :newname d}"},
        {"alter type t rename to u",
         "{RENAMESTMT :renameType 49 :object (\"t\") :newname u}"},
        {"alter type t rename attribute a to b cascade",
         "{RENAMESTMT :renameType 4 :relationType 49 :relation {RANGEVAR :relname t :inh true :relpersistence p} :subname a :newname b :behavior 1}"},
        {"alter function f(int) depends on extension e",
         "{ALTEROBJECTDEPENDSSTMT :objectType 19 :object {OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :extname \"e\"}"},
        {"alter procedure p no depends on extension e",
         "{ALTEROBJECTDEPENDSSTMT :objectType 29 :object {OBJECTWITHARGS :objname (\"p\") :args_unspecified true} :extname \"e\" :remove true}"},
        {"alter routine r depends on extension e",
         "{ALTEROBJECTDEPENDSSTMT :objectType 34 :object {OBJECTWITHARGS :objname (\"r\") :args_unspecified true} :extname \"e\"}"},
        {"alter trigger tr on t depends on extension e",
         "{ALTEROBJECTDEPENDSSTMT :objectType 44 :relation {RANGEVAR :relname t :inh true :relpersistence p} :object (\"tr\") :extname \"e\"}"},
        {"alter materialized view m no depends on extension e",
         "{ALTEROBJECTDEPENDSSTMT :objectType 23 :relation {RANGEVAR :relname m :inh true :relpersistence p} :extname \"e\" :remove true}"},
        {"alter index i depends on extension e",
         "{ALTEROBJECTDEPENDSSTMT :objectType 20 :relation {RANGEVAR :relname i :inh true :relpersistence p} :extname \"e\"}"},
        {"alter aggregate a(int) set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 1 :object {OBJECTWITHARGS :objname (\"a\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 100})} :newschema s}"},
        {"alter collation c set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 7 :object (\"c\") :newschema s}"},
        {"alter conversion c set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 8 :object (\"c\") :newschema s}"},
        {"alter domain d set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 12 :object (\"d\") :newschema s}"},
        {"alter extension e set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 15 :object \"e\" :newschema s}"},
        {"alter function f set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 19 :object {OBJECTWITHARGS :objname (\"f\") :args_unspecified true} :newschema s}"},
        {"alter operator +(int, int) set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 25 :object {OBJECTWITHARGS :objname (\"+\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} :newschema s}"},
        {"alter operator class c using btree set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 24 :object (\"btree\" \"c\") :newschema s}"},
        {"alter operator family f using btree set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 26 :object (\"btree\" \"f\") :newschema s}"},
        {"alter procedure p set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 29 :object {OBJECTWITHARGS :objname (\"p\") :args_unspecified true} :newschema s}"},
        {"alter routine r set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 34 :object {OBJECTWITHARGS :objname (\"r\") :args_unspecified true} :newschema s}"},
        {"alter table if exists t set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 41 :relation {RANGEVAR :relname t :inh true :relpersistence p} :newschema s :missing_ok true}"},
        {"alter statistics x set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 39 :object (\"x\") :newschema s}"},
        {"alter text search parser p set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 47 :object (\"p\") :newschema s}"},
        {"alter text search dictionary d set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 46 :object (\"d\") :newschema s}"},
        {"alter text search template t set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 48 :object (\"t\") :newschema s}"},
        {"alter text search configuration c set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 45 :object (\"c\") :newschema s}"},
        {"alter sequence if exists q set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 37 :relation {RANGEVAR :relname q :inh true :relpersistence p} :newschema s :missing_ok true}"},
        {"alter view v set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 51 :relation {RANGEVAR :relname v :inh true :relpersistence p} :newschema s}"},
        {"alter materialized view if exists m set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 23 :relation {RANGEVAR :relname m :inh true :relpersistence p} :newschema s :missing_ok true}"},
        {"alter foreign table if exists f set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 18 :relation {RANGEVAR :relname f :inh true :relpersistence p} :newschema s :missing_ok true}"},
        {"alter type t set schema s",
         "{ALTEROBJECTSCHEMASTMT :objectType 49 :object (\"t\") :newschema s}"},
        {"alter aggregate a(*) owner to r",
         "{ALTEROWNERSTMT :objectType 1 :object {OBJECTWITHARGS :objname (\"a\")} :newowner {ROLESPEC :rolename r}}"},
        {"alter collation c owner to r",
         "{ALTEROWNERSTMT :objectType 7 :object (\"c\") :newowner {ROLESPEC :rolename r}}"},
        {"alter conversion c owner to r",
         "{ALTEROWNERSTMT :objectType 8 :object (\"c\") :newowner {ROLESPEC :rolename r}}"},
        {"alter database d owner to r",
         "{ALTEROWNERSTMT :objectType 9 :object \"d\" :newowner {ROLESPEC :rolename r}}"},
        {"alter domain d owner to r",
         "{ALTEROWNERSTMT :objectType 12 :object (\"d\") :newowner {ROLESPEC :rolename r}}"},
        {"alter function f owner to r",
         "{ALTEROWNERSTMT :objectType 19 :object {OBJECTWITHARGS :objname (\"f\") :args_unspecified true} :newowner {ROLESPEC :rolename r}}"},
        {"alter procedural language l owner to r",
         "{ALTEROWNERSTMT :objectType 21 :object \"l\" :newowner {ROLESPEC :rolename r}}"},
        {"alter large object 5 owner to r",
         "{ALTEROWNERSTMT :objectType 22 :object 5 :newowner {ROLESPEC :rolename r}}"},
        {"alter operator +(int, int) owner to r",
         "{ALTEROWNERSTMT :objectType 25 :object {OBJECTWITHARGS :objname (\"+\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"qz_catalog\" \"int4\")})} :newowner {ROLESPEC :rolename r}}"},
        {"alter operator class c using btree owner to r",
         "{ALTEROWNERSTMT :objectType 24 :object (\"btree\" \"c\") :newowner {ROLESPEC :rolename r}}"},
        {"alter operator family f using btree owner to r",
         "{ALTEROWNERSTMT :objectType 26 :object (\"btree\" \"f\") :newowner {ROLESPEC :rolename r}}"},
        {"alter procedure p owner to r",
         "{ALTEROWNERSTMT :objectType 29 :object {OBJECTWITHARGS :objname (\"p\") :args_unspecified true} :newowner {ROLESPEC :rolename r}}"},
        {"alter routine r owner to current_user",
         "{ALTEROWNERSTMT :objectType 34 :object {OBJECTWITHARGS :objname (\"r\") :args_unspecified true} :newowner {ROLESPEC :roletype 2}}"},
        {"alter schema s owner to r",
         "{ALTEROWNERSTMT :objectType 36 :object \"s\" :newowner {ROLESPEC :rolename r}}"},
        {"alter type t owner to r",
         "{ALTEROWNERSTMT :objectType 49 :object (\"t\") :newowner {ROLESPEC :rolename r}}"},
        {"alter tablespace t owner to r",
         "{ALTEROWNERSTMT :objectType 42 :object \"t\" :newowner {ROLESPEC :rolename r}}"},
        {"alter statistics s owner to r",
         "{ALTEROWNERSTMT :objectType 39 :object (\"s\") :newowner {ROLESPEC :rolename r}}"},
        {"alter text search dictionary d owner to r",
         "{ALTEROWNERSTMT :objectType 46 :object (\"d\") :newowner {ROLESPEC :rolename r}}"},
        {"alter text search configuration c owner to r",
         "{ALTEROWNERSTMT :objectType 45 :object (\"c\") :newowner {ROLESPEC :rolename r}}"},
        {"alter foreign data wrapper w owner to r",
         "{ALTEROWNERSTMT :objectType 16 :object \"w\" :newowner {ROLESPEC :rolename r}}"},
        {"alter server s owner to r",
         "{ALTEROWNERSTMT :objectType 17 :object \"s\" :newowner {ROLESPEC :rolename r}}"},
        {"alter event trigger e owner to r",
         "{ALTEROWNERSTMT :objectType 14 :object \"e\" :newowner {ROLESPEC :rolename r}}"},
        {"alter publication p owner to r",
         "{ALTEROWNERSTMT :objectType 30 :object \"p\" :newowner {ROLESPEC :rolename r}}"},
        {"alter subscription s owner to r",
         "{ALTEROWNERSTMT :objectType 38 :object \"s\" :newowner {ROLESPEC :rolename r}}"},
        {"create schema s grant select on t to r",
         "{CREATESCHEMASTMT :schemaname s :schemaElts ({GRANTSTMT :is_grant true :objtype 41 :objects ({RANGEVAR :relname t :inh true :relpersistence p}) :privileges ({ACCESSPRIV :priv_name select}) :grantees ({ROLESPEC :rolename r})})}"},

    };
    expect_trees(cases);
}

TEST_F(DefinitionGrammarTest, PrivilegeRoleAndObjectCommandErrors)
{
    static const DefinitionErrorCase cases[] = {
        {"grant select on t to none",
         "role name \"none\" is reserved", ERRCODE_RESERVED_NAME, 22},
        {"create role public",
         "role name \"public\" is reserved", ERRCODE_RESERVED_NAME, 13},
        {"create role none",
         "role name \"none\" is reserved", ERRCODE_RESERVED_NAME, 13},
        {"create role current_user",
         "CURRENT_USER cannot be used as a role name here", ERRCODE_RESERVED_NAME, 13},
        {"create role session_user",
         "SESSION_USER cannot be used as a role name here", ERRCODE_RESERVED_NAME, 13},
        {"create role current_role",
         "CURRENT_ROLE cannot be used as a role name here", ERRCODE_RESERVED_NAME, 13},
        {"alter role r rename to public",
         "role name \"public\" is reserved", ERRCODE_RESERVED_NAME, 24},
        {"create role r cancreate",
         "unrecognized role option \"cancreate\"", ERRCODE_SYNTAX_ERROR, 15},
        {"create role r unencrypted password 'x'",
         "UNENCRYPTED PASSWORD is no longer supported", ERRCODE_FEATURE_NOT_SUPPORTED, 15},
        {"create role r user a",
         "syntax error at or near \"user\"", ERRCODE_SYNTAX_ERROR, 15},
        {"drop role none",
         "role name \"none\" is reserved", ERRCODE_RESERVED_NAME, 11},
        {"grant r1 to r2 with admin maybe",
         "syntax error at or near \"maybe\"", ERRCODE_SYNTAX_ERROR, 27},

    };
    expect_errors(cases);

    ParseOutcome unencrypted = parse_sql("create role r unencrypted password 'x'");
    EXPECT_EQ(unencrypted.error.hint, "Remove UNENCRYPTED to store the password in encrypted form instead.");
}

/* Spellings that mean the same: noise words and synonyms leave the same tree. */
TEST_F(DefinitionGrammarTest, ObjectCommandSpellings)
{
    static const struct
    {
        const char *first;
        const char *second;
    } cases[] = {
        {"grant select on t to r", "grant select on table t to group r"},
        {"grant all on t to r", "grant all privileges on t to r"},
        {"alter user r login", "alter role r with login"},
        {"drop language l", "drop procedural language l"},
        {"alter table t rename a to b", "alter table t rename column a to b"},
        {"create role r with login", "create role r login"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statement_tree(c.first), statement_tree(c.second)) << c.first;
}

} // namespace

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

    template <size_t N>
    static void expect_trees(const DefinitionTreeCase (&cases)[N])
    {
        for (const DefinitionTreeCase &c : cases)
            EXPECT_EQ(statement_tree(c.input), c.expected) << c.input;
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

} // namespace

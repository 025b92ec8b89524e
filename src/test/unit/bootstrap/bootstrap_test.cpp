/*
 * bootstrap_test.cpp
 *    Bootstrap mode run as the server program: its command line, and small command scripts
 *    on standard input that create catalogs and rows, with the outcome read from the exit
 *    status and the DEBUG4 trace of what was stored.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include <string>
#include <vector>

#include "../support/program_runner.h"
#include "../support/test_install.h"
#include "../utils/init/init_test_support.h"

namespace {

/*
 * The catalogs the scripts below need: the type catalog (with the types they use, so that
 * type names resolve through it once it is read), the relation catalog with its own row and
 * the type catalog's (so that "open" finds them by name) and the column catalog. Function
 * columns are declared oid: the catalogs' own input functions are not all available here.
 */
const char *const boot_catalogs_script = R"(# the catalogs
create qz_type 1247 bootstrap rowtype_oid 71
 (
 oid = oid , typname = name , typnamespace = oid , typowner = oid , typlen = int2 ,
 typbyval = bool , typtype = char , typcategory = char , typispreferred = bool ,
 typisdefined = bool , typdelim = char , typrelid = oid , typsubscript = oid ,
 typelem = oid , typarray = oid , typinput = oid , typoutput = oid , typreceive = oid ,
 typsend = oid , typmodin = oid , typmodout = oid , typanalyze = oid , typalign = char ,
 typstorage = char , typnotnull = bool , typbasetype = oid , typtypmod = int4 ,
 typndims = int4 , typcollation = oid , typdefaultbin = qz_node_tree FORCE NULL ,
 typdefault = text FORCE NULL , typacl = _aclitem FORCE NULL
 )
insert ( 16 bool 11 10 1 t b B t t ',' 0 0 0 1000 1242 1243 0 0 0 0 0 c p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 18 char 11 10 1 t b Z f t ',' 0 0 0 1002 1245 33 0 0 0 0 0 c p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 19 name 11 10 64 f b S f t ',' 0 0 18 1003 34 35 0 0 0 0 0 c p f 0 -1 0 950 _null_ _null_ _null_ )
insert ( 21 int2 11 10 2 t b N f t ',' 0 0 0 1005 38 39 0 0 0 0 0 s p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 23 int4 11 10 4 t b N f t ',' 0 0 0 1007 42 43 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 26 oid 11 10 4 t b N f t ',' 0 0 0 1028 1798 1799 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 700 float4 11 10 4 t b N f t ',' 0 0 0 1021 200 201 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 27 tid 11 10 6 f b U f t ',' 0 0 0 1010 48 49 0 0 0 0 0 s p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 28 xid 11 10 4 t b U f t ',' 0 0 0 1011 50 51 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 29 cid 11 10 4 t b U f t ',' 0 0 0 1012 52 53 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 25 text 11 10 -1 f b S t t ',' 0 0 0 1009 46 47 0 0 0 0 0 i x f 0 -1 0 100 _null_ _null_ _null_ )
insert ( 194 qz_node_tree 11 10 -1 f b Z f t ',' 0 0 0 0 195 196 0 0 0 0 0 i x f 0 -1 0 100 _null_ _null_ _null_ )
insert ( 1034 _aclitem 11 10 -1 f b A f t ',' 0 0 1033 0 750 751 0 0 0 0 0 i x f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 1009 _text 11 10 -1 f b A f t ',' 0 0 25 0 750 751 0 0 0 0 0 i x f 0 -1 0 100 _null_ _null_ _null_ )
close qz_type
create qz_class 1259 bootstrap rowtype_oid 83
 (
 oid = oid , relname = name , relnamespace = oid , reltype = oid , reloftype = oid ,
 relowner = oid , relam = oid , relfilenode = oid , reltablespace = oid , relpages = int4 ,
 reltuples = float4 , relallvisible = int4 , relallfrozen = int4 , reltoastrelid = oid ,
 relhasindex = bool , relisshared = bool , relpersistence = char , relkind = char ,
 relnatts = int2 , relchecks = int2 , relhasrules = bool , relhastriggers = bool ,
 relhassubclass = bool , relrowsecurity = bool , relforcerowsecurity = bool ,
 relispopulated = bool , relreplident = char , relispartition = bool , relrewrite = oid ,
 relfrozenxid = xid , relminmxid = xid , relacl = _aclitem FORCE NULL ,
 reloptions = _text FORCE NULL , relpartbound = qz_node_tree FORCE NULL
 )
insert ( 1247 qz_type 11 71 0 10 2 0 0 0 -1 0 0 0 f f p r 32 0 f f f f f t n f 0 3 1 _null_ _null_ _null_ )
insert ( 1259 qz_class 11 83 0 10 2 0 0 0 -1 0 0 0 f f p r 34 0 f f f f f t n f 0 3 1 _null_ _null_ _null_ )
insert ( 1249 qz_attribute 11 75 0 10 2 0 0 0 -1 0 0 0 f f p r 25 0 f f f f f t n f 0 3 1 _null_ _null_ _null_ )
close qz_class
create qz_attribute 1249 bootstrap rowtype_oid 75
 (
 attrelid = oid , attname = name , atttypid = oid , attlen = int2 , attnum = int2 ,
 atttypmod = int4 , attndims = int2 , attbyval = bool , attalign = char , attstorage = char ,
 attcompression = char , attnotnull = bool , atthasdef = bool , atthasmissing = bool ,
 attidentity = char , attgenerated = char , attisdropped = bool , attislocal = bool ,
 attinhcount = int2 , attcollation = oid , attstattarget = int2 FORCE NULL ,
 attacl = _aclitem FORCE NULL , attoptions = _text FORCE NULL ,
 attfdwoptions = _text FORCE NULL , attmissingval = _text FORCE NULL
 )
close qz_attribute
)";

class BootstrapScriptTest : public ServerProgramTest
{
protected:
    /* Runs bootstrap mode on a new data directory with the script on standard input. */
    ProgramResult boot(const std::string &script, const std::vector<std::string> &extra = {})
    {
        dir_ = prepare_data_dir(scratch_, "data" + std::to_string(++runs_));
        std::string input = scratch_.write("script.bki", script);
        std::vector<std::string> args = {"--boot", "-D", dir_};
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramOptions options;
        options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
        options.input_file = input;
        if (geteuid() == 0) {
            options.uid = test_account().uid;
            options.gid = test_account().gid;
        }
        return run_program(program(), args, options);
    }

    /* The same with the DEBUG4 trace of every command. */
    ProgramResult boot_traced(const std::string &script)
    {
        return boot(script, {"-d", "4"});
    }

    /* The names of the files of the first database. */
    std::vector<std::string> database_files() const
    {
        std::vector<std::string> names;
        DIR *d = opendir((dir_ + "/base/1").c_str());
        if (d == nullptr)
            return names;
        while (struct dirent *entry = readdir(d))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(d);
        return names;
    }

    ScratchDir scratch_;
    std::string dir_;
    int runs_ = 0;
};

/* The number of lines of a script, to know the line number of what follows it. */
int
boot_script_lines(const std::string &script)
{
    return (int) std::count(script.begin(), script.end(), '\n');
}

TEST_F(BootstrapScriptTest, EmptyScriptCreatesNothing)
{
    ProgramResult result = boot("\n# only a comment\n\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    /* No relation file: only the relation map the end of bootstrap always writes. */
    EXPECT_EQ(database_files(), std::vector<std::string>{"qz_filenode.map"});
}

/* Scripts that must fail, with the message each must give; none may exit with status 0. */
TEST_F(BootstrapScriptTest, BrokenScriptsFailWithTheirMessage)
{
    std::string columns41 = "create wide 9000 bootstrap (";
    for (int i = 1; i <= 41; i++)
        columns41 += (i > 1 ? " , c" : " c") + std::to_string(i) + " = int4";
    columns41 += " )\n";

    struct Case
    {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"create foo 9000 bootstrap ( a = int4 , b = int4 , c = int4 )\ninsert ( 1,, 2 )\n",
         "syntax error at line 2"},
        /* The open itself runs before the scanner meets the "#". */
        {std::string(boot_catalogs_script) + "open qz_class # x\n",
         "syntax error at line " + std::to_string(boot_script_lines(boot_catalogs_script) + 1) +
             ": unexpected character \"#\""},
        {columns41, "FATAL:  too many columns"},
        {"create foo 9000 bootstrap ( a = int4 , b = int4 , c = int4 )\ninsert ( 1 2 )\n",
         "incorrect number of columns in row (expected 3, got 2)"},
        {"create foo 9000 bootstrap ( a = int4 )\ninsert ( 1 2 )\n",
         "incorrect number of columns in row (expected 1, got 2)"},
        {"insert ( 1 )\n", "FATAL:  relation not open"},
        {"create foo 9000 bootstrap ( a = int4 )\ninsert ( _null_ )\n",
         "NULL value specified for not-null column \"a\" of relation \"foo\""},
        {"close foo\n", "close of foo before any relation was opened"},
        {"create foo 9000 bootstrap ( a = int4 )\nclose bar\n",
         "close of bar when foo was expected"},
        {"create foo 9000 bootstrap ( _null_ = int4 )\n", "syntax error at line 1"},
        {"create foo 9000 bootstrap ( a = _null_ )\n", "syntax error at line 1"},
        {std::string(boot_catalogs_script) + "create foo 9000 bootstrap ( a = nosuchtype )\n",
         "unrecognized type \"nosuchtype\""},
        /* With the type catalog still empty, an unknown type cannot be looked up forever. */
        {"create qz_type 1247 bootstrap ( oid = oid )\nclose qz_type\n"
         "create foo 9000 bootstrap ( a = nosuchtype )\n",
         "unrecognized type \"nosuchtype\""},
    };
    for (const Case &c : cases) {
        ProgramResult result = boot(c.script);
        EXPECT_NE(result.exit_status, 0) << c.script;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.script << result.err;
        /* Failing bootstrap is an ordinary exit, not a crash. */
        EXPECT_EQ(result.signal, 0) << c.script << result.err;
    }
}

TEST_F(BootstrapScriptTest, QuotedValuesAndNullTextAreStoredAsWritten)
{
    ProgramResult result = boot_traced(
        "create foo 9000 bootstrap ( a = int4 , b = name , c = name , d = name FORCE NULL )\n"
        "insert ( 1 'it''s' NULL 'a (b) c' )\n"
        "insert ( 2, '\\101\\tb' , OID , _null_ )\n");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    for (const char *expected :
         {"inserted -> it's", "inserted -> NULL", "inserted -> a (b) c", "inserted -> A\tb",
          "inserted -> OID", "inserting column 3 NULL", "bootstrap relation created"})
        EXPECT_NE(result.err.find(expected), std::string::npos) << expected;
    /* The new catalog's file exists, named by its identifier. */
    std::vector<std::string> files = database_files();
    EXPECT_NE(std::find(files.begin(), files.end(), "9000"), files.end());
}

TEST_F(BootstrapScriptTest, FixedWidthPrefixColumnsAreNotNullUntilTheFirstOther)
{
    /* c follows a variable-width column, so it is nullable; b is not null, d forced null. */
    ProgramResult result = boot("create foo 9000 bootstrap ( a = int4 , b = oid , v = text ,"
                                " c = int4 , d = oid FORCE NULL )\n"
                                "insert ( 1 2 _null_ _null_ _null_ )\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;

    result = boot("create foo 9000 bootstrap ( a = int4 , b = oid , v = text )\n"
                  "insert ( 1 _null_ _null_ )\n");
    EXPECT_NE(result.err.find("NULL value specified for not-null column \"b\""),
              std::string::npos)
        << result.err;

    result = boot("create foo 9000 bootstrap ( a = name FORCE NOT NULL )\n"
                  "insert ( _null_ )\n");
    EXPECT_NE(result.err.find("NULL value specified for not-null column \"a\""),
              std::string::npos)
        << result.err;
}

TEST_F(BootstrapScriptTest, CatalogsAreOpenedByNameAndRelationsCreatedWithRows)
{
    std::string script = std::string(boot_catalogs_script) +
                         "open qz_type\n"
                         "close qz_type\n"
                         /* Keywords and longer words are names here. */
                         "create opens 9100 ( index = int4 , OID = oid )\n"
                         "open opens\n"
                         "insert ( 7 8 )\n"
                         "close opens\n"
                         /* The row type of the new relation is a type from now on. */
                         "create holder 9200 bootstrap ( r = opens )\n"
                         "insert ( _null_ )\n";
    ProgramResult result = boot_traced(script);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    for (const char *expected :
         {"open relation qz_type, attrsize 100", "relation created with OID 9100",
          "open relation opens", "create attribute 0 name index len 4 num 1 type 23",
          "create attribute 1 name OID len 4 num 2 type 26", "column r opens"})
        EXPECT_NE(result.err.find(expected), std::string::npos) << expected;
    std::vector<std::string> files = database_files();
    for (const char *file : {"1247", "1259", "1249", "9100", "9200"})
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
}

/* A type row of the catalog schema with that name, standing in the way of array names. */
std::string
boot_blocking_type_row(Oid oid, const std::string &name)
{
    return "insert ( " + std::to_string(oid) + " " + name +
           " 11 10 4 t b N f t ',' 0 0 0 0 42 43 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ "
           "_null_ )\n";
}

TEST_F(BootstrapScriptTest, ArrayTypesTakeTheFirstFreeName)
{
    std::string x63(63, 'x');
    std::string y63(63, 'y');
    std::string script = std::string(boot_catalogs_script) + "open qz_type\n" +
                         boot_blocking_type_row(8000, "_bar") +
                         boot_blocking_type_row(8001, "_" + y63.substr(0, 62)) +
                         "close qz_type\n"
                         "create foo 9100 ( a = int4 )\n"
                         "create bar 9200 ( a = int4 )\n"
                         "create " + x63 + " 9300 ( a = int4 )\n"
                         "create " + y63 + " 9400 ( a = int4 )\n"
                         /* Each column's type must exist under exactly this name. */
                         "create holder 9500 bootstrap ( p = _foo , q = _bar_1 , r = _" +
                         x63.substr(0, 62) + " , s = _" + y63.substr(0, 60) + "_1 , t = foo )\n";
    ProgramResult result = boot(script);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

/*
 * What index declarations need besides the catalogs above: the vector types of the index
 * catalog, the access-method and operator-class catalogs with the B-tree method and its
 * int4 and oid classes, and the index catalog itself. "items" is a plain table to index.
 */
const char *const boot_index_catalogs_script = R"(open qz_type
insert ( 22 int2vector 11 10 -1 f b A f t ',' 0 0 21 0 40 41 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 30 oidvector 11 10 -1 f b A f t ',' 0 0 26 0 54 55 0 0 0 0 0 i p f 0 -1 0 0 _null_ _null_ _null_ )
insert ( 17 bytea 11 10 -1 f b U f t ',' 0 0 0 0 1244 31 0 0 0 0 0 i x f 0 -1 0 0 _null_ _null_ _null_ )
close qz_type
create qz_am 2601 ( oid = oid , amname = name , amhandler = oid , amtype = char )
open qz_am
insert ( 403 btree 330 i )
close qz_am
create qz_opfamily 2753 ( oid = oid , opfmethod = oid , opfname = name , opfnamespace = oid ,
 opfowner = oid )
open qz_opfamily
insert ( 1976 403 integer_ops 11 10 )
insert ( 1989 403 oid_ops 11 10 )
close qz_opfamily
create qz_opclass 2616 ( oid = oid , opcmethod = oid , opcname = name , opcnamespace = oid ,
 opcowner = oid , opcfamily = oid , opcintype = oid , opcdefault = bool , opckeytype = oid )
open qz_opclass
insert ( 1978 403 int4_ops 11 10 1976 23 t 0 )
insert ( 1981 403 oid_ops 11 10 1989 26 t 0 )
close qz_opclass
create qz_amproc 2603 ( oid = oid , amprocfamily = oid , amproclefttype = oid ,
 amprocrighttype = oid , amprocnum = int2 , amproc = oid )
open qz_amproc
insert ( 3000 1976 23 23 1 351 )
insert ( 3001 1989 26 26 1 356 )
close qz_amproc
create qz_index 2610 ( indexrelid = oid , indrelid = oid , indnatts = int2 ,
 indnkeyatts = int2 , indisunique = bool , indnullsnotdistinct = bool , indisprimary = bool ,
 indisexclusion = bool , indimmediate = bool , indisclustered = bool , indisvalid = bool ,
 indcheckxmin = bool , indisready = bool , indislive = bool , indisreplident = bool ,
 indkey = int2vector , indcollation = oidvector , indclass = oidvector ,
 indoption = int2vector , indexprs = qz_node_tree FORCE NULL ,
 indpred = qz_node_tree FORCE NULL )
create items 9100 ( a = int4 , b = int4 )
open items
insert ( 3 30 )
insert ( 1 10 )
insert ( 2 20 )
close items
)";

TEST_F(BootstrapScriptTest, DeclaredIndexesAreBuiltAtTheEndNewestFirst)
{
    std::string script = std::string(boot_catalogs_script) + boot_index_catalogs_script +
                         "declare unique index items_a_index 9101 on items using btree"
                         " ( a int4_ops )\n"
                         "declare index items_b_index 9102 on items using btree"
                         " ( b int4_ops )\n"
                         "declare index items_ab_index 9103 on items using btree"
                         " ( a int4_ops , b int4_ops )\n"
                         "build indices\n";
    ProgramResult result = boot(script, {"-d", "1"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<size_t> at;
    for (const char *index : {"items_ab_index", "items_b_index", "items_a_index"}) {
        size_t pos = result.err.find("building index \"" + std::string(index) +
                                     "\" on table \"items\" serially");
        ASSERT_NE(pos, std::string::npos) << index << result.err;
        at.push_back(pos);
    }
    EXPECT_LT(at[0], at[1]) << result.err;
    EXPECT_LT(at[1], at[2]) << result.err;
    std::vector<std::string> files = database_files();
    for (const char *file : {"9101", "9102", "9103"})
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
}

/*
 * A unique index is declared before the duplicate row arrives: the build at the end reads
 * the finished table, so it meets the duplicate and refuses it. The same rows under a
 * non-unique index build fine.
 */
TEST_F(BootstrapScriptTest, UniqueIndexBuildRefusesDuplicateRows)
{
    const std::string duplicate_row = "open items\ninsert ( 2 99 )\nclose items\n";
    std::string script = std::string(boot_catalogs_script) + boot_index_catalogs_script +
                         "declare unique index items_a_index 9101 on items using btree"
                         " ( a int4_ops )\n" +
                         duplicate_row + "build indices\n";
    ProgramResult result = boot(script);
    EXPECT_NE(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_NE(result.err.find("could not create unique index \"items_a_index\""),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Duplicate keys exist."), std::string::npos) << result.err;

    script = std::string(boot_catalogs_script) + boot_index_catalogs_script +
             "declare index items_a_index 9101 on items using btree ( a int4_ops )\n" +
             duplicate_row + "build indices\n";
    result = boot(script);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST_F(BootstrapScriptTest, DeclareToastCreatesTheTableAndItsIndex)
{
    const std::string notes = "create notes 9200 ( id = int4 , body = text )\n"
                              "declare toast 9201 9202 on notes\n";
    std::string script = std::string(boot_catalogs_script) + boot_index_catalogs_script +
                         notes + "build indices\n";
    ProgramResult result = boot(script, {"-d", "1"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    /* The TOAST index waits for the end like any declared index. */
    EXPECT_NE(result.err.find("building index \"qz_toast_9200_index\" on table "
                              "\"qz_toast_9200\" serially"),
              std::string::npos)
        << result.err;
    std::vector<std::string> files = database_files();
    for (const char *file : {"9200", "9201", "9202"})
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;

    /* The table remembers its TOAST table: a second declaration finds it has one. */
    result = boot(std::string(boot_catalogs_script) + boot_index_catalogs_script + notes +
                  "declare toast 9203 9204 on notes\n");
    EXPECT_NE(result.exit_status, 0);
    EXPECT_NE(result.err.find("\"notes\" does not require a toast table"), std::string::npos)
        << result.err;
}

/* Index and TOAST declarations that must fail, with their messages. */
TEST_F(BootstrapScriptTest, BrokenIndexDeclarationsFailWithTheirMessage)
{
    struct Case
    {
        std::string command;
        std::string message;
    };
    const Case cases[] = {
        {"declare index x 9300 on items using btree ( a text_ops )",
         "operator class \"text_ops\" does not exist for access method \"btree\""},
        {"declare index x 9300 on nosuch using btree ( a int4_ops )",
         "relation \"nosuch\" does not exist"},
        {"declare index x 9300 on items using btree ( z int4_ops )",
         "column \"z\" does not exist"},
        {"declare index items_a 9300 on items using btree ( a int4_ops )\n"
         "declare index items_a 9301 on items using btree ( b int4_ops )",
         "relation \"items_a\" already exists"},
        /* Fixed-width columns only: rows can never need out-of-line storage. */
        {"declare toast 9301 9302 on items", "\"items\" does not require a toast table"},
    };
    for (const Case &c : cases) {
        ProgramResult result = boot(std::string(boot_catalogs_script) +
                                    boot_index_catalogs_script + c.command + "\n");
        EXPECT_NE(result.exit_status, 0) << c.command;
        EXPECT_EQ(result.signal, 0) << c.command << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.command << result.err;
    }
}

/*
 * The installed template makes a cluster: its catalogs, their rows with the cluster's
 * parameters substituted (a superuser name with a quote and a backslash arrives whole), and
 * the relation maps of the shared and the local catalogs.
 */
TEST_F(BootstrapScriptTest, InstalledTemplateMakesTheCatalogsOfACluster)
{
    std::string script = substituted_bootstrap_template("o'ne\\two");
    EXPECT_EQ(script.rfind("# NorvexDB 18\n", 0), 0u);
    ProgramResult result = boot_traced(script);
    size_t failure = std::min(result.err.find("ERROR:"), result.err.find("FATAL:"));
    ASSERT_EQ(result.exit_status, 0)
        << (failure == std::string::npos ? result.err : result.err.substr(failure > 3000 ? failure - 3000 : 0, 5000));
    for (const char *expected :
         {"inserted -> o'ne\\two", "inserted -> template1", "inserted -> btree",
          "building index \"qz_authid_rolname_index\" on table \"qz_authid\"",
          "building index \"qz_class_oid_index\" on table \"qz_class\""})
        EXPECT_NE(result.err.find(expected), std::string::npos) << expected;
    std::vector<std::string> files = database_files();
    for (const char *file : {"1247", "1249", "1255", "1259", "2662", "qz_filenode.map"})
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
    struct stat shared_map;
    EXPECT_EQ(stat((dir_ + "/global/qz_filenode.map").c_str(), &shared_map), 0);
}

/* The command line: mistakes are refused before anything is touched. */
TEST_F(BootstrapScriptTest, CommandLineMistakes)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-Z"}, "Try \"norvex --help\" for more information.\n"},
        {{"extra"}, "norvex: invalid command-line arguments\n"},
        {{"-c", "shared_buffers"}, "-c shared_buffers requires a value"},
        {{"--single=1"}, "--single must be first argument"},
    };
    for (const Case &c : cases) {
        ProgramResult result = boot("", c.args);
        EXPECT_NE(result.exit_status, 0) << c.message;
        if (c.args[0] == "-Z" || c.args[0] == "extra")
            EXPECT_EQ(result.exit_status, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(BootstrapScriptTest, CheckModeLeavesTheControlFileAlone)
{
    ProgramResult result = boot("");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::string before = scratch_.read("data1/global/qz_control");
    ASSERT_FALSE(before.empty());

    ProgramOptions options;
    options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
    if (geteuid() == 0) {
        options.uid = test_account().uid;
        options.gid = test_account().gid;
    }
    ProgramResult check = run_program(program(), {"--check", "-D", dir_}, options);
    EXPECT_EQ(check.exit_status, 0) << check.err;
    EXPECT_EQ(scratch_.read("data1/global/qz_control"), before);
}

} // namespace

/*
 * relcache_init_completion_test.cpp
 *    The completion pass at the end of relation-cache start-up, run on entries loaded from a
 *    database's init file (which never holds rule, trigger or policy sets): an entry whose
 *    class row says it has rules, triggers or row security gets them loaded from the
 *    catalogs, a flag with nothing behind it is cleared in the entry's row, and an ERROR
 *    raised while completing leaves the cache fit for the next start-up.
 *
 * The catalogs that completion reads are real heap tables entered as fixtures (see
 * heap_catalog_support.h); the entries completed are the ones the init file brings in.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include "../../catalog/heap_catalog_support.h"
#include "../../support/error_capture.h"
#include "access/xact.h"
#include "commands/policy.h"
#include "nodes/makefuncs.h"
#include "nodes/query_nodes.h"
#include "rewrite/rewrite_rules.h"
#include "storage/sinval.h"
#include "utils/hsearch.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "relcache_init_test_support.h"

namespace {

/* The local catalogs start-up hard-wires, with their maps' file numbers equal to their OIDs. */
const Oid kCompletionLocalCatalogs[] = {1247, 1249, 1255, 1259};
const Oid kCompletionSharedCatalogs[] = {1260, 1261, 1262, 3592, 6100};

constexpr Oid kCompletionRuleOwner = 17555;

/* The entry in the hash itself: fixtures of the same OID must not answer for it. */
Relation
completion_entry(Oid oid)
{
    bool found = false;
    RelIdCacheEnt *element =
        (RelIdCacheEnt *) hash_search(RelationIdCache, &oid, HASHACT_FIND, &found);
    return found ? element->reldesc : nullptr;
}

class RelcacheCompletionTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        ASSERT_EQ(mkdir("global", 0700), 0);
        saved_path_ = DatabasePath;
        saved_tablespace_ = MyDatabaseTableSpace;
        DatabasePath = (char *) "base/5";
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;

        RelationCacheInitialize();
        ProcessingMode saved = Mode;
        SetProcessingMode(BootstrapProcessing);
        RelationMapInitialize();
        for (Oid oid : kCompletionSharedCatalogs)
            RelationMapUpdateMap(oid, oid, true, true);
        for (Oid oid : kCompletionLocalCatalogs)
            RelationMapUpdateMap(oid, oid, false, true);
        RelationMapFinishBootstrap();
        SetProcessingMode(saved);
        SharedInvalBackendInit(false);
        fresh_process_cache();

        rewrite_ = catalog(2618, "qz_rewrite",
                           {KIND_OID, KIND_NAME, KIND_OID, KIND_CHAR, KIND_CHAR, KIND_BOOL,
                            KIND_TEXT_PLAIN, KIND_TEXT_PLAIN});
    }

    void TearDown() override
    {
        criticalRelcachesBuilt = false;
        criticalSharedRelcachesBuilt = false;
        DatabasePath = saved_path_;
        MyDatabaseTableSpace = saved_tablespace_;
        HeapCatalogTest::TearDown();
    }

    /*
     * Writes the database's init file from the hard-wired catalogs and the nailed indexes,
     * their class rows completed (an owner) and changed by adjust, then empties the cache.
     */
    void write_local_file(void (*adjust)(Oid, FormData_qz_class &))
    {
        form_hardwired_entries(false);
        for (const InitTestIndex &index : kLocalIndexes)
            relcache_init_add_index_entry(index, false);
        for (Oid oid : kCompletionLocalCatalogs) {
            Form_qz_class row = completion_entry(oid)->class_row;
            row->relowner = 10;
            adjust(oid, *row);
        }
        write_relcache_init_file(false);
        ASSERT_EQ(access("base/5/qz_internal.init", F_OK), 0);
        fresh_process_cache();
    }

    /* The cache as a new process has it before phase 3, the shared file already loaded. */
    void fresh_process_cache()
    {
        RelationCacheInitialize();
        RelationMapInitializePhase2();
        RelationMapInitializePhase3();
        criticalRelcachesBuilt = false;
        criticalSharedRelcachesBuilt = true;
    }

    /* A rule row whose action is a one-query list, or the given text when not null. */
    void add_rule(Oid oid, const char *name, Oid relid, char event, bool instead,
                  const char *action = nullptr)
    {
        std::string text;
        if (action == nullptr) {
            Query *query = makeNode(Query);
            query->commandType = CMD_SELECT;
            RTEPermissionInfo *perminfo = makeNode(RTEPermissionInfo);
            perminfo->relid = 17590;
            query->rteperminfos = list_make1(perminfo);
            text = nodeToString(list_make1(query));
        } else {
            text = action;
        }
        NameData rulename;
        namestrcpy(&rulename, name);
        insert(rewrite_, {ObjectIdGetDatum(oid), PointerGetDatum(&rulename),
                          ObjectIdGetDatum(relid), CharGetDatum(event), CharGetDatum('O'),
                          BoolGetDatum(instead), PointerGetDatum(cstring_to_text("<>")),
                          PointerGetDatum(cstring_to_text(text.c_str()))});
        CommandCounterIncrement();
    }

    /*
     * Stores qz_type's real class row in qz_class, the catalog whose file the entries loaded
     * for qz_class read; relowner as given, rules flagged.
     */
    FormData_qz_class add_type_class_row(Oid owner)
    {
        Relation classes = make_catalog(CLASS_LAYOUT);
        FormData_qz_class row = {};
        row.oid = 1247;
        namestrcpy(&row.relname, "qz_type");
        row.relnamespace = 11;
        row.reltype = 71;
        row.relowner = owner;
        row.relam = 2;
        row.relpages = 7;
        row.reltuples = 613;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        row.relkind = RELKIND_RELATION;
        row.relnatts = 32;
        row.relhasrules = true;
        row.relreplident = 'n';
        Size header_size = MAXALIGN(SizeofHeapTupleHeader);
        HeapTuple tuple =
            (HeapTuple) palloc0(HEAPTUPLESIZE + header_size + sizeof(FormData_qz_class));
        tuple->data = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);
        tuple->len = (uint32) (header_size + sizeof(FormData_qz_class));
        /* The columns past the fixed part read as null. */
        HeapTupleHeaderSetNatts(tuple->data, CLASS_LAYOUT.struct_columns);
        tuple->data->hoff = (uint8) header_size;
        memcpy((char *) tuple->data + header_size, &row, sizeof(row));
        CatalogTupleInsert(classes, tuple);
        heap_freetuple(tuple);
        CommandCounterIncrement();
        return row;
    }

    Relation rewrite_ = nullptr;
    char *saved_path_ = nullptr;
    Oid saved_tablespace_ = InvalidOid;
};

/*
 * qz_proc says it has rules and has two rows; qz_type says so with none; qz_attribute says
 * it has triggers (none can be found yet); qz_class has row security.
 */
void
completion_flag_catalogs(Oid oid, FormData_qz_class &row)
{
    if (oid == 1255) {
        row.relhasrules = true;
        row.relowner = kCompletionRuleOwner;
    } else if (oid == 1247) {
        row.relhasrules = true;
    } else if (oid == 1249) {
        row.relhastriggers = true;
    } else if (oid == 1259) {
        row.relrowsecurity = true;
    }
}

TEST_F(RelcacheCompletionTest, FlaggedEntriesFromTheInitFileGetTheirRulesTriggersAndPolicies)
{
    write_local_file(completion_flag_catalogs);
    add_rule(17501, "_RETURN", 1255, '1', true);
    add_rule(17502, "zz_second", 1255, '3', false);
    /* A rule row of an entry without the flag is not loaded. */
    add_rule(17503, "ignored", 2662, '1', true);

    /* Loaded from the file, nothing is there yet. */
    ASSERT_TRUE(load_relcache_init_file(false));
    for (Oid oid : kCompletionLocalCatalogs) {
        Relation relation = completion_entry(oid);
        ASSERT_NE(relation, nullptr) << oid;
        EXPECT_EQ(relation->rule_set, nullptr) << oid;
        EXPECT_EQ(relation->trigger_set, nullptr) << oid;
        EXPECT_EQ(relation->policy_set, nullptr) << oid;
    }
    fresh_process_cache();

    struct stat before;
    ASSERT_EQ(stat("base/5/qz_internal.init", &before), 0);
    RelationCacheInitializePhase3();
    EXPECT_TRUE(criticalRelcachesBuilt);

    Relation proc = completion_entry(1255);
    ASSERT_NE(proc, nullptr);
    ASSERT_NE(proc->rule_set, nullptr);
    ASSERT_EQ(proc->rule_set->count, 2);
    EXPECT_EQ(proc->rule_set->rules[0]->rule_id, 17501u);
    EXPECT_EQ(proc->rule_set->rules[0]->event, RULE_EVENT_SELECT);
    EXPECT_TRUE(proc->rule_set->rules[0]->is_instead);
    EXPECT_EQ(proc->rule_set->rules[1]->rule_id, 17502u);
    EXPECT_EQ(proc->rule_set->rules[1]->event, RULE_EVENT_INSERT);
    Query *action = (Query *) linitial(proc->rule_set->rules[0]->actions);
    ASSERT_TRUE(IsA(action, Query));
    /* Checked as the owner the real class row names. */
    EXPECT_EQ(((RTEPermissionInfo *) linitial(action->rteperminfos))->checkAsUser,
              kCompletionRuleOwner);
    EXPECT_TRUE(proc->class_row->relhasrules);

    /* A flag with nothing behind it is cleared, so later builds do not look again. */
    Relation type = completion_entry(1247);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->rule_set, nullptr);
    EXPECT_EQ(type->rule_set_context, nullptr);
    EXPECT_FALSE(type->class_row->relhasrules);

    Relation attribute = completion_entry(1249);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->trigger_set, nullptr);
    EXPECT_FALSE(attribute->class_row->relhastriggers);

    /* Row security gets its (here empty) policy set and keeps its flag. */
    Relation classes = completion_entry(1259);
    ASSERT_NE(classes, nullptr);
    ASSERT_NE(classes->policy_set, nullptr);
    EXPECT_EQ(classes->policy_set->policies, NIL);
    EXPECT_TRUE(classes->class_row->relrowsecurity);
    EXPECT_EQ(classes->rule_set, nullptr);

    /* Entries without the flags are left as loaded; no pass left a reference behind. */
    Relation index = completion_entry(2662);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->rule_set, nullptr);
    EXPECT_EQ(index->policy_set, nullptr);
    HashScanStatus status;
    hash_seq_init(&status, RelationIdCache);
    while (RelIdCacheEnt *element = (RelIdCacheEnt *) hash_seq_search(&status))
        EXPECT_EQ(element->reldesc->ref_count, 1) << element->reloid;

    /* The file was valid: it is neither rewritten nor replaced. */
    struct stat after;
    ASSERT_EQ(stat("base/5/qz_internal.init", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

/* qz_type with its flag and a rule row that cannot be read. */
void
completion_flag_type(Oid oid, FormData_qz_class &row)
{
    if (oid == 1247)
        row.relhasrules = true;
}

TEST_F(RelcacheCompletionTest, AnErrorWhileCompletingLeavesTheCacheFitForTheNextStartUp)
{
    write_local_file(completion_flag_type);
    add_rule(17601, "broken", 1247, '1', true, "({NOSUCHNODE :x 1})");

    fresh_process_cache();
    ErrorData *error = capture_error([] { RelationCacheInitializePhase3(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "badly formatted node string \"NOSUCHNODE :x 1})\"...");

    /* The entry is as loaded: no half-built rule set left hanging on it. */
    Relation type = completion_entry(1247);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->rule_set, nullptr);
    EXPECT_EQ(type->rule_set_context, nullptr);
    EXPECT_TRUE(type->class_row->relhasrules);

    /* The transaction ends as start-up's would, giving the pass's reference back and taking
     * the rule row with it. */
    AbortCurrentTransaction();
    StartTransactionCommand();
    EXPECT_EQ(type->ref_count, 1);

    /* A later start-up from the file, which the error left as it was, works. */
    fresh_process_cache();
    add_rule(17602, "_RETURN", 1247, '1', true);
    RelationCacheInitializePhase3();
    type = completion_entry(1247);
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->rule_set, nullptr);
    EXPECT_EQ(type->rule_set->count, 1);
    EXPECT_EQ(type->rule_set->rules[0]->rule_id, 17602u);
}

/* qz_type's entry comes with a row still hard-wired: no owner. */
void
completion_unowned_type(Oid oid, FormData_qz_class &row)
{
    if (oid == 1247)
        row.relowner = InvalidOid;
}

/* The real row replaces the hard-wired one first, so its flags are the ones acted on. */
TEST_F(RelcacheCompletionTest, AHardWiredClassRowIsReplacedByTheRealOneBeforeItsFlagsAreRead)
{
    write_local_file(completion_unowned_type);
    FormData_qz_class real = add_type_class_row(10);
    add_rule(17801, "_RETURN", 1247, '1', true);

    RelationCacheInitializePhase3();
    Relation type = completion_entry(1247);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(memcmp(type->class_row, &real, sizeof(FormData_qz_class)), 0);
    EXPECT_EQ(type->class_row->relpages, 7);
    ASSERT_NE(type->rule_set, nullptr);
    EXPECT_EQ(type->rule_set->count, 1);
    EXPECT_EQ(type->ref_count, 1);
}

/* A real row without an owner is refused by name. */
TEST_F(RelcacheCompletionTest, ARealClassRowWithoutAnOwnerIsAnError)
{
    write_local_file(completion_unowned_type);
    add_type_class_row(InvalidOid);

    ErrorData *error = capture_error([] { RelationCacheInitializePhase3(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->level, ERROR);
    EXPECT_STREQ(error->message, "invalid relowner in qz_class entry for \"qz_type\"");
}

} // namespace

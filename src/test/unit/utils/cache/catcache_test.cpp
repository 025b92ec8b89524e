/*
 * catcache_test.cpp
 *    The catalog caches over memory catalogs: hashing by key type, negative entries (and
 *    none in bootstrap), entries invalidated while held, list searches (membership, restart
 *    when an invalidation arrives mid-scan, an ERROR mid-scan), bucket doubling, references
 *    given back by the resource owner, and a random workload checked against the catalog.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <map>
#include <random>
#include <string>

#include "catalog_test_support.h"
#include "common/hashfn.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

namespace {

uint32
finaliser(uint32 x)
{
    x ^= x >> 16;
    x *= 0x85EBCA6B;
    x ^= x >> 13;
    x *= 0xC2B2AE35;
    x ^= x >> 16;
    return x;
}

uint32
rotl(uint32 word, int bits)
{
    return (word << bits) | (word >> (32 - bits));
}

class CatCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "catcache test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
    }

    void TearDown() override
    {
        SetProcessingMode(NormalProcessing);
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    ItemPointerData add_role(Oid oid, const char *name, bool super = false, bool announce = true)
    {
        FormData_qz_authid row = {};
        row.oid = oid;
        namestrcpy(&row.rolname, name);
        row.rolsuper = super;
        row.rolconnlimit = -1;
        return catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row), announce);
    }

    ItemPointerData add_amop(Oid family, Oid left, int16 strategy, Oid op, bool announce = true)
    {
        FormData_qz_amop row = {};
        row.oid = 90000 + op;
        row.amopfamily = family;
        row.amoplefttype = left;
        row.amoprighttype = left;
        row.amopstrategy = strategy;
        row.amoppurpose = 's';
        row.amopopr = op;
        row.amopmethod = 403;
        return catalogs().add_row(AMOP_LAYOUT, &row, sizeof(row), announce);
    }

    static std::string role_name(HeapTuple tuple)
    {
        return NameStr(((Form_qz_authid) GETSTRUCT(tuple))->rolname);
    }

    /* A cache of its own over the roles catalog by OID, to look at its insides. */
    CatCache *own_role_cache(int buckets = 16)
    {
        const int keys[1] = {1};
        return InitCatCache(CACHE_ROLE_BY_OID, 1260, 2677, 1, keys, buckets);
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
};

/* The hash of each key type and the combination of several keys. */
TEST_F(CatCacheTest, HashesByKeyType)
{
    /* oid keys: the 32-bit finaliser. */
    EXPECT_EQ(GetSysCacheHashValue1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(10)), finaliser(10));
    /* name keys: the bytes up to the terminator, whether given as a C string or a name. */
    NameData padded;
    namestrcpy(&padded, "alice");
    uint32 name_hash = hash_bytes((const unsigned char *) "alice", 5);
    EXPECT_EQ(GetSysCacheHashValue1(CACHE_ROLE_BY_NAME, CStringGetDatum("alice")), name_hash);
    EXPECT_EQ(GetSysCacheHashValue1(CACHE_ROLE_BY_NAME, PointerGetDatum(&padded)), name_hash);
    /* Four keys (oid, oid, oid, int2): h1 ^ rotl(h2, 8) ^ rotl(h3, 16) ^ rotl(h4, 24). */
    uint32 expected = finaliser(7) ^ rotl(finaliser(23), 8) ^ rotl(finaliser(23), 16) ^
                      rotl(finaliser((uint32) (int32) (int16) -3), 24);
    EXPECT_EQ(GetSysCacheHashValue(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7),
                                   ObjectIdGetDatum(23), ObjectIdGetDatum(23), Int16GetDatum(-3)),
              expected);
}

/*
 * A missing key is scanned for once and then answered by a negative entry, which takes no
 * reference; the row inserted later is found once its hash is invalidated. A key given as a
 * C string finds the row of a padded name.
 */
TEST_F(CatCacheTest, NegativeEntriesUntilInvalidated)
{
    add_role(10, "admin");
    EXPECT_EQ(SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(500)), nullptr);
    int scans = catalogs().scans(AUTHID_LAYOUT);
    EXPECT_EQ(SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(500)), nullptr);
    EXPECT_EQ(catalogs().scans(AUTHID_LAYOUT), scans) << "the second lookup scanned again";
    EXPECT_EQ(GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum("nobody")), InvalidOid);

    /* Another process inserts the row: until its message arrives, the entry stands. */
    add_role(500, "nobody", false, false);
    EXPECT_EQ(SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(500)), nullptr);
    SysCacheInvalidate(CACHE_ROLE_BY_OID, GetSysCacheHashValue1(CACHE_ROLE_BY_OID, 500));
    HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(500));
    ASSERT_NE(tuple, nullptr);
    EXPECT_EQ(role_name(tuple), "nobody");
    ReleaseSysCache(tuple);

    /* The by-name cache kept its own negative entry until its own invalidation. */
    EXPECT_EQ(GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum("nobody")), InvalidOid);
    SysCacheInvalidate(CACHE_ROLE_BY_NAME, GetSysCacheHashValue1(CACHE_ROLE_BY_NAME,
                                                                 CStringGetDatum("nobody")));
    EXPECT_EQ(GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum("nobody")), 500u);
}

/* Bootstrap fills catalogs as it runs: a missing key is looked for every time. */
TEST_F(CatCacheTest, BootstrapKeepsNoNegativeEntries)
{
    add_role(10, "admin");
    SetProcessingMode(BootstrapProcessing);
    int scans = catalogs().scans(AUTHID_LAYOUT);
    EXPECT_FALSE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(600)));
    EXPECT_FALSE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(600)));
    EXPECT_EQ(catalogs().scans(AUTHID_LAYOUT), scans + 2);
    add_role(600, "late", false, false);
    EXPECT_TRUE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(600)));
}

/*
 * An entry invalidated while held stays readable by its holder, is not returned again (the
 * next lookup reads the new version), and goes at its last release; then the cache holds
 * only the new entry.
 */
TEST_F(CatCacheTest, EntryInvalidatedWhileHeld)
{
    CatCache *cache = own_role_cache();
    ItemPointerData tid = add_role(20, "before");
    HeapTuple held = SearchCatCache1(cache, ObjectIdGetDatum(20));
    ASSERT_NE(held, nullptr);
    HeapTuple again = SearchCatCache1(cache, ObjectIdGetDatum(20));
    EXPECT_EQ(again, held) << "a hit returns the same cached row";
    ReleaseCatCache(again);
    EXPECT_EQ(cache->entry_count, 1);

    FormData_qz_authid row = {};
    row.oid = 20;
    namestrcpy(&row.rolname, "after");
    catalogs().update_row(AUTHID_LAYOUT, tid, &row, sizeof(row), false);
    CatCacheInvalidate(cache, GetCatCacheHashValue(cache, ObjectIdGetDatum(20), 0, 0, 0));

    EXPECT_EQ(role_name(held), "before") << "the holder still reads its version";
    HeapTuple fresh = SearchCatCache1(cache, ObjectIdGetDatum(20));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, held);
    EXPECT_EQ(role_name(fresh), "after");
    EXPECT_EQ(cache->entry_count, 2) << "the dead entry waits for its holder";
    ReleaseCatCache(held);
    EXPECT_EQ(cache->entry_count, 1);
    ReleaseCatCache(fresh);

    /* Unheld entries go at once, and a negative entry goes the same way. */
    EXPECT_EQ(SearchCatCache1(cache, ObjectIdGetDatum(21)), nullptr);
    EXPECT_EQ(cache->entry_count, 2);
    ResetCatalogCaches();
    EXPECT_EQ(cache->entry_count, 0);
}

/* References still held when the owner is released go back without leaking the entry. */
TEST_F(CatCacheTest, OwnerReleaseGivesReferencesBack)
{
    CatCache *cache = own_role_cache();
    add_role(30, "leaky");
    HeapTuple tuple = SearchCatCache1(cache, ObjectIdGetDatum(30));
    ASSERT_NE(tuple, nullptr);
    CatCacheList *list = SearchSysCacheList1(CACHE_AMOP_BY_OPERATOR, ObjectIdGetDatum(1));
    CatCacheInvalidate(cache, GetCatCacheHashValue(cache, ObjectIdGetDatum(30), 0, 0, 0));
    ResourceOwnerRelease(CurrentResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    EXPECT_EQ(cache->entry_count, 0) << "the dead entry went with its last reference";
    EXPECT_EQ(list->ref_count, 0);
}

/*
 * A list holds every row of the key prefix; its members are ordinary entries a single-row
 * lookup finds; while the list exists, a second list with another prefix builds entries of
 * its own for the same rows.
 */
TEST_F(CatCacheTest, ListMembersAreEntries)
{
    add_amop(7, 23, 1, 96);
    add_amop(7, 23, 2, 97);
    add_amop(8, 23, 1, 98);

    CatCacheList *list = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7));
    ASSERT_EQ(list->n_members, 2);
    EXPECT_FALSE(list->ordered) << "read without the index";
    HeapTuple single = SearchSysCache4(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7),
                                       ObjectIdGetDatum(23), ObjectIdGetDatum(23), Int16GetDatum(2));
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single == &list->members[0]->tuple || single == &list->members[1]->tuple);
    ReleaseSysCache(single);

    CatCacheList *again = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7));
    EXPECT_EQ(again, list) << "a list hit returns the same list";
    ReleaseSysCacheList(again);

    CatCacheList *narrower = SearchSysCacheList2(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7),
                                                 ObjectIdGetDatum(23));
    ASSERT_EQ(narrower->n_members, 2);
    for (int i = 0; i < 2; i++)
        EXPECT_NE(narrower->members[i], list->members[0]);
    ReleaseSysCacheList(narrower);
    ReleaseSysCacheList(list);

    CatCacheList *empty = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(9));
    EXPECT_EQ(empty->n_members, 0);
    ReleaseSysCacheList(empty);
}

/*
 * An invalidation of the cache (of any hash) that arrives while a list is read makes the
 * list search start over, so its result holds the rows that exist afterwards; the list
 * search that saw nothing happen scans once.
 */
TEST_F(CatCacheTest, ListSearchRestartsAfterAnInvalidation)
{
    add_amop(7, 23, 1, 96);
    MemoryTable *storage = catalogs().storage(AMOP_LAYOUT);
    int scans = storage->scans_ended;
    bool fired = false;
    storage->before_getnext = [&] {
        if (fired)
            return;
        fired = true;
        /* Another process commits a new member; its message arrives mid-scan. */
        add_amop(7, 23, 2, 97, false);
        SysCacheInvalidate(CACHE_AMOP_BY_STRATEGY, 12345);
    };
    CatCacheList *list = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7));
    storage->before_getnext = nullptr;
    EXPECT_EQ(list->n_members, 2);
    EXPECT_FALSE(list->dead);
    EXPECT_EQ(storage->scans_ended, scans + 2);
    ReleaseSysCacheList(list);

    /* An invalidation of another cache does not disturb the search. */
    scans = storage->scans_ended;
    storage->before_getnext = [&] { SysCacheInvalidate(CACHE_AMOP_BY_OPERATOR, 12345); };
    list = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(8));
    storage->before_getnext = nullptr;
    EXPECT_EQ(storage->scans_ended, scans + 1);
    ReleaseSysCacheList(list);
}

/* An ERROR while a list is read leaves no list and no held member; the next search works. */
TEST_F(CatCacheTest, ErrorDuringListSearch)
{
    add_amop(7, 23, 1, 96);
    add_amop(7, 23, 2, 97);
    MemoryTable *storage = catalogs().storage(AMOP_LAYOUT);
    int calls = 0;
    storage->before_getnext = [&] {
        if (++calls == 2)
            elog(ERROR, "catalog read failed");
    };
    ErrorData *error =
        capture_error([] { SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7)); });
    storage->before_getnext = nullptr;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "catalog read failed");

    /* The member built before the error is a plain unreferenced entry now. */
    HeapTuple member = SearchSysCache4(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7),
                                       ObjectIdGetDatum(23), ObjectIdGetDatum(23), Int16GetDatum(1));
    ASSERT_NE(member, nullptr);
    CatCacheEntry *entry = (CatCacheEntry *) ((char *) member - offsetof(CatCacheEntry, tuple));
    EXPECT_EQ(entry->ref_count, 1);
    EXPECT_EQ(entry->list, nullptr);
    ReleaseSysCache(member);

    CatCacheList *list = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(7));
    EXPECT_EQ(list->n_members, 2);
    ReleaseSysCacheList(list);
}

/* The 33rd entry of 16 buckets doubles them; the 33rd list doubles at the next list search. */
TEST_F(CatCacheTest, BucketsDoubleAtTwiceTheirCount)
{
    CatCache *cache = own_role_cache(16);
    EXPECT_EQ(cache->tuple_desc, nullptr) << "never used";
    EXPECT_STREQ(cache->catalog_name, "(not known yet)");
    for (Oid oid = 1; oid <= 32; oid++)
        EXPECT_EQ(SearchCatCache1(cache, ObjectIdGetDatum(oid)), nullptr);
    EXPECT_STREQ(cache->catalog_name, "qz_authid");
    EXPECT_EQ(cache->bucket_count, 16);
    EXPECT_EQ(SearchCatCache1(cache, ObjectIdGetDatum(33)), nullptr);
    EXPECT_EQ(cache->bucket_count, 32);
    EXPECT_EQ(cache->entry_count, 33);
    for (Oid oid = 1; oid <= 33; oid++)
        EXPECT_EQ(SearchCatCache1(cache, ObjectIdGetDatum(oid)), nullptr);
    EXPECT_EQ(cache->entry_count, 33) << "every negative entry was found after rehashing";

    const int keys[2] = {2, 3};
    CatCache *lists = InitCatCache(CACHE_AMOP_BY_OPERATOR, 2602, 2653, 2, keys, 16);
    for (Oid family = 1; family <= 33; family++)
        ReleaseCatCacheList(SearchCatCacheList(lists, 1, ObjectIdGetDatum(family), 0, 0));
    EXPECT_EQ(lists->list_bucket_count, 16);
    EXPECT_EQ(lists->list_count, 33);
    ReleaseCatCacheList(SearchCatCacheList(lists, 1, ObjectIdGetDatum(1), 0, 0));
    EXPECT_EQ(lists->list_bucket_count, 32);
}

/*
 * A random workload of lookups, list searches, changes announced or applied later, and
 * releases, checked after every step against the catalog's contents.
 */
TEST_F(CatCacheTest, RandomWorkloadMatchesTheCatalog)
{
    std::mt19937 random(33);
    std::map<Oid, std::pair<ItemPointerData, std::string>> rows;
    std::vector<HeapTuple> held;
    for (int step = 0; step < 600; step++) {
        Oid oid = 1 + random() % 40;
        switch (random() % 5) {
        case 0: { /* insert or replace, announced at once */
            std::string name = "r" + std::to_string(step);
            FormData_qz_authid row = {};
            row.oid = oid;
            namestrcpy(&row.rolname, name.c_str());
            auto found = rows.find(oid);
            ItemPointerData tid =
                found == rows.end()
                    ? catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row))
                    : (catalogs().delete_row(AUTHID_LAYOUT, found->second.first),
                       catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row)));
            rows[oid] = {tid, name};
            break;
        }
        case 1: /* delete */
            if (rows.count(oid) != 0) {
                catalogs().delete_row(AUTHID_LAYOUT, rows[oid].first);
                rows.erase(oid);
            }
            break;
        case 2: { /* lookup and hold */
            HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(oid));
            ASSERT_EQ(tuple != nullptr, rows.count(oid) != 0) << "step " << step;
            if (tuple != nullptr) {
                ASSERT_EQ(role_name(tuple), rows[oid].second) << "step " << step;
                held.push_back(tuple);
            }
            break;
        }
        case 3: /* release something held */
            if (!held.empty()) {
                size_t which = random() % held.size();
                ReleaseSysCache(held[which]);
                held.erase(held.begin() + which);
            }
            break;
        default: { /* by name */
            std::string name = rows.count(oid) != 0 ? rows[oid].second : "missing";
            Oid found = GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum(name.c_str()));
            ASSERT_EQ(found, rows.count(oid) != 0 ? oid : InvalidOid) << "step " << step;
            break;
        }
        }
    }
    for (HeapTuple tuple : held)
        ReleaseSysCache(tuple);
}

} // namespace

/*
 * small_services_test.cpp
 *    Small server services: the superuser test with its remembered answer and its
 *    invalidation, the row-security decision for bootstrap and unknown relations and the
 *    name form of row_security_active, query environments, the injection-point entries of a
 *    build without them, and the CPU-usage report.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <string>

#include "access/tupdesc.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/injection_point.h"
#include "utils/inval.h"
#include "utils/qz_rusage.h"
#include "utils/queryenvironment.h"
#include "utils/rls.h"
#include "utils/syscache.h"
#include "utils/varlena.h"
#include "regex_match.h"

namespace {

template <typename Body>
std::string
error_message(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return "";
    std::string message = error->message;
    FreeErrorData(error);
    return message;
}

TEST(SuperuserTest, BootstrapSuperuserOutsideTheOverholdNeedsNoCatalog)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    bool saved = IsUnderOverhold;

    IsUnderOverhold = false;
    CallSyscacheCallbacks(CACHE_ROLE_BY_OID, 0);
    EXPECT_TRUE(superuser_arg(BOOTSTRAP_SUPERUSERID));
    EXPECT_FALSE(superuser_arg(16384)); /* no such role */

    /* Under the overhold the role is looked up; without a row it is no superuser ... */
    IsUnderOverhold = true;
    CallSyscacheCallbacks(CACHE_ROLE_BY_OID, 0);
    EXPECT_FALSE(superuser_arg(BOOTSTRAP_SUPERUSERID));

    /* ... and that answer is remembered until the roles cache is invalidated. */
    IsUnderOverhold = false;
    EXPECT_FALSE(superuser_arg(BOOTSTRAP_SUPERUSERID));
    CallSyscacheCallbacks(CACHE_ROLE_BY_OID, 0);
    EXPECT_TRUE(superuser_arg(BOOTSTRAP_SUPERUSERID));

    IsUnderOverhold = saved;
}

TEST(RowSecurityTest, BootstrapAndUnknownRelationsHaveNoRowSecurity)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    const Oid relations[] = {1259, 16383, 16384, 99999};
    for (Oid relation : relations) {
        EXPECT_EQ(check_enable_rls(relation, InvalidOid, false), ROW_SECURITY_OFF) << relation;
        EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(row_security_active,
                                                      ObjectIdGetDatum(relation))));
    }
}

TEST(RowSecurityTest, NameFormResolvesTheNameFirst)
{
    CatalogSession catalog_session;
    NameLookupRows rows(catalog_session.catalogs(), {{2200, "public"}});
    struct Case
    {
        const char *name;
        const char *message;
    };
    const Case cases[] = {
        {"nosuch", "relation \"nosuch\" does not exist"},
        {"Public.\"Mixed Case\"", "relation \"public.Mixed Case\" does not exist"},
        {"a.b.c.d", "improper relation name (too many dotted names): a.b.c.d"},
        {"", "invalid name syntax"},
        {"a..b", "invalid name syntax"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(error_message([&] {
                      DirectFunctionCall1(row_security_active_name, CStringGetTextDatum(c.name));
                  }),
                  c.message)
            << c.name;
    }
}

ENR *
make_enr(const char *name, TupleDesc descriptor)
{
    ENR *enr = (ENR *) palloc0(sizeof(ENR));
    enr->metadata.name = pstrdup(name);
    enr->metadata.tuple_desc = descriptor;
    enr->metadata.kind = ENR_NAMED_TUPLESTORE;
    enr->metadata.tuple_count = -1;
    return enr;
}

TEST(QueryEnvTest, LookupsFindTheFirstOfANameAndRemovalIsQuietWhenAbsent)
{
    QueryEnv *env = create_queryEnv();
    TupleDesc descriptor = CreateTemplateTupleDesc(1);
    ENR *first = make_enr("new_rows", descriptor);
    ENR *second = make_enr("new_rows", nullptr);
    ENR *other = make_enr("old_rows", nullptr);
    register_ENR(env, first);
    register_ENR(env, other);
    register_ENR(env, second);

    EXPECT_EQ(get_ENR(env, "new_rows"), first);
    EXPECT_EQ(get_visible_ENR_metadata(env, "old_rows"), &other->metadata);
    EXPECT_EQ(get_ENR(env, "New_Rows"), nullptr);
    EXPECT_EQ(get_ENR(env, "missing"), nullptr);
    EXPECT_EQ(ENRMetadataGetTupDesc(&first->metadata), descriptor);

    unregister_ENR(env, "missing");
    unregister_ENR(nullptr, "new_rows");
    EXPECT_EQ(get_ENR(env, "new_rows"), first);
    unregister_ENR(env, "new_rows");
    EXPECT_EQ(get_ENR(env, "new_rows"), second);
    EXPECT_EQ(get_ENR(env, "old_rows"), other);

    EXPECT_EQ(get_ENR(nullptr, "old_rows"), nullptr);
    EXPECT_EQ(get_visible_ENR_metadata(nullptr, "old_rows"), nullptr);
}

TEST(InjectionPointTest, EveryEntryIsRefusedInThisBuild)
{
    struct Case
    {
        const char *entry;
        std::function<void()> call;
        const char *message;
    };
    const Case cases[] = {
        {"attach", [] { InjectionPointAttach("point", "lib", "fn", nullptr, 0); },
         "injection points are not supported by this build"},
        {"detach", [] { InjectionPointDetach("point"); },
         "Injection points are not supported by this build"},
        {"load", [] { InjectionPointLoad("point"); },
         "Injection points are not supported by this build"},
        {"run", [] { InjectionPointRun("point", nullptr); },
         "Injection points are not supported by this build"},
        {"cached", [] { InjectionPointCached("point", nullptr); },
         "Injection points are not supported by this build"},
        {"attached?", [] { IsInjectionPointAttached("point"); },
         "Injection points are not supported by this build"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_message(c.call), c.message) << c.entry;
    EXPECT_EQ(InjectionPointShmemSize(), 0u);
    InjectionPointShmemInit();
}

TEST(ResourceUsageTest, ReportHasSecondsAndHundredths)
{
    const char *format = "CPU: user: [0-9]+\\.[0-9]{2} s, system: [0-9]+\\.[0-9]{2} s, "
                         "elapsed: ([0-9]+)\\.([0-9]{2}) s";
    ResourceUsageSnapshot start;
    qz_rusage_init(&start);
    std::vector<std::string> match;
    std::string report = qz_rusage_show(&start);
    ASSERT_TRUE(regex_full_match(report, format, &match)) << report;
    EXPECT_EQ(match[0], "0");

    /* A start whose microseconds exceed now's borrows a second instead of going negative. */
    start.wall_seconds -= 2;
    start.wall_microseconds = 999999;
    report = qz_rusage_show(&start);
    ASSERT_TRUE(regex_full_match(report, format, &match)) << report;
    EXPECT_TRUE(match[0] == "1" || match[0] == "2") << report;
}

} // namespace

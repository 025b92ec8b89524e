/*
 * objectaccess_test.cpp
 *    The run functions of the object access hooks: each calls the installed hook once with
 *    its event, catalog, object and argument record; a denial of a schema search comes back
 *    to the caller; an error raised by the hook reaches the caller and leaves the next call
 *    working.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "../../support/error_capture.h"
#include "catalog/objectaccess.h"

namespace {

struct AccessCall
{
    ObjectAccessKind kind;
    Oid class_id;
    Oid object_id;
    std::string object_name;
    int sub_id;
    bool has_args;
    int64 first_field; /* internal_op, drop_flags or aux_object_id */
    bool second_field; /* internal_op of an alteration; error_on_violation of a search */
};

std::vector<AccessCall> access_calls;
bool access_deny_search = false;
bool access_raise = false;

AccessCall
describe_access(ObjectAccessKind kind, Oid class_id, int sub_id, void *arg)
{
    AccessCall call = {kind, class_id, InvalidOid, "", sub_id, arg != nullptr, 0, false};
    switch (kind) {
        case ACCESS_POST_CREATE:
            call.first_field = ((PostCreateAccessArgs *) arg)->internal_op;
            break;
        case ACCESS_DROP:
            call.first_field = ((DropAccessArgs *) arg)->drop_flags;
            break;
        case ACCESS_POST_ALTER:
            call.first_field = ((PostAlterAccessArgs *) arg)->aux_object_id;
            call.second_field = ((PostAlterAccessArgs *) arg)->internal_op;
            break;
        case ACCESS_NAMESPACE_SEARCH: {
            auto *search = (NamespaceSearchAccessArgs *) arg;
            EXPECT_TRUE(search->allowed);
            call.second_field = search->error_on_violation;
            if (access_deny_search)
                search->allowed = false;
            break;
        }
        default:
            break;
    }
    return call;
}

void
record_access(ObjectAccessKind kind, Oid class_id, Oid object_id, int sub_id, void *arg)
{
    if (access_raise)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("vetoed by the hook"));
    AccessCall call = describe_access(kind, class_id, sub_id, arg);
    call.object_id = object_id;
    access_calls.push_back(call);
}

void
record_access_by_name(ObjectAccessKind kind, Oid class_id, const char *name, int sub_id,
                      void *arg)
{
    AccessCall call = describe_access(kind, class_id, sub_id, arg);
    call.object_name = name;
    access_calls.push_back(call);
}

class ObjectAccessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        access_calls.clear();
        access_deny_search = false;
        access_raise = false;
        object_access_hook = record_access;
        object_access_hook_str = record_access_by_name;
    }

    void TearDown() override
    {
        object_access_hook = nullptr;
        object_access_hook_str = nullptr;
    }
};

TEST_F(ObjectAccessTest, EachRunFunctionCallsTheHookOnceWithItsRecord)
{
    RunObjectPostCreateHook(1259, 16384, 2, true);
    RunObjectDropHook(1247, 16385, 0, 5);
    RunObjectPostAlterHook(1255, 16386, 0, 16387, false);
    RunObjectTruncateHook(16388);
    RunFunctionExecuteHook(16389);
    EXPECT_TRUE(RunNamespaceSearchHook(16390, true));

    struct
    {
        ObjectAccessKind kind;
        Oid class_id;
        Oid object_id;
        int sub_id;
        bool has_args;
        int64 first_field;
        bool second_field;
    } expected[] = {
        {ACCESS_POST_CREATE, 1259, 16384, 2, true, 1, false},
        {ACCESS_DROP, 1247, 16385, 0, true, 5, false},
        {ACCESS_POST_ALTER, 1255, 16386, 0, true, 16387, false},
        {ACCESS_TRUNCATE, 1259, 16388, 0, false, 0, false},
        {ACCESS_FUNCTION_EXECUTE, 1255, 16389, 0, false, 0, false},
        {ACCESS_NAMESPACE_SEARCH, 2615, 16390, 0, true, 0, true},
    };
    ASSERT_EQ(access_calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const AccessCall &call = access_calls[i];
        EXPECT_EQ(call.kind, expected[i].kind) << i;
        EXPECT_EQ(call.class_id, expected[i].class_id) << i;
        EXPECT_EQ(call.object_id, expected[i].object_id) << i;
        EXPECT_EQ(call.sub_id, expected[i].sub_id) << i;
        EXPECT_EQ(call.has_args, expected[i].has_args) << i;
        EXPECT_EQ(call.first_field, expected[i].first_field) << i;
        EXPECT_EQ(call.second_field, expected[i].second_field) << i;
    }
}

TEST_F(ObjectAccessTest, NamedObjectsGoToTheNameHook)
{
    RunObjectPostAlterHookStr(6243, "work_mem", 0x2000, 3, true);
    RunFunctionExecuteHookStr("f");
    access_deny_search = true;
    EXPECT_FALSE(RunNamespaceSearchHookStr("s", false));

    ASSERT_EQ(access_calls.size(), 3u);
    EXPECT_EQ(access_calls[0].kind, ACCESS_POST_ALTER);
    EXPECT_EQ(access_calls[0].class_id, 6243u);
    EXPECT_EQ(access_calls[0].object_name, "work_mem");
    EXPECT_EQ(access_calls[0].sub_id, 0x2000);
    EXPECT_EQ(access_calls[0].first_field, 3);
    EXPECT_TRUE(access_calls[0].second_field);
    EXPECT_EQ(access_calls[1].class_id, 1255u);
    EXPECT_FALSE(access_calls[1].has_args);
    EXPECT_EQ(access_calls[2].class_id, 2615u);
    EXPECT_EQ(access_calls[2].object_name, "s");
    EXPECT_FALSE(access_calls[2].second_field);
}

TEST_F(ObjectAccessTest, AnErrorOfTheHookReachesTheCaller)
{
    access_raise = true;
    ErrorData *error = capture_error([] { RunObjectDropHook(1259, 16384, 0, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);
    EXPECT_STREQ(error->message, "vetoed by the hook");

    access_raise = false;
    RunObjectDropHook(1259, 16384, 0, 0);
    EXPECT_EQ(access_calls.size(), 1u);
}

} // namespace

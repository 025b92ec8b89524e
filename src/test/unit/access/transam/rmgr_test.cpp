/*
 * rmgr_test.cpp
 *    The resource-manager table: the built-in rows, the id classes, registration of a
 *    module's manager with each of its refusals, and the one error for an unknown id.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/rmgr.h"
#include "error_capture.h"
#include "miscadmin.h"

namespace {

void
test_redo(struct XLogReaderState *record)
{
}

void
test_desc(struct StringInfoData *buf, struct XLogReaderState *record)
{
}

const char *
test_identify(uint8 info)
{
    return nullptr;
}

RmgrData
custom_rmgr(const char *name)
{
    RmgrData rmgr = {};
    rmgr.rm_name = name;
    rmgr.rm_redo = test_redo;
    rmgr.rm_desc = test_desc;
    rmgr.rm_identify = test_identify;
    return rmgr;
}

TEST(RmgrTable, HasTheBuiltInRowsAndNothingElse)
{
    const char *const names[] = {"XLOG",     "Transaction", "Storage",   "CLOG",
                                 "Database", "Tablespace",  "MultiXact", "RelMap",
                                 "Standby",  "Heap2",       "Heap",      "Btree",
                                 "Hash",     "Gin",         "Gist",      "Sequence",
                                 "SPGist",   "BRIN",        "CommitTs",  "ReplicationOrigin",
                                 "Generic",  "LogicalMessage"};
    static_assert(sizeof(names) / sizeof(names[0]) == RM_N_BUILTIN_IDS);
    for (int id = 0; id <= RM_MAX_ID; id++) {
        SCOPED_TRACE(id);
        if (id < RM_N_BUILTIN_IDS) {
            ASSERT_TRUE(RmgrIdIsRegistered(id));
            EXPECT_STREQ(RmgrTable[id].rm_name, names[id]);
            EXPECT_NE(RmgrTable[id].rm_redo, nullptr);
            EXPECT_NE(RmgrTable[id].rm_desc, nullptr);
            EXPECT_NE(RmgrTable[id].rm_identify, nullptr);
            EXPECT_TRUE(IsBuiltinRmgrId(id));
        } else {
            EXPECT_FALSE(RmgrIdIsRegistered(id));
            EXPECT_FALSE(IsBuiltinRmgrId(id));
        }
        EXPECT_EQ(IsCustomRmgrId(id), id >= 128);
    }
    /* Only the index managers prepare and finish replay; masks and decoders as listed. */
    for (int id : {RM_BTREE_ID, RM_GIN_ID, RM_GIST_ID, RM_SPGIST_ID})
        EXPECT_NE(RmgrTable[id].rm_startup, nullptr) << id;
    EXPECT_EQ(RmgrTable[RM_HASH_ID].rm_startup, nullptr);
    EXPECT_EQ(RmgrTable[RM_HEAP_ID].rm_mask, RmgrTable[RM_HEAP2_ID].rm_mask);
    EXPECT_EQ(RmgrTable[RM_XLOG_ID].rm_mask, nullptr);
    EXPECT_NE(RmgrTable[RM_LOGICALMSG_ID].rm_decode, nullptr);
    EXPECT_EQ(RmgrTable[RM_SMGR_ID].rm_decode, nullptr);
}

TEST(RmgrTable, UnknownIdsFailWithOneError)
{
    ErrorData *error = capture_error([] { (void) LookupRmgr(50); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "resource manager with ID 50 not registered");
    EXPECT_STREQ(error->hint, "Include the extension module that implements this resource "
                              "manager in \"shared_preload_libraries\".");
    FreeErrorData(error);
    EXPECT_STREQ(LookupRmgr(RM_HEAP_ID).rm_name, "Heap");
}

TEST(RmgrTable, RegistrationOfCustomManagers)
{
    bool saved_loading = process_shared_preload_libraries_in_progress;
    process_shared_preload_libraries_in_progress = true;

    struct
    {
        int id;
        const char *name;
        const char *message; /* null: accepted */
        const char *detail;
    } const cases[] = {
        {200, "", "custom resource manager name is invalid", nullptr},
        {21, "mine", "custom resource manager ID 21 is out of range", nullptr},
        {127, "mine", "custom resource manager ID 127 is out of range", nullptr},
        {128, "first", nullptr, nullptr},
        {255, "last", nullptr, nullptr},
        {128, "again", "failed to register custom resource manager \"again\" with ID 128",
         "Custom resource manager \"first\" already registered with the same ID."},
        {200, "heap", "failed to register custom resource manager \"heap\" with ID 200",
         "Existing resource manager with ID 10 has the same name."},
        {200, "HEAP", "failed to register custom resource manager \"HEAP\" with ID 200",
         "Existing resource manager with ID 10 has the same name."},
        {200, "FIRST", "failed to register custom resource manager \"FIRST\" with ID 200",
         "Existing resource manager with ID 128 has the same name."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        RmgrData rmgr = custom_rmgr(c.name);
        ErrorData *error = capture_error([&] { RegisterCustomRmgr((RmgrId) c.id, &rmgr); });
        if (c.message == nullptr) {
            EXPECT_EQ(error, nullptr);
            EXPECT_STREQ(RmgrTable[c.id].rm_name, c.name);
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.message);
        if (c.detail != nullptr)
            EXPECT_STREQ(error->detail, c.detail);
        FreeErrorData(error);
    }
    EXPECT_FALSE(RmgrIdIsRegistered(200));
    EXPECT_STREQ(LookupRmgr(255).rm_name, "last");

    /* After start-up, a module loaded by a session cannot register. */
    process_shared_preload_libraries_in_progress = false;
    RmgrData late = custom_rmgr("late");
    ErrorData *error = capture_error([&] { RegisterCustomRmgr(150, &late); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->detail, "Custom resource manager must be registered while initializing "
                                "modules in \"shared_preload_libraries\".");
    FreeErrorData(error);

    RmgrTable[128] = RmgrData{};
    RmgrTable[255] = RmgrData{};
    process_shared_preload_libraries_in_progress = saved_loading;
}

} // namespace

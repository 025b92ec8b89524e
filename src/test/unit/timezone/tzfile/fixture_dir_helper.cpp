/*
 * fixture_dir_helper.cpp
 *    Gives this test program an installation tree of its own in a temporary directory
 *    (bin/, share/timezone/ and share/outside/), so that the tests can place hand-made zone
 *    files where the library looks for them. The tree is removed at the end.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "miscadmin.h"
#include "tzfile_test_support.h"
#include "scratch_root.h"

std::string fixture_root;

namespace {

class FixtureZoneDirectory : public testing::Environment
{
  public:
    void SetUp() override
    {
        char pattern[256];
        make_scratch_dir_into("qztz-fixture-", pattern, sizeof(pattern));
        fixture_root = pattern;
        std::filesystem::create_directories(fixture_root + "/bin");
        std::filesystem::create_directories(fixture_root + "/share/timezone");
        std::filesystem::create_directories(fixture_root + "/share/outside");
        strlcpy(my_exec_path, (fixture_root + "/bin/norvex").c_str(), MAXQZPATH);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(fixture_zone_dir() + "/Locked",
                                     std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(fixture_root, ignored);
    }
};

const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new FixtureZoneDirectory);

} // namespace

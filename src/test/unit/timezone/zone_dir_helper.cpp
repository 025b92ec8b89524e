/*
 * zone_dir_helper.cpp
 *    Points the time-zone tests of this program at the zone files of the build tree
 *    (share/timezone, copied there by the build and installed from there), by giving the
 *    process an executable path inside the build tree before any zone is loaded.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "miscadmin.h"
#include "test_install.h"

namespace {

class BuildTreeZoneDirectory : public testing::Environment
{
  public:
    void SetUp() override
    {
        strlcpy(my_exec_path, build_file("bin/norvex").c_str(), MAXQZPATH);
    }
};

const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new BuildTreeZoneDirectory);

} // namespace

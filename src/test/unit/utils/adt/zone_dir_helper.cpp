/*
 * zone_dir_helper.cpp
 *    Points the date/time tests of this program at the zone files and abbreviation sets of
 *    the build tree (share/timezone and share/timezonesets, copied there by the build), by
 *    giving the process an executable path inside the build tree before any zone is loaded.
 *    The tests pin their zones by name, never the machine's own zone.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "miscadmin.h"

namespace {

class BuildTreeZoneDirectory : public testing::Environment
{
  public:
    void SetUp() override
    {
        strlcpy(my_exec_path, NORVEX_BUILD_DIR "/bin/norvex", MAXQZPATH);
    }
};

const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new BuildTreeZoneDirectory);

} // namespace

/*
 * share_dir_helper.cpp
 *    Points the settings tests of this program at the share files of the build tree (the
 *    time-zone abbreviation sets that timezone_abbreviations loads, copied there by the
 *    build), by giving the process an executable path inside the build tree before any test
 *    runs. Tests that need an installation of their own set the path and restore it.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "miscadmin.h"
#include "test_install.h"

namespace {

class BuildTreeShareDirectory : public testing::Environment
{
  public:
    void SetUp() override
    {
        strlcpy(my_exec_path, build_file("bin/norvex").c_str(), MAXQZPATH);
    }
};

const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new BuildTreeShareDirectory);

} // namespace

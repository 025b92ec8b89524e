/*
 * test_main_fe.cpp
 *    Entry of the unit-test programs for the client build of the shared routines.
 *    Scratch files of the tests live below the program's own directory, removed at its exit.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include "support/scratch_root.h"

int
main(int argc, char **argv)
{
    enter_scratch_root();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

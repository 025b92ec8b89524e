/*
 * test_main_fe.cpp
 *    Entry of the unit-test programs for the client build of the shared routines.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

int
main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

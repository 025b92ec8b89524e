/*
 * test_main.cpp
 *    Entry of every server-side unit-test program: the process is prepared as the server's
 *    own entry prepares it (memory contexts, stack base) before the tests run.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "miscadmin.h"
#include "utils/memutils.h"

int
main(int argc, char **argv)
{
    MyProcPid = getpid();
    MemoryContextInit();
    set_stack_base();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

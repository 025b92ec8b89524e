/*
 * test_main.cpp
 *    Entry of every server-side unit-test program: the process is prepared as the server's
 *    own entry prepares it (memory contexts, stack base) before the tests run.
 *    Scratch files of the tests live below the program's own directory, removed at its exit.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "miscadmin.h"
#include "utils/memutils.h"

#include "support/scratch_root.h"

int
main(int argc, char **argv)
{
    MyProcPid = getpid();
    MemoryContextInit();
    set_stack_base();
    enter_scratch_root();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

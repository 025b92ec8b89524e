/*
 * main.cpp
 *    Entry point of the cluster initialisation program; the work is in driver.cpp.
 */
#include "qz_frontend.h"

#include "mkcluster.h"

int
main(int argc, char *argv[])
{
    return mkcluster_main(argc, argv);
}

/*
 * main.cpp
 *    The server control program: starts, stops, signals and inspects the server of one data
 *    directory (see qz_ctl.h).
 */
#include "qz_frontend.h"

#include "qz_ctl.h"

int
main(int argc, char *argv[])
{
    return qz_ctl_main(argc, argv);
}

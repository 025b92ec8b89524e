/*
 * main.cpp
 *    The interactive terminal program; everything happens in terminal_main.
 */
#include "qz_frontend.h"

#include "startup.h"

int
main(int argc, char *argv[])
{
    return terminal_main(argc, argv);
}

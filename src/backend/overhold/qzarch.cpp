/*
 * qzarch.cpp
 *    The log archiver process.
 *
 * PLACEHOLDER until this area is built: the archiver's state takes no room in the main
 * segment and holds nothing yet.
 */
#include "norvex.h"

#include "overhold/qzarch.h"

Size
QzArchShmemSize(void)
{
    return 0;
}

void
QzArchShmemInit(void)
{
}

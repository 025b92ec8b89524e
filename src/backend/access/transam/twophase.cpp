/*
 * twophase.cpp
 *    Prepared transactions (two-phase commit).
 *
 * PLACEHOLDER until this area is built: the prepared-transaction state takes no room in the
 * main segment and holds nothing yet.
 */
#include "norvex.h"

#include "access/twophase.h"

Size
TwoPhaseShmemSize(void)
{
    return 0;
}

void
TwoPhaseShmemInit(void)
{
}

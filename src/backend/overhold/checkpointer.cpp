/*
 * checkpointer.cpp
 *    The checkpointer process.
 *
 * PLACEHOLDER until this area is built: the checkpointer's request queue takes no room in
 * the main segment and holds nothing yet.
 */
#include "norvex.h"

#include "overhold/checkpointer.h"

Size
CheckpointerShmemSize(void)
{
    return 0;
}

void
CheckpointerShmemInit(void)
{
}

/*
 * aio_init.cpp
 *    Asynchronous I/O's place in the main segment.
 *
 * PLACEHOLDER until this area is built: the asynchronous-I/O handles takes no room in the
 * main segment and holds nothing yet.
 */
#include "norvex.h"

#include "storage/aio.h"

Size
AioShmemSize(void)
{
    return 0;
}

void
AioShmemInit(void)
{
}

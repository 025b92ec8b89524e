/*
 * aio.cpp
 *    Asynchronous I/O handles.
 *
 * PLACEHOLDER until the buffer manager builds asynchronous I/O: no I/O is ever in flight,
 * so releasing a handle only takes its node off the owner's list (which keeps the owner's
 * release loop finite).
 */
#include "norvex.h"

#include "storage/aio.h"
#include "utils/resowner.h"

void
qzaio_io_release_resowner(dring_node *node, bool is_abort)
{
    ResourceOwnerForgetAioHandle(CurrentResourceOwner, node);
}

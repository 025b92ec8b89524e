/*
 * aio.cpp
 *    Asynchronous I/O handles.
 *
 * PLACEHOLDER until the buffer manager builds asynchronous I/O: no I/O is ever in flight,
 * so releasing a handle only takes its node off the owner's list (which keeps the owner's
 * release loop finite); the hooks of io_max_concurrency and io_method accept every value, a
 * process has no I/O state to set up, and a closing descriptor has no I/O to wait for.
 */
#include "norvex.h"

#include "storage/aio.h"
#include "utils/guc_hooks.h"
#include "utils/resowner.h"

void
qzaio_io_release_resowner(dring_node *node, bool is_abort)
{
    ResourceOwnerForgetAioHandle(CurrentResourceOwner, node);
}

bool
check_io_max_concurrency(int *newval, void **extra, GucSource source)
{
    return true;
}

void
assign_io_method(int newval, void *extra)
{
}

void
qzaio_closing_fd(int fd)
{
}

void
qzaio_init_backend(void)
{
}

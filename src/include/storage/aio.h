/*
 * storage/aio.h
 *    Asynchronous I/O handles as resource owners see them.
 *
 * PLACEHOLDER until the buffer manager builds asynchronous I/O: a handle is known to a
 * resource owner only by the list node it links into the owner's list, and the file layer
 * announces closing descriptors.
 */
#ifndef STORAGE_AIO_H
#define STORAGE_AIO_H

#include "lib/ilist.h"

/*
 * Releases the handle whose resource-owner list node is given (the owner being released is
 * CurrentResourceOwner); unlinks the node from the owner's list before anything else.
 */
void qzaio_io_release_resowner(dring_node *node, bool is_abort);

/*
 * Called before a file descriptor is closed, so that no I/O still in flight on it is left
 * without its descriptor.
 */
void qzaio_closing_fd(int fd);

/* Sets up the process's asynchronous-I/O state. */
void qzaio_init_backend(void);

/* Size and create-or-attach of the asynchronous-I/O handles in the main segment. */
Size AioShmemSize(void);
void AioShmemInit(void);

#endif /* STORAGE_AIO_H */

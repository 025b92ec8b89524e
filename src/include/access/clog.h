/*
 * access/clog.h
 *    The commit log.
 */
#ifndef ACCESS_CLOG_H
#define ACCESS_CLOG_H

/* Size and create-or-attach of the commit log's buffers in the main segment. */
Size CLOGShmemSize(void);
void CLOGShmemInit(void);

#endif /* ACCESS_CLOG_H */

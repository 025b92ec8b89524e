/*
 * copy.h
 *    Client-side COPY: moving the data of a COPY statement between the server and a
 *    stream of the terminal.
 */
#ifndef QZTERM_COPY_H
#define QZTERM_COPY_H

#include "qz_frontend.h"

#include <cstdio>

#include "libzk-fe.h"

/* Receives COPY TO STDOUT data into stream (null: discarded); *final_result is the end result. */
bool copy_result_to_stream(ZkConn *connection, FILE *stream, ZkResult **final_result);
/* Sends COPY FROM STDIN data read from stream; *final_result is the end result. */
bool copy_stream_to_server(ZkConn *connection, FILE *stream, bool binary,
                           ZkResult **final_result);

#endif /* QZTERM_COPY_H */

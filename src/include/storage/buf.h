/*
 * storage/buf.h
 *    Buffer numbers: shared buffers count from 1, local buffers of temporary relations from
 *    -1 down; 0 is no buffer.
 */
#ifndef STORAGE_BUF_H
#define STORAGE_BUF_H

typedef int Buffer;

#define InvalidBuffer 0

static inline bool
BufferIsValid(Buffer buffer)
{
    return buffer != InvalidBuffer;
}

#endif /* STORAGE_BUF_H */

/*
 * tcop/fastpath.h
 *    The fast-path function call of the protocol.
 *
 * PLACEHOLDER until fast-path calls exist: only the entry from the command loop.
 */
#ifndef TCOP_FASTPATH_H
#define TCOP_FASTPATH_H

#include "lib/stringinfo.h"

/* Runs the function call of one 'F' message, whose body is msgBuf. */
void HandleFunctionRequest(StringInfo msgBuf);

#endif /* TCOP_FASTPATH_H */

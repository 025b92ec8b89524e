/*
 * instrument.cpp
 *    Per-process usage counters of buffers and of the log.
 *
 * PLACEHOLDER until executor instrumentation exists: the counters are kept, and nothing
 * reads them per statement yet.
 */
#include "norvex.h"

#include "executor/instrument.h"

BufferUsage qzBufferUsage;
WalUsage qzWalUsage;

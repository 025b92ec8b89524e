/*
 * instrument.cpp
 *    Per-process counters of buffer usage.
 *
 * PLACEHOLDER until executor instrumentation exists: the counters are kept, and nothing
 * reads them yet.
 */
#include "norvex.h"

#include "executor/instrument.h"

BufferUsage qzBufferUsage;

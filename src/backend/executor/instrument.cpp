/*
 * instrument.cpp
 *    Usage counters of the process.
 *
 * PLACEHOLDER until the executor's instrumentation exists: the log usage totals are kept,
 * but nothing reads them per statement yet.
 */
#include "norvex.h"

#include "executor/instrument.h"

WalUsage qzWalUsage;

/*
 * execMain.cpp
 *    Executor entry: start, run and end of a query's plan.
 *
 * PLACEHOLDER until the executor exists: no plan is ever initialised, so the flag that marks
 * the initialisation of a parallel plan stays off.
 */
#include "norvex.h"

#include "executor/executor.h"

bool InsideGatherInitPhase = false;

/*
 * bgworker.cpp
 *    Background workers.
 *
 * PLACEHOLDER until background workers exist: no process is a background worker.
 */
#include "norvex.h"

#include "overhold/bgworker.h"

BackgroundWorker *MyBgworkerEntry = nullptr;

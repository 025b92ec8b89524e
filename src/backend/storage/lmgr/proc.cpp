/*
 * proc.cpp
 *    The process's shared entry.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process entries: no process
 * claims an entry yet, so MyProc stays null.
 */
#include "norvex.h"

#include "storage/proc.h"

QZPROC *MyProc = nullptr;

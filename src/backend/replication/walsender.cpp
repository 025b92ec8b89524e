/*
 * walsender.cpp
 *    The log sender of a replication connection.
 *
 * PLACEHOLDER until replication exists: no process is a log sender.
 */
#include "norvex.h"

#include "replication/walsender.h"

bool am_walsender = false;
bool am_db_walsender = false;

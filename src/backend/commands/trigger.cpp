/*
 * trigger.cpp
 *    Triggers.
 *
 * PLACEHOLDER until triggers exist: the assign hook of session_replication_role, which
 * changes nothing else.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

void
assign_session_replication_role(int newval, void *extra)
{
}

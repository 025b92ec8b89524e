/*
 * commands/prepare.h
 *    Prepared statements of a session.
 *
 * PLACEHOLDER until prepared statements exist (see prepare.cpp): the store by name that
 * the protocol's Parse, Bind, Describe and Close use.
 */
#ifndef COMMANDS_PREPARE_H
#define COMMANDS_PREPARE_H

#include "utils/plancache.h"
#include "utils/timestamp.h"

typedef struct PreparedStatement
{
    char stmt_name[64];            /* the name, the store's key */
    CachedPlanSource *plansource;  /* the statement, saved in the plan cache */
    bool from_sql;                 /* made by PREPARE rather than by a Parse message */
    TimestampTz prepare_time;
} PreparedStatement;

/* Stores a saved plan source under a new name; a name in use is an ERROR. */
void StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql);
/* The statement of that name; a missing one is an ERROR when throwError, else null. */
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);
/* Drops the named prepared statement; a missing one is an ERROR unless showError is false. */
void DropPreparedStatement(const char *stmt_name, bool showError);

#endif /* COMMANDS_PREPARE_H */

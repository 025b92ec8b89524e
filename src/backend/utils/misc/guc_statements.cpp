/*
 * guc_statements.cpp
 *    SET, RESET and SHOW as statements.
 *
 * PLACEHOLDER until the settings statements exist: each refuses with an ERROR.
 */
#include "norvex.h"

#include "utils/guc.h"

qz_noreturn static void
settings_statement_not_available(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("SET, RESET and SHOW are not available in this build yet"));
    qz_unreachable();
}

void
ExecSetVariableStmt(struct VariableSetStmt *stmt, bool isTopLevel)
{
    settings_statement_not_available();
}

void
SetQZVariable(const char *name, List *args, bool is_local)
{
    settings_statement_not_available();
}

void
GetQZVariable(const char *name, struct DestReceiver *dest)
{
    settings_statement_not_available();
}

struct TupleDescData *
GetQZVariableResultDesc(const char *name)
{
    settings_statement_not_available();
}

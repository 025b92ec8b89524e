/*
 * rowsecurity.cpp
 *    Row-level security policies applied to queries.
 *
 * PLACEHOLDER until row-level security is built: no relation has policies.
 */
#include "norvex.h"

#include "rewrite/rowsecurity.h"

#include "nodes/qz_list.h"

/* Stand-in until row-level security is built. */
void
get_row_security_policies(Query *root, RangeTblEntry *rte, int rt_index, List **securityQuals,
                          List **withCheckOptions, bool *hasRowSecurity, bool *hasSubLinks)
{
    *securityQuals = NIL;
    *withCheckOptions = NIL;
    *hasRowSecurity = false;
    *hasSubLinks = false;
}

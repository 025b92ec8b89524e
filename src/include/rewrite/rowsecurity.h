/*
 * rewrite/rowsecurity.h
 *    Row-level security: the conditions a relation's policies add to a query.
 */
#ifndef REWRITE_ROWSECURITY_H
#define REWRITE_ROWSECURITY_H

#include "nodes/query_nodes.h"

struct List;

/*
 * The security conditions and check options the policies of the relation of entry rt_index
 * add for the query; the lists stay empty and the flags false when none apply.
 */
void get_row_security_policies(Query *root, RangeTblEntry *rte, int rt_index,
                               struct List **securityQuals, struct List **withCheckOptions,
                               bool *hasRowSecurity, bool *hasSubLinks);

#endif /* REWRITE_ROWSECURITY_H */

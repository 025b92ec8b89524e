/*
 * nodes/makefuncs.h
 *    Constructors of node trees.
 *
 * PLACEHOLDER until the node constructors are built: only makeConst.
 */
#ifndef NODES_MAKEFUNCS_H
#define NODES_MAKEFUNCS_H

#include "nodes/expr_nodes.h"

/*
 * A new constant. A non-null variable-length value (constlen -1) is stored expanded, so a
 * constant never holds a compressed or out-of-line value. The location is -1.
 */
Const *makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int constlen,
                 Datum constvalue, bool constisnull, bool constbyval);

#endif /* NODES_MAKEFUNCS_H */

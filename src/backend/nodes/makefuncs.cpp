/*
 * makefuncs.cpp
 *    Constructors of node trees.
 *
 * PLACEHOLDER until the node constructors are built: only makeConst.
 */
#include "norvex.h"

#include "fmgr.h"
#include "nodes/makefuncs.h"

Const *
makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int constlen, Datum constvalue,
          bool constisnull, bool constbyval)
{
    Const *constant = makeNode(Const);

    if (!constisnull && constlen == -1)
        constvalue = PointerGetDatum(QZ_DETOAST_DATUM(constvalue));

    constant->consttype = consttype;
    constant->consttypmod = consttypmod;
    constant->constcollid = constcollid;
    constant->constlen = constlen;
    constant->constvalue = constvalue;
    constant->constisnull = constisnull;
    constant->constbyval = constbyval;
    constant->location = -1;
    return constant;
}

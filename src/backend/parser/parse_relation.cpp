/*
 * parse_relation.cpp
 *    Range-table lookups of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: get_rte_attribute_name answers from the entry's
 * alias and eref column lists only. The real lookup asks the catalog for the present name
 * of a relation's column (a column renamed after the tree was stored); there is no catalog
 * yet, so the name recorded in eref at analysis stands.
 */
#include "norvex.h"

#include "nodes/expr_nodes.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "parser/parse_relation.h"

char *
get_rte_attribute_name(RangeTblEntry *rte, AttrNumber attnum)
{
    if (attnum == InvalidAttrNumber)
        return (char *) "*";

    /* A column alias the user wrote wins over every other name. */
    if (rte->alias != nullptr && attnum > 0 && attnum <= list_length(rte->alias->colnames))
        return ((String *) list_nth(rte->alias->colnames, attnum - 1))->strval;

    if (rte->eref != nullptr && attnum > 0 && attnum <= list_length(rte->eref->colnames))
        return ((String *) list_nth(rte->eref->colnames, attnum - 1))->strval;

    elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum,
         rte->eref != nullptr ? rte->eref->aliasname : "?");
}

/* Stand-in until range-table namespaces are built. */
NSItem *
GetNSItemByRangeTablePosn(ParseState *, int, int)
{
    elog(ERROR, "nsitem not found (internal error)");
}

/* Stand-in until range-table namespaces are built. */
List *
expandNSItemVars(ParseState *, NSItem *, int, int, List **colnames)
{
    if (colnames != nullptr)
        *colnames = NIL;
    return NIL;
}

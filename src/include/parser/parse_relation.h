/*
 * parser/parse_relation.h
 *    Range-table lookups of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: only the column name of a range-table entry.
 */
#ifndef PARSER_PARSE_RELATION_H
#define PARSER_PARSE_RELATION_H

#include "access/attnum.h"
#include "nodes/qz_list.h"
#include "parser/parse_node.h"

struct RangeTblEntry;

/*
 * The name of column attnum of the entry: "*" for 0, the user alias's name for that column
 * when it gives one, otherwise the entry's own (eref) name. ERROR when there is none.
 */
char *get_rte_attribute_name(struct RangeTblEntry *rte, AttrNumber attnum);

/* The namespace item of range-table position varno, sublevels_up levels up. */
struct NSItem *GetNSItemByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up);
/*
 * The Vars of the item's visible columns at that level, each with the location; *colnames
 * (when given) receives their names.
 */
List *expandNSItemVars(ParseState *pstate, struct NSItem *nsitem, int sublevels_up,
                       int location, List **colnames);

#endif /* PARSER_PARSE_RELATION_H */

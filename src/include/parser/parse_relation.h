/*
 * parser/parse_relation.h
 *    Range-table lookups of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: only the column name of a range-table entry, and
 * stand-ins for the expansion of an entry's columns and the target-entry lookup.
 */
#ifndef PARSER_PARSE_RELATION_H
#define PARSER_PARSE_RELATION_H

#include "access/attnum.h"
#include "nodes/expr_nodes.h"

struct List;
struct RangeTblEntry;
struct TargetEntry;

/*
 * The name of column attnum of the entry: "*" for 0, the user alias's name for that column
 * when it gives one, otherwise the entry's own (eref) name. ERROR when there is none.
 */
char *get_rte_attribute_name(struct RangeTblEntry *rte, AttrNumber attnum);

/*
 * The entry's columns as names and as Vars of position rtindex at level sublevels_up
 * (either output may be null); dropped columns appear as "" and a null int4 constant only
 * when include_dropped.
 */
void expandRTE(struct RangeTblEntry *rte, int rtindex, int sublevels_up,
               VarReturningKind returning_type, int location, bool include_dropped,
               struct List **colnames, struct List **colvars);

/* The first entry of the target list with that result number, or null. */
struct TargetEntry *get_tle_by_resno(struct List *tlist, AttrNumber resno);

#endif /* PARSER_PARSE_RELATION_H */

/*
 * parser/parse_relation.h
 *    Range-table lookups of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: only the column name of a range-table entry.
 */
#ifndef PARSER_PARSE_RELATION_H
#define PARSER_PARSE_RELATION_H

#include "access/attnum.h"

struct RangeTblEntry;

/*
 * The name of column attnum of the entry: "*" for 0, the user alias's name for that column
 * when it gives one, otherwise the entry's own (eref) name. ERROR when there is none.
 */
char *get_rte_attribute_name(struct RangeTblEntry *rte, AttrNumber attnum);

#endif /* PARSER_PARSE_RELATION_H */

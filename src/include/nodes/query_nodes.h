/*
 * nodes/query_nodes.h
 *    Query, range-table and raw parse nodes.
 *
 * The structs and enumerations are generated from nodes/nodedefs.txt (group "query_nodes");
 * declarations that the table cannot express are added here by hand.
 */
#ifndef NODES_QUERY_NODES_H
#define NODES_QUERY_NODES_H

#include "nodes/query_nodes_defs.h"

/* Bits of WindowClause.frameOptions: the frame mode, its bounds and its exclusion. */
#define FRAMEOPTION_NONDEFAULT 0x00001            /* any frame option given */
#define FRAMEOPTION_RANGE 0x00002                 /* RANGE mode */
#define FRAMEOPTION_ROWS 0x00004                  /* ROWS mode */
#define FRAMEOPTION_GROUPS 0x00008                /* GROUPS mode */
#define FRAMEOPTION_BETWEEN 0x00010               /* BETWEEN given */
#define FRAMEOPTION_START_UNBOUNDED_PRECEDING 0x00020
#define FRAMEOPTION_END_UNBOUNDED_PRECEDING 0x00040 /* (disallowed) */
#define FRAMEOPTION_START_UNBOUNDED_FOLLOWING 0x00080 /* (disallowed) */
#define FRAMEOPTION_END_UNBOUNDED_FOLLOWING 0x00100
#define FRAMEOPTION_START_CURRENT_ROW 0x00200
#define FRAMEOPTION_END_CURRENT_ROW 0x00400
#define FRAMEOPTION_START_OFFSET_PRECEDING 0x00800
#define FRAMEOPTION_END_OFFSET_PRECEDING 0x01000
#define FRAMEOPTION_START_OFFSET_FOLLOWING 0x02000
#define FRAMEOPTION_END_OFFSET_FOLLOWING 0x04000
#define FRAMEOPTION_EXCLUDE_CURRENT_ROW 0x08000
#define FRAMEOPTION_EXCLUDE_GROUP 0x10000
#define FRAMEOPTION_EXCLUDE_TIES 0x20000

/* RANGE UNBOUNDED PRECEDING to CURRENT ROW, the frame of a window without frame options. */
#define FRAMEOPTION_DEFAULTS \
    (FRAMEOPTION_RANGE | FRAMEOPTION_START_UNBOUNDED_PRECEDING | FRAMEOPTION_END_CURRENT_ROW)

#endif /* NODES_QUERY_NODES_H */

/*
 * nodes/stmt_nodes.h
 *    Statement nodes: the raw statements the grammar builds for SQL commands and the small
 *    item nodes that occur only inside them.
 *
 * The structs and enumerations are generated from nodes/nodedefs.txt (group "stmt_nodes");
 * declarations that the table cannot express are added here by hand.
 */
#ifndef NODES_STMT_NODES_H
#define NODES_STMT_NODES_H

#include "nodes/stmt_nodes_defs.h"

/* DeclareCursorStmt.options: cursor option bits. */
#define CURSOR_OPT_BINARY 0x0001      /* BINARY */
#define CURSOR_OPT_SCROLL 0x0002      /* SCROLL */
#define CURSOR_OPT_NO_SCROLL 0x0004   /* NO SCROLL */
#define CURSOR_OPT_INSENSITIVE 0x0008 /* INSENSITIVE */
#define CURSOR_OPT_ASENSITIVE 0x0010  /* ASENSITIVE */
#define CURSOR_OPT_HOLD 0x0020        /* WITH HOLD */
#define CURSOR_OPT_FAST_PLAN 0x0100   /* plan for fetching the first rows fast */
#define CURSOR_OPT_PARALLEL_OK 0x0800 /* parallel plans are allowed */

/* FetchStmt.howMany of FETCH ALL: the largest count. */
#define FETCH_ALL QZ_INT32_MAX

#endif /* NODES_STMT_NODES_H */

/*
 * nodes/print.h
 *    Debug display of node trees: the node text form flowed into lines of bounded width or
 *    laid out one field per line, sent to standard output or to the server log, and terse
 *    one-line printers of range tables, expressions, target lists and path keys.
 *
 * The display never shows secrets: a role statement's password and a subscription's
 * connection string are written as a fixed mask (the stored text form is untouched).
 */
#ifndef NODES_PRINT_H
#define NODES_PRINT_H

#include "nodes/nodes.h"

struct List;

/* The node text flowed into lines of at most 78 characters. */
char *format_node_dump(const char *dump);
/* The node text one field per line, indented by nesting. */
char *pretty_format_node_dump(const char *dump);

/* The flowed (print) or indented (pprint) display of a node on standard output. */
void print(const void *obj);
void pprint(const void *obj);
/* The display as a report "title:" at the given level, its detail holding the tree. */
void elog_node_display(int elevel, const char *title, const void *obj, bool pretty);

/* Terse printers to standard output; they do not flush it. */
void print_rt(const struct List *rtable);
void print_expr(const Node *expr, const struct List *rtable);
void print_pathkeys(const struct List *pathkeys, const struct List *rtable);
void print_tl(const struct List *tlist, const struct List *rtable);

#endif /* NODES_PRINT_H */

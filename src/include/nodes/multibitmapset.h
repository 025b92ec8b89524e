/*
 * nodes/multibitmapset.h
 *    Multi-bitmapsets: sets of (index, member) pairs held as a List whose cell i holds the
 *    Bitmapset of the members paired with i (null for none). NIL is the empty set; null sets
 *    may stand anywhere in the list, at its end too.
 */
#ifndef NODES_MULTIBITMAPSET_H
#define NODES_MULTIBITMAPSET_H

#include "nodes/bitmapset.h"
#include "nodes/qz_list.h"

List *mbms_add_member(List *a, int listidx, int bitidx);
List *mbms_add_members(List *a, const List *b);
List *mbms_int_members(List *a, const List *b);
bool mbms_is_member(int listidx, int bitidx, const List *a);
Bitmapset *mbms_overlap_sets(const List *a, const List *b);

#endif /* NODES_MULTIBITMAPSET_H */

/*
 * ilist.cpp
 *    The one intrusive-list operation that is not a few pointer assignments: removing an
 *    arbitrary node from a singly linked list, which needs a walk to find its predecessor.
 *
 * Relies on nothing but lib/ilist.h. The list is only rewired, never allocated or freed.
 */
#include "norvex.h"

#include "lib/ilist.h"

void
slist_delete(slist_head *head, const slist_node *node)
{
    for (slist_node *link = &head->head; link->next != nullptr; link = link->next) {
        if (link->next == node) {
            link->next = node->next;
            return;
        }
    }
}

/*
 * nodes/nodes.h
 *    The tagged-node model: every tree structure of the server starts with a 32-bit NodeTag.
 *
 * This header holds only the tags that the runtime core uses so far (memory-context kinds,
 * the soft-error target and the list placeholder); the node infrastructure replaces it with
 * the generated tag catalogue, keeping the numbers of the first two kinds, which are part of
 * the module interface. The list's number is provisional.
 */
#ifndef NODES_NODES_H
#define NODES_NODES_H

enum NodeTag : int
{
    T_Invalid = 0,
    T_List = 1,
    T_ErrorSaveArea = 447,
    T_AllocSetContext = 474,
    T_GenerationContext = 475,
    T_SlabContext = 476,
    T_BumpContext = 477,
};

/* The common header of every node. */
struct Node
{
    NodeTag type;
};

#define nodeTag(nodeptr) (((const Node *) (nodeptr))->type)
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)

#endif /* NODES_NODES_H */

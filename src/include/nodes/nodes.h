/*
 * nodes/nodes.h
 *    The tagged-node model: every tree structure of the server starts with a 32-bit NodeTag,
 *    the only run-time type information the system has.
 *
 * The tag numbers (generated into nodes/nodetags.h from nodes/nodedefs.txt) run from 1 to 479
 * without gaps and never change: loadable modules create and test nodes by number. A node
 * made by makeNode is zero-filled apart from its tag, so every field its creator does not set
 * is zero, false or null. Generic operations (text write and read, copy, equality and query
 * jumbling, all generated from the same definitions) dispatch with one switch on the tag.
 *
 * This header also declares the entry points of the node text form: the writer (outfuncs.cpp)
 * and the generic reader (read.cpp, readfuncs.cpp).
 */
#ifndef NODES_NODES_H
#define NODES_NODES_H

#include "datum.h"
#include "nodes/nodetags.h"
#include "utils/palloc.h"

/* The common header of every node. */
struct Node
{
    NodeTag type;
};

#define nodeTag(nodeptr) (((const Node *) (nodeptr))->type)

/* Is a non-null node of the given type? One 32-bit comparison; callers test for null first. */
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)

/*
 * newNode: allocates a zero-filled node of the given size in the current memory context and
 * sets its tag. makeNode(Type) is the form every creator uses.
 */
static inline Node *
newNode(Size size, NodeTag tag)
{
    Node *result;

    Assert(size >= sizeof(Node));
    result = (Node *) palloc0(size);
    result->type = tag;
    return result;
}

#define makeNode(_type_) ((_type_ *) newNode(sizeof(_type_), T_##_type_))

/* ----------------------------------------------------------------
 * Deep copy and equality
 * ----------------------------------------------------------------
 */

/*
 * copyObjectImpl (copyfuncs.cpp): a deep copy of a node tree in the current memory context,
 * null for null. Every node, list, bitmapset, string, counted array and by-reference constant
 * of the copy is a new allocation; the few fields a type shares by design are named in the
 * node-definition table (copy=pointer).
 */
void *copyObjectImpl(const void *from);

/* copyObject: copyObjectImpl keeping the pointer's type. */
template <typename T>
static inline T *
copyObject(const T *from)
{
    return (T *) copyObjectImpl(from);
}

/*
 * equal (equalfuncs.cpp): whether two node trees say the same thing. Structural: source
 * locations, display forms and a few derived fields are not compared; constants are compared
 * as byte images. Allocates nothing.
 */
bool equal(const void *a, const void *b);

/* ----------------------------------------------------------------
 * Node text form
 * ----------------------------------------------------------------
 */
struct StringInfoData;
struct Bitmapset;

/* Writer (outfuncs.cpp). */
char *nodeToString(const void *obj);
char *nodeToStringWithLocations(const void *obj);
/*
 * The text of nodeToStringWithLocations for the debug display, which reaches logs: a role
 * statement's password and a subscription's connection string are masked. Never read back.
 */
char *nodeToStringForDisplay(const void *obj);
char *bmsToString(const struct Bitmapset *bms);
void outNode(struct StringInfoData *str, const void *obj);
void outToken(struct StringInfoData *str, const char *s);
void outBitmapset(struct StringInfoData *str, const struct Bitmapset *bms);
void outDatum(struct StringInfoData *str, Datum value, int32 typlen, bool typbyval);

/* Reader (read.cpp). */
void *stringToNode(const char *str);
void *nodeRead(const char *token, int tok_len);

#endif /* NODES_NODES_H */

/*
 * nodes/readfuncs.h
 *    The reader of the node text form, for code that reads fields itself: the per-label
 *    readers and the read callbacks of module-defined (extensible) nodes.
 *
 * The reader keeps one process-wide read position, set by stringToNode for the duration of
 * one read (saved and restored, so reads may nest). qz_strtok takes the next token from it:
 * a pointer into the text and a length, never NUL-terminated and never copied. The token
 * "<>" (a null pointer) has length 0. nodeRead reads one item, starting with a token already
 * taken or, given a null token, taking the next one itself.
 *
 * The readers of compound values take their tokens from the same position, right after a
 * field's ":name" token: readDatum a datum written by outDatum, readBitmapset the "(b ...)"
 * form, and the array readers "<>" (null) or exactly numCols elements in parentheses.
 */
#ifndef NODES_READFUNCS_H
#define NODES_READFUNCS_H

#include "nodes/nodes.h"

const char *qz_strtok(int *length);
char *debackslash(const char *token, int length);

/* Reads one braced node's label and fields (readfuncs.cpp); the read position is left on
 * the closing brace, which nodeRead takes. */
Node *parseNodeString(void);

Datum readDatum(bool typbyval);
struct Bitmapset *readBitmapset(void);
int16 *readAttrNumberCols(int numCols);
Oid *readOidCols(int numCols);
int32 *readIntCols(int numCols);
bool *readBoolCols(int numCols);

#endif /* NODES_READFUNCS_H */

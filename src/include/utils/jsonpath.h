/*
 * utils/jsonpath.h
 *    The JSON path language type.
 *
 * PLACEHOLDER until the JSON subsystem exists: only whether a path is mutable (see
 * adt/jsonpath.cpp); the stored form of a path is opaque here.
 */
#ifndef UTILS_JSONPATH_H
#define UTILS_JSONPATH_H

#include "fmgr.h"

struct JsonPath;
struct List;

#define DatumGetJsonPathP(d) ((struct JsonPath *) QZ_DETOAST_DATUM(d))

/*
 * Whether evaluating the path can give different results for the same input, given the
 * names and value expressions of its PASSING variables.
 */
bool jspIsMutable(struct JsonPath *path, struct List *varnames, struct List *varexprs);

#endif /* UTILS_JSONPATH_H */

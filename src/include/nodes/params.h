/*
 * nodes/params.h
 *    Parameter values bound to a statement.
 *
 * PLACEHOLDER until the executor builds parameter lists: the list is an opaque record.
 */
#ifndef NODES_PARAMS_H
#define NODES_PARAMS_H

typedef struct ParamListInfoData *ParamListInfo;

#endif /* NODES_PARAMS_H */

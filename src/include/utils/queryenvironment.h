/*
 * utils/queryenvironment.h
 *    The ephemeral relations (transition tables, for instance) visible to a query.
 *
 * PLACEHOLDER until the executor builds query environments: the environment is opaque.
 */
#ifndef UTILS_QUERYENVIRONMENT_H
#define UTILS_QUERYENVIRONMENT_H

typedef struct QueryEnvironment QueryEnvironment;

#endif /* UTILS_QUERYENVIRONMENT_H */

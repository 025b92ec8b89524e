/*
 * executor/execdesc.h
 *    The query descriptor: everything the executor needs to run one query.
 *
 * PLACEHOLDER until the executor exists: the descriptor is opaque and none is ever made.
 */
#ifndef EXECUTOR_EXECDESC_H
#define EXECUTOR_EXECDESC_H

typedef struct QueryDesc QueryDesc;

#endif /* EXECUTOR_EXECDESC_H */

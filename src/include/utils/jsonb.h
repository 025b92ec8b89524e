/*
 * utils/jsonb.h
 *    The jsonb type and its helpers.
 *
 * PLACEHOLDER until the JSON subsystem exists: only whether converting a type to jsonb is
 * immutable (see adt/jsonb.cpp).
 */
#ifndef UTILS_JSONB_H
#define UTILS_JSONB_H

/* Whether converting a value of that type to jsonb always gives the same result. */
bool to_jsonb_is_immutable(Oid typoid);

#endif /* UTILS_JSONB_H */

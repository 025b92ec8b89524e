/*
 * access/reloptions.h
 *    Storage options of relations, and the local options of operator classes.
 *
 * PLACEHOLDER until storage options exist: only the local option sets, which no operator
 * class fills yet (see reloptions.cpp).
 */
#ifndef ACCESS_RELOPTIONS_H
#define ACCESS_RELOPTIONS_H

struct List;

/* The options an operator class registers for its columns, and their record's size. */
typedef struct local_relopts
{
    struct List *options;    /* the registered options, in order */
    struct List *validators; /* callbacks that check the parsed record */
    Size record_size;        /* bytes of the parsed record */
} local_relopts;

/* An empty set whose parsed record has record_size bytes. */
void init_local_reloptions(local_relopts *relopts, Size record_size);
/* The record parsed from the option text array (0: none) against the set. */
void *build_local_reloptions(local_relopts *relopts, Datum options, bool validate);

#endif /* ACCESS_RELOPTIONS_H */

/*
 * storage/reinit.h
 *    Resetting unlogged relations to their empty initial state at start-up.
 */
#ifndef STORAGE_REINIT_H
#define STORAGE_REINIT_H

#include "common/relpath.h"

/* Operations of ResetUnloggedRelations; both may be given. */
#define UNLOGGED_RESET_CLEANUP 0x0001 /* remove every fork but the init fork */
#define UNLOGGED_RESET_INIT 0x0002    /* copy the init fork over the main fork */

void ResetUnloggedRelations(int op);

/*
 * Whether name is the file name of a segment of a relation fork ("16384", "16384_fsm",
 * "16384.1", "16384_init.2"); on failure the outputs are 0, InvalidForkNumber and 0.
 */
bool parse_filename_for_nontemp_relation(const char *name, RelFileNumber *relnumber,
                                         ForkNumber *fork, unsigned *segno);

#endif /* STORAGE_REINIT_H */

/*
 * utils/backend_progress.h
 *    Progress reporting of long-running commands.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef UTILS_BACKEND_PROGRESS_H
#define UTILS_BACKEND_PROGRESS_H

/* Ends the progress report of the running command. */
void qzstat_progress_end_command(void);

#endif /* UTILS_BACKEND_PROGRESS_H */

/*
 * commands/portalcmds.h
 *    The cursor commands' part of portals: the default cleanup hook and the copying of a
 *    holdable cursor's remaining rows at commit.
 *
 * PLACEHOLDER until the cursor commands exist (see portalcmds.cpp).
 */
#ifndef COMMANDS_PORTALCMDS_H
#define COMMANDS_PORTALCMDS_H

#include "utils/portal.h"

/* The default cleanup hook: shuts down a running executor and releases what cursors hold. */
void PortalCleanup(Portal portal);

/*
 * Runs the rest of a holdable cursor's query into its hold store, restores the cursor
 * position and shuts the executor down.
 */
void PersistHoldablePortal(Portal portal);

#endif /* COMMANDS_PORTALCMDS_H */

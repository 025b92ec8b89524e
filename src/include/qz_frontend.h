/*
 * qz_frontend.h
 *    First include of client-side code (client programs and the client build of the shared
 *    routines). Allocation goes through the client memory family, which ends the program
 *    with "out of memory" instead of returning null.
 */
#ifndef QZ_FRONTEND_H
#define QZ_FRONTEND_H

#ifndef QZ_FRONTEND
#define QZ_FRONTEND
#endif

#include "qzbase.h"

#include "common/fe_memutils.h"

#endif /* QZ_FRONTEND_H */

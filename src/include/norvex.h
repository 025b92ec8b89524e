/*
 * norvex.h
 *    First include of every server source file and of every module: the fundamental
 *    definitions, the Datum that carries SQL values, memory allocation and error reporting.
 */
#ifndef NORVEX_H
#define NORVEX_H

#ifdef QZ_FRONTEND
#error "norvex.h is for server code; client code includes qz_frontend.h"
#endif

#include "qzbase.h"

#include <csignal>

#include "utils/palloc.h"
#include "utils/elog.h"
#include "datum.h"

#endif /* NORVEX_H */

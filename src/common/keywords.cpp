/*
 * keywords.cpp
 *    The SQL keyword list and its category and bare-label tables.
 *
 * Relies on the headers generated from parser/kwlist.txt: the keyword texts with their
 * perfect hash, and the two tables indexed like the list. This is the one source file that
 * includes them, so every program holds one copy.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/keywords.h"

#include "common/kwlist_d.h"
#include "common/kwlist_categories_d.h"

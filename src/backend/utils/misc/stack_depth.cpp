/*
 * stack_depth.cpp -- TEMPORARY STAND-IN, replaced by the stack-depth guard.
 */
#include "norvex.h"

#include "miscadmin.h"

int max_stack_depth = 100;

qz_stack_base_t set_stack_base(void) { return nullptr; }

/*
 * stack_depth.cpp -- TEMPORARY STAND-IN, replaced by the stack-depth guard.
 */
#include "norvex.h"

#include "miscadmin.h"

int max_stack_depth = 100;

qz_stack_base_t set_stack_base(void) { return nullptr; }
bool stack_is_too_deep(void) { return false; }
void check_stack_depth(void) {}
void restore_stack_base(qz_stack_base_t) {}
ssize_t get_stack_depth_rlimit(void) { return 4194304; }

/*
 * ps_status.cpp -- TEMPORARY STAND-IN, replaced by the process title.
 */
#include "norvex.h"

#include "utils/ps_status.h"

bool update_process_title = false;

char **save_ps_display_args(int argc, char **argv) { return argv; }

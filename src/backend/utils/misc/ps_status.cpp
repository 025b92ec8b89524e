/*
 * ps_status.cpp -- TEMPORARY STAND-IN, replaced by the process title.
 */
#include "norvex.h"

#include "utils/ps_status.h"

bool update_process_title = false;

char **save_ps_display_args(int argc, char **argv) { return argv; }
void init_ps_display(const char *) {}
void set_ps_display_with_len(const char *, size_t) {}
void set_ps_display_suffix(const char *) {}
void set_ps_display_remove_suffix(void) {}
const char *get_ps_display(int *displen) { *displen = 0; return ""; }

/*
 * utils/ps_status.h
 *    The process title: "norvex: " and the process description, then the current activity
 *    and an optional suffix, published for process-inspection tools.
 */
#ifndef UTILS_PS_STATUS_H
#define UTILS_PS_STATUS_H

extern QZ_EXPORT bool update_process_title;

char **save_ps_display_args(int argc, char **argv);
void init_ps_display(const char *fixed_part);
void set_ps_display_with_len(const char *activity, size_t len);
void set_ps_display_suffix(const char *suffix);
void set_ps_display_remove_suffix(void);
const char *get_ps_display(int *displen);

static inline void
set_ps_display(const char *activity)
{
    set_ps_display_with_len(activity, strlen(activity));
}

#endif /* UTILS_PS_STATUS_H */

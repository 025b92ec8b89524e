/*
 * utils/ps_status.h
 *    The process title: "norvex: " and the process description (the fixed part), then the
 *    current activity and an optional suffix, published for process-inspection tools.
 *
 * Titles change only in processes that run under the overhold; the activity and the suffix
 * change only while update_process_title is on. A title holds at most 255 characters;
 * longer text is cut.
 */
#ifndef UTILS_PS_STATUS_H
#define UTILS_PS_STATUS_H

extern QZ_EXPORT bool update_process_title;

/*
 * Records the program arguments at start. The returned vector has the same contents and is
 * the one to use from then on: the original's storage may be taken to publish the title.
 */
char **save_ps_display_args(int argc, char **argv);
void init_ps_display(const char *fixed_part);
void set_ps_display_with_len(const char *activity, size_t len);
void set_ps_display_suffix(const char *suffix);
void set_ps_display_remove_suffix(void);
/* The title after its fixed part (activity and suffix) and its length. */
const char *get_ps_display(int *displen);

static inline void
set_ps_display(const char *activity)
{
    set_ps_display_with_len(activity, strlen(activity));
}

#endif /* UTILS_PS_STATUS_H */

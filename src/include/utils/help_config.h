/*
 * utils/help_config.h
 *    The "--describe-config" run mode.
 */
#ifndef UTILS_HELP_CONFIG_H
#define UTILS_HELP_CONFIG_H

qz_noreturn void GucInfoMain(void);

#endif /* UTILS_HELP_CONFIG_H */

/*
 * common/percentrepl.h
 *    Replacement of %-placeholders in command templates (archive, restore and similar
 *    commands set by the administrator).
 */
#ifndef COMMON_PERCENTREPL_H
#define COMMON_PERCENTREPL_H

/*
 * A newly allocated copy of instr with "%%" turned into "%" and "%" followed by one of
 * letters replaced by the matching one of the texts given after letters (in the order of
 * letters). param_name names the setting in the error for any other placeholder, for a
 * letter whose text is null, and for a "%" at the very end: an ERROR in the server; the
 * client build reports it and exits with status 1.
 */
char *replace_percent_placeholders(const char *instr, const char *param_name,
                                   const char *letters, ...);

#endif /* COMMON_PERCENTREPL_H */

/*
 * common/saslprep.h
 *    SASLprep: the preparation of passwords for salted challenge-response authentication
 *    (space mapping, NFKC normalisation, prohibited characters and the bidirectional rule).
 *    Used by the server and by client login.
 */
#ifndef COMMON_SASLPREP_H
#define COMMON_SASLPREP_H

typedef enum qz_saslprep_rc
{
    SASLPREP_SUCCESS = 0,
    SASLPREP_OOM = -1,           /* out of memory (client programs), or an over-long input */
    SASLPREP_INVALID_UTF8 = -2,  /* the input is not valid UTF-8 */
    SASLPREP_PROHIBITED = -3,    /* prohibited characters, or nothing left after mapping */
} qz_saslprep_rc;

/*
 * Prepares the zero-terminated input. On success *output is a new zero-terminated UTF-8
 * string (palloc'd); on every failure *output is null. Text that is all ASCII comes back
 * unchanged. Callers that get anything but success use the raw password bytes instead.
 */
qz_saslprep_rc qz_saslprep(const char *input, char **output);

#endif /* COMMON_SASLPREP_H */

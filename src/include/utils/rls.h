/*
 * utils/rls.h
 *    Whether row-level security applies to a relation for a user.
 */
#ifndef UTILS_RLS_H
#define UTILS_RLS_H

/* The decision values of check_enable_rls. */
enum CheckEnableRlsResult
{
    ROW_SECURITY_OFF = 0,          /* the relation has none, or it does not apply */
    ROW_SECURITY_OFF_FOR_USER = 1, /* not applied because of who the user is: a plan made
                                    * with this answer depends on the user */
    ROW_SECURITY_ON = 2,           /* the policies must be applied */
};

/*
 * The decision for relation_id and check_as_user (InvalidOid: the current user). With the
 * row_security setting off, a user to whom policies would apply gets an ERROR unless
 * no_error is set.
 */
int check_enable_rls(Oid relation_id, Oid check_as_user, bool no_error);

#endif /* UTILS_RLS_H */

/*
 * libzk/hba.h
 *    The host-based access file (which rule, and so which authentication method, applies
 *    to a new connection) and the user-name map file (which external user names may act as
 *    which database roles): tokenising, parsing, the active lists and matching.
 *
 * The active lists live in contexts of their own, replaced whole by a successful load; a
 * failed load leaves the previous lists in force. Matching reads them without locks: each
 * process has its own copy.
 */
#ifndef LIBZK_HBA_H
#define LIBZK_HBA_H

#include <stdio.h>
#include <sys/socket.h>

#include "nodes/qz_list.h"

struct Port;
struct qz_regex_t;

/* Authentication methods, in the order of their codes (hba_authname's table). */
typedef enum UserAuth
{
    uaReject = 0,
    uaImplicitReject, /* no rule matched; never written in the file */
    uaTrust,
    uaIdent,
    uaPassword,
    uaMD5,
    uaSCRAM,
    uaGSS,
    uaSSPI,
    uaPAM,
    uaBSD,
    uaLDAP,
    uaCert,
    uaRADIUS,
    uaPeer,
    uaOAuth,
} UserAuth;
#define USER_AUTH_LAST uaOAuth

/* How a rule's address field is compared with the client's address. */
typedef enum IPCompareMethod
{
    match_mask = 0,
    match_same_host,
    match_same_net,
    match_all,
} IPCompareMethod;

/* The connection type of a rule, its first field. */
typedef enum ConnType
{
    ctLocal = 0,
    ctHost,
    ctHostSSL,
    ctHostNoSSL,
    ctHostGSS,
    ctHostNoGSS,
} ConnType;

typedef enum ClientCertMode
{
    clientcert_off = 0,
    clientcert_ca,
    clientcert_full,
} ClientCertMode;

typedef enum ClientCertName
{
    clientname_cn = 0,
    clientname_dn,
} ClientCertName;

/* One token of a field. */
typedef struct AuthFileToken
{
    char *text;               /* quotes removed */
    bool quoted;              /* never a keyword, a '+' group or an '@' file when set */
    struct qz_regex_t *regex; /* compiled from text after its leading '/', or null */
} AuthFileToken;

/* One logical line as read: its fields (lists of tokens), origin and first error. */
typedef struct TokenizedLine
{
    List *fields;
    char *file_name;
    int line_number;
    char *raw_line;
    char *error;
} TokenizedLine;

/* One parsed access rule. */
typedef struct HbaLine
{
    char *file_name;
    int line_number;
    char *raw_line;
    ConnType connection_type;
    List *databases; /* of AuthFileToken */
    List *roles;     /* of AuthFileToken */
    struct sockaddr_storage address;
    int address_length; /* 0 when none */
    struct sockaddr_storage mask;
    int mask_length; /* 0 when none */
    IPCompareMethod address_match;
    char *host_name; /* a host name or a suffix beginning with '.', matched instead */
    UserAuth method;
    char *map;
    char *pamservice;
    bool pam_use_hostname;
    bool ldaptls;
    char *ldapscheme;
    char *ldapserver;
    int ldapport;
    char *ldapbinddn;
    char *ldapbindpasswd;
    char *ldapsearchattribute;
    char *ldapsearchfilter;
    char *ldapbasedn;
    int ldapscope;
    char *ldapprefix;
    char *ldapsuffix;
    ClientCertMode clientcert;
    ClientCertName clientname;
    char *krb_realm;
    bool include_realm;
    bool compat_realm;
    bool upn_username;
    List *radiusservers;
    char *radiusservers_text;
    List *radiussecrets;
    char *radiussecrets_text;
    List *radiusidentifiers;
    char *radiusidentifiers_text;
    List *radiusports;
    char *radiusports_text;
    char *issuer;
    char *scope;
    char *validator;
    bool delegate_ident_mapping;
} HbaLine;

/* One parsed user-name map line. */
typedef struct IdentLine
{
    int line_number;
    char *map_name;
    AuthFileToken *system_user;
    AuthFileToken *database_user;
} IdentLine;

/* The active lists (of HbaLine and IdentLine), null before the first successful load. */
extern QZ_EXPORT List *parsed_hba_lines;
extern QZ_EXPORT List *parsed_ident_lines;

/* Read the files into new lists and make them active; false (reported) on any failure. */
bool load_hba(void);
bool load_ident(void);

/* Sets port->access_rule to the first matching rule, or to an "implicit reject" rule. */
void hba_getauthmethod(struct Port *port);

/* The method's name ("trust", "scram-sha-256" ...). */
const char *hba_authname(UserAuth method);

/* STATUS_OK when the map (or, without one, plain equality) lets system_user be user_name. */
int check_usermap(const char *usermap_name, const char *database_user, const char *system_user,
                  bool case_insensitive);

/*
 * The building blocks, also used to show each line with its error. open_auth_file returns
 * null with *err_msg set (and the error reported at elevel) on failure; at depth 0 it
 * creates the tokenising context that free_auth_file at depth 0 deletes, along with every
 * line tokenize_auth_file appended.
 */
FILE *open_auth_file(const char *filename, int elevel, int depth, char **err_msg);
void tokenize_auth_file(const char *filename, FILE *file, List **tok_lines, int elevel,
                        int depth);
void free_auth_file(FILE *file, int depth);
HbaLine *parse_hba_line(TokenizedLine *tok_line, int elevel);
IdentLine *parse_ident_line(TokenizedLine *tok_line, int elevel);

/* Space, tab and carriage return. */
bool qz_isblank(const char c);

#endif /* LIBZK_HBA_H */

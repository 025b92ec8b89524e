/*
 * auth.cpp
 *    Client authentication: picks the access rule's method, runs it over the protocol's
 *    authentication exchange, records the authenticated identity, and either tells the
 *    client it is in or ends the connection.
 *
 * Relies on: the access rules and user-name maps; the SASL exchange and password
 * verifiers; the message transport; the strong random source.
 *
 * Invariants:
 * - The client learns one fixed message per method whatever went wrong (a wrong password,
 *   an unknown role and a role without password look the same); the reason goes only to
 *   the server log, with the access-file line that matched.
 * - A client that goes away during the exchange ends the process silently (status 0).
 * - The identity is recorded at most once per process.
 */
#include "norvex.h"

#include <pwd.h>
#include <sys/socket.h>

#include "common/ip.h"
#include "lib/stringinfo.h"
#include "libzk/auth.h"
#include "libzk/crypt.h"
#include "libzk/hba.h"
#include "libzk/oauth.h"
#include "libzk/protocol.h"
#include "libzk/sasl.h"
#include "libzk/scram.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "port/process.h"
#include "replication/walsender.h"
#include "storage/ipc.h"
#include "tcop/backend_startup.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"

ClientAuthentication_hook_type ClientAuthentication_hook = nullptr;

/* The SSPI exchange's last output token, kept in the Port. */
typedef struct SspiState
{
    int token_length;
    void *token;
} SspiState;

static void
service_interrupts(void)
{
    CHECK_FOR_INTERRUPTS();
}

void
sendAuthRequest(Port *port, int32 areq, const void *extradata, int32 extralen)
{
    service_interrupts();

    StringInfoData buf;
    zk_beginmessage(&buf, ZkMsg_AuthenticationRequest);
    zk_sendint32(&buf, (uint32) areq);
    if (extralen > 0)
        zk_sendbytes(&buf, extradata, extralen);
    zk_endmessage(&buf);

    /* Success and the final SASL data wait for ReadyForQuery to flush them. */
    if (areq != AUTH_REQ_OK && areq != AUTH_REQ_SASL_FIN)
        (void) ZkCommMethods->flush();

    service_interrupts();
}

char *
recv_password_packet(Port *port)
{
    zk_startmsgread();
    int mtype = zk_getbyte();
    if (mtype != 'p') {
        if (mtype == EOF)
            return nullptr;
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("expected password response, got message type %d", mtype));
    }

    StringInfoData buf;
    initStringInfo(&buf);
    if (zk_getmessage(&buf, ZK_LARGE_MESSAGE_LIMIT_PASSWORD) != 0) {
        pfree(buf.data);
        return nullptr;
    }

    /* Exactly one NUL-terminated string. */
    if ((int) strlen(buf.data) + 1 != buf.length)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid password packet size"));
    if (buf.length == 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PASSWORD),
                errmsg("empty password returned by client"));

    elog(DEBUG5, "received password packet");
    return buf.data;
}

void
set_authn_id(Port *port, const char *id)
{
    Assert(id != nullptr);

    if (MyClientConnectionInfo.authn_id != nullptr)
        ereport(FATAL, errmsg("authentication identifier set more than once"),
                errdetail_log("previous identifier: \"%s\"; new identifier: \"%s\"",
                              MyClientConnectionInfo.authn_id, id));

    MyClientConnectionInfo.authn_id = MemoryContextStrdup(TopMemoryContext, id);
    MyClientConnectionInfo.auth_method = port->access_rule->method;

    if ((log_connections & LOG_CONNECTION_AUTHENTICATION) != 0)
        ereport(LOG, errmsg("connection authenticated: identity=\"%s\" method=%s (%s:%d)",
                            MyClientConnectionInfo.authn_id,
                            hba_authname(port->access_rule->method),
                            port->access_rule->file_name, port->access_rule->line_number));
}

/* ---- Password methods ---------------------------------------------------------------- */

static int
CheckClearPasswordAuth(Port *port, const char **logdetail)
{
    sendAuthRequest(port, AUTH_REQ_PASSWORD, nullptr, 0);

    char *passwd = recv_password_packet(port);
    if (passwd == nullptr)
        return STATUS_EOF;

    char *shadow_pass = get_role_password(port->user_name, logdetail);
    int result = STATUS_ERROR;
    if (shadow_pass != nullptr) {
        result = plain_crypt_verify(port->user_name, shadow_pass, passwd, logdetail);
        pfree(shadow_pass);
    }
    pfree(passwd);

    if (result == STATUS_OK)
        set_authn_id(port, port->user_name);
    return result;
}

static int
CheckMD5Auth(Port *port, const char *shadow_pass, const char **logdetail)
{
    uint8 salt[4];
    if (!qz_strong_random(salt, sizeof(salt))) {
        ereport(LOG, errmsg("could not generate random MD5 salt"));
        return STATUS_ERROR;
    }

    sendAuthRequest(port, AUTH_REQ_MD5, salt, sizeof(salt));

    char *passwd = recv_password_packet(port);
    if (passwd == nullptr)
        return STATUS_EOF;

    int result = STATUS_ERROR;
    if (shadow_pass != nullptr)
        result = md5_crypt_verify(port->user_name, shadow_pass, passwd, salt, sizeof(salt),
                                  logdetail);
    pfree(passwd);
    return result;
}

static int
CheckPasswordChallengeAuth(Port *port, const char **logdetail)
{
    Assert(port->access_rule->method == uaSCRAM || port->access_rule->method == uaMD5);

    /* A missing secret is not reported yet: the exchange runs and fails like a wrong one. */
    char *shadow_pass = get_role_password(port->user_name, logdetail);
    PasswordType pwtype = shadow_pass != nullptr ? get_password_type(shadow_pass)
                                                 : (PasswordType) Password_encryption;

    int result;
    if (port->access_rule->method == uaMD5 && pwtype == PASSWORD_TYPE_MD5)
        result = CheckMD5Auth(port, shadow_pass, logdetail);
    else
        result = CheckSASLAuth(&qz_be_scram_mech, port, shadow_pass, logdetail);

    if (shadow_pass != nullptr)
        pfree(shadow_pass);
    if (result == STATUS_OK)
        set_authn_id(port, port->user_name);
    return result;
}

/* ---- Certificate and peer ------------------------------------------------------------ */

static int
CheckCertAuth(Port *port)
{
    HbaLine *rule = port->access_rule;
    const char *peer_username =
        rule->clientname == clientname_dn ? port->peer_distinguished_name : port->peer_common_name;

    if (peer_username == nullptr || peer_username[0] == '\0') {
        ereport(LOG, errmsg("certificate authentication failed for user \"%s\": client "
                            "certificate contains no user name",
                            port->user_name));
        return STATUS_ERROR;
    }

    if (rule->method == uaCert) {
        if (port->peer_distinguished_name == nullptr) {
            ereport(LOG, errmsg("certificate authentication failed for user \"%s\": unable to "
                                "retrieve subject DN",
                                port->user_name));
            return STATUS_ERROR;
        }
        set_authn_id(port, port->peer_distinguished_name);
    }

    int status = check_usermap(rule->map, port->user_name, peer_username, false);
    if (status != STATUS_OK && rule->method != uaCert && rule->clientcert == clientcert_full) {
        if (rule->clientname == clientname_dn)
            ereport(LOG, errmsg("certificate validation (clientcert=verify-full) failed for user "
                                "\"%s\": DN mismatch",
                                port->user_name));
        else
            ereport(LOG, errmsg("certificate validation (clientcert=verify-full) failed for user "
                                "\"%s\": CN mismatch",
                                port->user_name));
    }
    return status;
}

/*
 * The system account of the process at the other end of a local socket, as the kernel
 * reports it; the account must be allowed the requested role by the rule's user map.
 */
static int
auth_peer(Port *port)
{
    struct ucred credentials;
    socklen_t length = sizeof(credentials);

    if (!port_is_local(port)) {
        /* Only a local socket carries its peer's credentials. */
        ereport(LOG, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("peer authentication is not supported on this platform"));
        return STATUS_ERROR;
    }
    if (getsockopt(port->socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        if (errno == ENOSYS || errno == ENOPROTOOPT)
            ereport(LOG, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("peer authentication is not supported on this platform"));
        else
            ereport(LOG, errcode_for_socket_access(), errmsg("could not get peer credentials: %m"));
        return STATUS_ERROR;
    }

    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[1024];
    errno = 0;
    if (getpwuid_r(credentials.uid, &entry, buffer, sizeof(buffer), &found) != 0 ||
        found == nullptr) {
        ereport(LOG, errmsg("could not look up local user ID %ld: %s", (long) credentials.uid,
                            errno != 0 ? strerror(errno) : "user does not exist"));
        return STATUS_ERROR;
    }

    set_authn_id(port, found->pw_name);
    return check_usermap(port->access_rule->map, port->user_name, found->pw_name, false);
}

/* ---- Failure report ------------------------------------------------------------------ */

qz_noreturn static void
auth_failed(Port *port, int status, const char *logdetail)
{
    /* The client went away: nobody to tell, nothing worth logging. */
    if (status == STATUS_EOF)
        proc_exit(0);

    int errcode_return = ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION;
    const char *errstr;
    switch (port->access_rule->method) {
        case uaReject:
        case uaImplicitReject:
            errstr = gettext_noop("authentication failed for user \"%s\": host rejected");
            break;
        case uaTrust:
            errstr = gettext_noop("\"trust\" authentication failed for user \"%s\"");
            break;
        case uaIdent:
            errstr = gettext_noop("Ident authentication failed for user \"%s\"");
            break;
        case uaPeer:
            errstr = gettext_noop("Peer authentication failed for user \"%s\"");
            break;
        case uaPassword:
        case uaMD5:
        case uaSCRAM:
            errstr = gettext_noop("password authentication failed for user \"%s\"");
            errcode_return = ERRCODE_INVALID_PASSWORD;
            break;
        case uaGSS:
            errstr = gettext_noop("GSSAPI authentication failed for user \"%s\"");
            break;
        case uaSSPI:
            errstr = gettext_noop("SSPI authentication failed for user \"%s\"");
            break;
        case uaPAM:
            errstr = gettext_noop("PAM authentication failed for user \"%s\"");
            break;
        case uaBSD:
            errstr = gettext_noop("BSD authentication failed for user \"%s\"");
            break;
        case uaLDAP:
            errstr = gettext_noop("LDAP authentication failed for user \"%s\"");
            break;
        case uaCert:
            errstr = gettext_noop("certificate authentication failed for user \"%s\"");
            break;
        case uaRADIUS:
            errstr = gettext_noop("RADIUS authentication failed for user \"%s\"");
            break;
        case uaOAuth:
            errstr = gettext_noop("OAuth bearer authentication failed for user \"%s\"");
            break;
        default:
            errstr = gettext_noop(
                "authentication failed for user \"%s\": invalid authentication method");
            break;
    }

    HbaLine *rule = port->access_rule;
    char *cdetail = psprintf(_("Connection matched file \"%s\" line %d: \"%s\""),
                             rule->file_name, rule->line_number, rule->raw_line);
    if (logdetail != nullptr)
        logdetail = psprintf("%s\n%s", logdetail, cdetail);
    else
        logdetail = cdetail;

    ereport(FATAL, errcode(errcode_return), errmsg(errstr, port->user_name),
            errdetail_log("%s", logdetail));
    qz_unreachable();
}

/* ---- The dispatcher ------------------------------------------------------------------ */

/* The client's address as a number, for the reject messages. */
static void
numeric_client_host(Port *port, char *host, size_t size)
{
    host[0] = '\0';
    (void) qz_getnameinfo_all(&port->remote_address.address, port->remote_address.length, host,
                              (int) size, nullptr, 0, NI_NUMERICHOST);
}

qz_noreturn static void
report_rejection(Port *port)
{
    char hostinfo[NI_MAXHOST];
    numeric_client_host(port, hostinfo, sizeof(hostinfo));
    const char *encryption = port->tls_in_use ? _("SSL encryption") : _("no encryption");

    if (am_walsender && !am_db_walsender)
        ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                errmsg("qz_hba.conf rejects replication connection for host \"%s\", user \"%s\", %s",
                       hostinfo, port->user_name, encryption));
    ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
            errmsg("qz_hba.conf rejects connection for host \"%s\", user \"%s\", database \"%s\", %s",
                   hostinfo, port->user_name, port->database_name, encryption));
    qz_unreachable();
}

/* The server-log detail of "no entry": what is known of the client's host name. */
static char *
host_name_detail(Port *port)
{
    const char *name = port->remote_host_name;
    switch (port->remote_host_name_state) {
        case +1:
            if (name)
                return psprintf(_("Client IP address resolved to \"%s\", forward lookup matches."),
                                name);
            break;
        case 0:
            if (name)
                return psprintf(
                    _("Client IP address resolved to \"%s\", forward lookup not checked."), name);
            break;
        case -1:
            if (name)
                return psprintf(
                    _("Client IP address resolved to \"%s\", forward lookup does not match."),
                    name);
            break;
        case -2:
            if (name)
                return psprintf(_("Could not translate client host name \"%s\" to IP address: %s."),
                                name, gai_strerror(port->remote_host_name_error));
            return psprintf(_("Could not resolve client IP address to a host name: %s."),
                            gai_strerror(port->remote_host_name_error));
    }
    return nullptr;
}

qz_noreturn static void
report_no_entry(Port *port)
{
    char hostinfo[NI_MAXHOST];
    numeric_client_host(port, hostinfo, sizeof(hostinfo));
    const char *encryption = port->tls_in_use ? _("SSL encryption") : _("no encryption");
    char *detail = host_name_detail(port);

    if (am_walsender && !am_db_walsender)
        ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                errmsg("no qz_hba.conf entry for replication connection from host \"%s\", user "
                       "\"%s\", %s",
                       hostinfo, port->user_name, encryption),
                detail ? errdetail_log("%s", detail) : 0);
    ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
            errmsg("no qz_hba.conf entry for host \"%s\", user \"%s\", database \"%s\", %s",
                   hostinfo, port->user_name, port->database_name, encryption),
            detail ? errdetail_log("%s", detail) : 0);
    qz_unreachable();
}

void
ClientAuthentication(Port *port)
{
    int status = STATUS_ERROR;
    const char *logdetail = nullptr;

    hba_getauthmethod(port);
    service_interrupts();

    HbaLine *rule = port->access_rule;
    if (rule->clientcert != clientcert_off) {
        if (!secure_loaded_verify_locations())
            ereport(FATAL, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("client certificates can only be checked if a root certificate store "
                           "is available"));
        if (!port->peer_certificate_valid)
            ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                    errmsg("connection requires a valid client certificate"));
    }

    switch (rule->method) {
        case uaReject:
            report_rejection(port);
        case uaImplicitReject:
            report_no_entry(port);
        case uaTrust:
        case uaCert:
            status = STATUS_OK;
            break;
        case uaIdent:
            status = ident_inet(port);
            break;
        case uaPassword:
            status = CheckClearPasswordAuth(port, &logdetail);
            break;
        case uaMD5:
        case uaSCRAM:
            status = CheckPasswordChallengeAuth(port, &logdetail);
            break;
        case uaSSPI:
            if (port->gss_state == nullptr)
                port->gss_state = MemoryContextAllocZero(TopMemoryContext, sizeof(SspiState));
            sendAuthRequest(port, AUTH_REQ_SSPI, nullptr, 0);
            status = qz_SSPI_recvauth(port);
            break;
        case uaLDAP:
            status = CheckLDAPAuth(port);
            break;
        case uaRADIUS:
            status = CheckRADIUSAuth(port);
            break;
        case uaPeer:
            status = auth_peer(port);
            break;
        case uaOAuth:
            status = CheckSASLAuth(&qz_be_oauth_mech, port, nullptr, nullptr);
            break;
        case uaGSS:
        case uaPAM:
        case uaBSD:
            break;
    }

    if ((status == STATUS_OK && rule->clientcert == clientcert_full) || rule->method == uaCert)
        status = CheckCertAuth(port);

    if ((log_connections & LOG_CONNECTION_AUTHENTICATION) != 0 && status == STATUS_OK &&
        MyClientConnectionInfo.authn_id == nullptr)
        ereport(LOG, errmsg("connection authenticated: user=\"%s\" method=%s (%s:%d)",
                            port->user_name, hba_authname(rule->method), rule->file_name,
                            rule->line_number));

    if (ClientAuthentication_hook)
        (*ClientAuthentication_hook)(port, status);

    if (status != STATUS_OK)
        auth_failed(port, status, logdetail);

    sendAuthRequest(port, AUTH_REQ_OK, nullptr, 0);
    service_interrupts();
}

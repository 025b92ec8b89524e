/*
 * auth_oauth.cpp
 *    OAuth bearer authentication.
 *
 * PLACEHOLDER until OAuth bearer authentication exists: the access-file parser's check of a
 * rule's validator against oauth_validator_libraries, and a mechanism that fails every
 * exchange: no validator module is loaded, so no token can be accepted.
 */
#include "norvex.h"

#include "libzk/hba.h"
#include "libzk/oauth.h"
#include "utils/guc_vars.h"
#include "utils/varlena.h"

static void
oauth_get_mechanisms(Port *port, StringInfo buf)
{
    appendStringInfoString(buf, "OAUTHBEARER");
    appendStringInfoChar(buf, '\0');
}

static void *
oauth_init(Port *port, const char *selected_mech, const char *shadow_pass)
{
    if (strcmp(selected_mech, "OAUTHBEARER") != 0)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("client selected an invalid SASL authentication mechanism"));
    return nullptr;
}

static int
oauth_exchange(void *state, const char *input, int inputlen, char **output, int *outputlen,
               const char **logdetail)
{
    *output = nullptr;
    *logdetail = "no OAuth validator is available in this build";
    return ZK_SASL_EXCHANGE_FAILURE;
}

const SaslMechanism qz_be_oauth_mech = {
    oauth_get_mechanisms,
    oauth_init,
    oauth_exchange,
    65535,
};

bool
check_oauth_validator(HbaLine *hbaline, int elevel, char **err_msg)
{
    *err_msg = nullptr;
    const char *setting = oauth_validator_libraries_string;

    if (setting == nullptr || setting[0] == '\0') {
        ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                errmsg("oauth_validator_libraries must be set for authentication method %s",
                       "oauth"),
                errcontext("line %d of configuration file \"%s\"", hbaline->line_number,
                           hbaline->file_name));
        *err_msg = psprintf("oauth_validator_libraries must be set for authentication method %s",
                            "oauth");
        return false;
    }

    char *raw = pstrdup(setting);
    List *libraries = NIL;
    if (!SplitDirectoriesString(raw, ',', &libraries)) {
        ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                errmsg("invalid list syntax in parameter \"%s\"", "oauth_validator_libraries"));
        *err_msg = psprintf("invalid list syntax in parameter \"%s\"",
                            "oauth_validator_libraries");
        return false;
    }

    if (hbaline->validator == nullptr) {
        if (list_length(libraries) == 1) {
            hbaline->validator = pstrdup((const char *) linitial(libraries));
            return true;
        }
        ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                errmsg("authentication method \"oauth\" requires argument \"validator\" to be "
                       "set when oauth_validator_libraries contains multiple options"),
                errcontext("line %d of configuration file \"%s\"", hbaline->line_number,
                           hbaline->file_name));
        *err_msg = pstrdup("authentication method \"oauth\" requires argument \"validator\" to "
                           "be set when oauth_validator_libraries contains multiple options");
        return false;
    }

    ListCell *cell;
    foreach (cell, libraries)
        if (strcmp(hbaline->validator, (const char *) lfirst(cell)) == 0)
            return true;

    ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("validator \"%s\" is not permitted by %s", hbaline->validator,
                   "oauth_validator_libraries"),
            errcontext("line %d of configuration file \"%s\"", hbaline->line_number,
                       hbaline->file_name));
    *err_msg = psprintf("validator \"%s\" is not permitted by %s", hbaline->validator,
                        "oauth_validator_libraries");
    return false;
}

/*
 * auth_sasl.cpp
 *    The SASL exchange of authentication, driven by a mechanism's table: the server offers
 *    the mechanisms, then relays client messages to the mechanism and its answers back
 *    until the mechanism reports success or failure.
 *
 * Relies on: the message transport for the client's 'p' messages; sendAuthRequest.
 *
 * Invariant: every client message is read with the mechanism's own length limit, so a
 * client cannot make the server buffer more than the mechanism can use.
 */
#include "norvex.h"

#include "lib/stringinfo.h"
#include "libzk/auth.h"
#include "libzk/protocol.h"
#include "libzk/sasl.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"

int
CheckSASLAuth(const SaslMechanism *mech, Port *port, const char *shadow_pass,
              const char **logdetail)
{
    StringInfoData offer;
    initStringInfo(&offer);
    mech->list_mechanisms(port, &offer);
    appendStringInfoChar(&offer, '\0');
    sendAuthRequest(port, AUTH_REQ_SASL, offer.data, offer.length);
    pfree(offer.data);

    StringInfoData buf;
    initStringInfo(&buf);
    void *state = nullptr;
    bool initial = true;
    int result;

    do {
        zk_startmsgread();
        int mtype = zk_getbyte();
        if (mtype != 'p') {
            if (mtype == EOF)
                return STATUS_EOF;
            ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("expected SASL response, got message type %d", mtype));
        }

        resetStringInfo(&buf);
        if (zk_getmessage(&buf, mech->max_message_length) != 0) {
            pfree(buf.data);
            return STATUS_ERROR;
        }

        elog(DEBUG4, "processing received SASL response of length %d", buf.length);

        const char *input;
        int inputlen;
        if (initial) {
            const char *selected_mech = zk_getmsgrawstring(&buf);
            state = mech->init(port, selected_mech, shadow_pass);

            inputlen = (int) zk_getmsgint(&buf, 4);
            if (inputlen == -1)
                input = nullptr;
            else
                input = zk_getmsgbytes(&buf, inputlen);
            initial = false;
        } else {
            inputlen = buf.length;
            input = zk_getmsgbytes(&buf, buf.length);
        }
        zk_getmsgend(&buf);

        char *output = nullptr;
        int outputlen = 0;
        result = mech->exchange(state, input, inputlen, &output, &outputlen, logdetail);

        if (output != nullptr) {
            /* A failed exchange must not leak anything to the client. */
            if (result == ZK_SASL_EXCHANGE_FAILURE)
                elog(ERROR, "output message found after SASL exchange failure");

            elog(DEBUG4, "sending SASL challenge of length %d", outputlen);
            sendAuthRequest(port,
                            result == ZK_SASL_EXCHANGE_SUCCESS ? AUTH_REQ_SASL_FIN
                                                               : AUTH_REQ_SASL_CONT,
                            output, outputlen);
            pfree(output);
        }
    } while (result == ZK_SASL_EXCHANGE_CONTINUE);

    pfree(buf.data);
    return result == ZK_SASL_EXCHANGE_SUCCESS ? STATUS_OK : STATUS_ERROR;
}

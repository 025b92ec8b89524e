/*
 * query_messages_bench.cpp
 *    The protocol and plan-cache cost of running a prepared statement, with the planner and
 *    executor replaced by the unit tests' test double (which returns one row at once):
 *
 *  - BindExecutePrepared: one Bind message (one int4 parameter in text form) and one
 *    Execute of the named statement "select $1", as the command loop hands them over; the
 *    row goes to a client receiver whose output the transport throws away.
 */
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "norvex.h"

#include "../src/test/unit/access/xact_test_support.h"
#include "../src/test/unit/tcop/stage_double.h"
#include "../src/test/unit/utils/cache/catalog_test_support.h"
#include "commands/prepare.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "tcop/query_messages.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

namespace {

int
qmb_put_message(char msgtype, const char *body, size_t length)
{
    return 0;
}

void
qmb_put_message_noblock(char msgtype, const char *body, size_t length)
{
}

void
qmb_reset(void)
{
}

int
qmb_flush(void)
{
    return 0;
}

bool
qmb_is_send_pending(void)
{
    return false;
}

const ZkCommMethodTable qmb_methods = {qmb_reset,           qmb_flush,       qmb_flush,
                                       qmb_is_send_pending, qmb_put_message, qmb_put_message_noblock};

void
BindExecutePrepared(benchmark::State &state)
{
    /*
     * Prepared statements capture the search path, which resolves against empty memory
     * catalogs. Kept to the end of the program: the process-exit path gives back the process
     * entry, and destructors run after that would end a transaction without one.
     */
    static TransactionSession *session = nullptr;
    if (session == nullptr) {
        session = new TransactionSession();
        StartTransactionCommand();
        MemoryContextSwitchTo(TopMemoryContext);
        (void) new CatalogFixture();
        CommitTransactionCommand();
    }
    stage_double_install();
    const ZkCommMethodTable *saved_methods = ZkCommMethods;
    ZkCommMethods = &qmb_methods;
    CommandDestKind saved_dest = whereToSendOutput;
    whereToSendOutput = dest_remote;
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext",
                                               MEMCTX_SIZES_DEFAULT);

    /* The Bind body: unnamed portal, statement "s", no formats, one parameter "42". */
    static const char bind_body[] = {'\0', 's', '\0', 0, 0, 0, 1, 0, 0, 0, 2, '4', '2', 0, 0};
    Oid types[] = {INT4OID};

    MemoryContextSwitchTo(MessageContext);
    DropPreparedStatement("s", false); /* from an earlier round of this benchmark */
    exec_parse_message("select $1", "s", types, 1);
    end_statement_transaction();

    for (auto _ : state) {
        MemoryContextReset(MessageContext);
        MemoryContextSwitchTo(MessageContext);
        StringInfoData message;
        initStringInfo(&message);
        appendBinaryStringInfo(&message, bind_body, sizeof(bind_body));
        exec_bind_message(&message);
        exec_execute_message("", 0);
        end_statement_transaction();
    }
    state.SetItemsProcessed(state.iterations());

    MemoryContextSwitchTo(TopMemoryContext);
    whereToSendOutput = saved_dest;
    ZkCommMethods = saved_methods;
    stage_double_uninstall();
}
BENCHMARK(BindExecutePrepared);

} // namespace

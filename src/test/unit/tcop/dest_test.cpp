/*
 * dest_test.cpp
 *    Destination receivers by kind and the messages that end a statement: which kinds reach
 *    the client, the bytes of CommandComplete, EmptyQueryResponse and ReadyForQuery, and the
 *    flush that ReadyForQuery makes on its own.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "client_connection.h"
#include "tcop/dest.h"

namespace {

/* Makes the test connection current and restores the previous one. */
class DestTest : public testing::Test
{
protected:
    Port *saved_port = nullptr;

    void SetUp() override
    {
        saved_port = MyProcPort;
        TestClientConnection::attach();
        (void) TestClientConnection::take_output();
    }
    void TearDown() override { MyProcPort = saved_port; }
};

std::string
frame(char type, const std::string &body)
{
    uint32 length = (uint32) body.size() + 4;
    std::string result(1, type);
    result += (char) (length >> 24);
    result += (char) (length >> 16);
    result += (char) (length >> 8);
    result += (char) length;
    return result + body;
}

TEST_F(DestTest, SharedReceiversByKind)
{
    struct Case
    {
        CommandDestKind kind;
    } cases[] = {{dest_none}, {dest_debug}, {dest_remote_simple}, {dest_spi}};
    for (const Case &c : cases) {
        DestReceiver *receiver = CreateDestReceiver(c.kind);
        ASSERT_NE(receiver, nullptr);
        EXPECT_EQ(receiver->kind, c.kind);
        /* The same constant record for every caller; its cleanup does nothing. */
        EXPECT_EQ(receiver, CreateDestReceiver(c.kind));
        receiver->shutdown(receiver);
        receiver->destroy(receiver);
    }

    DestReceiver *none = CreateDestReceiver(dest_none);
    EXPECT_EQ(none, None_Receiver);
    none->startup(none, 1, nullptr);
    EXPECT_TRUE(none->receive_slot(nullptr, none));
}

TEST_F(DestTest, OnlyClientKindsGetMessages)
{
    QueryCompletion qc;
    SetQueryCompletion(&qc, CMDTAG_INSERT, 3);

    for (CommandDestKind kind : {dest_none, dest_debug, dest_spi, dest_tuplestore,
                                 dest_copy_out, dest_tuple_queue}) {
        BeginCommand(CMDTAG_INSERT, kind);
        EndCommand(&qc, kind, false);
        NullCommand(kind);
        ReadyForQuery(kind);
        EXPECT_EQ(TestClientConnection::take_output(), "") << "kind " << kind;
    }

    for (CommandDestKind kind : {dest_remote, dest_remote_execute, dest_remote_simple}) {
        EndCommand(&qc, kind, false);
        EndCommand(&qc, kind, true);
        NullCommand(kind);
        ReadyForQuery(kind);
        EXPECT_EQ(TestClientConnection::take_output(),
                  frame('C', std::string("INSERT 0 3", 11)) + frame('C', std::string("INSERT", 7)) +
                      frame('I', "") + frame('Z', "I"))
            << "kind " << kind;
    }

    EndReplicationCommand("START_REPLICATION");
    EXPECT_EQ(TestClientConnection::take_output(),
              frame('C', std::string("START_REPLICATION", 18)));
}

TEST_F(DestTest, ReadyForQueryFlushesWhatWasQueued)
{
    QueryCompletion qc;
    SetQueryCompletion(&qc, CMDTAG_SELECT, 2);
    EndCommand(&qc, dest_remote, false);
    /* Queued, not sent: the buffer waits for more. */
    EXPECT_EQ(TestClientConnection::read_client(), "");

    ReadyForQuery(dest_remote);
    EXPECT_EQ(TestClientConnection::read_client(),
              frame('C', std::string("SELECT 2", 9)) + frame('Z', "I"));

    /* Alone, too. */
    ReadyForQuery(dest_remote);
    EXPECT_EQ(TestClientConnection::read_client(), frame('Z', "I"));
}

} // namespace

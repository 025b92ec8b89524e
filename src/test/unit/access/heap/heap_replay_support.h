/*
 * heap_replay_support.h
 *    Replay of a test's heap records onto a copy of its table: the records are read back
 *    from the log, decoded as recovery decodes them, their blocks of the table moved to the
 *    copy's relation number, and run through the heap's redo routines. Include after
 *    heap_test_support.h.
 */
#ifndef TEST_HEAP_REPLAY_SUPPORT_H
#define TEST_HEAP_REPLAY_SUPPORT_H

#include "access/heapam_xlog.h"
#include "../transam/wal_test_support.h"

/*
 * Replays the heap and heap2 records written since start onto the table whose relation
 * number is the given table's plus offset; returns how many were replayed. The log is read
 * to its insert position (not the transaction's end: the test may have ended transactions).
 */
inline int
replay_heap_records_onto_copy(XLogRecPtr start, Relation table, RelFileNumber offset)
{
    XLogRecPtr end = GetXLogInsertRecPtr();
    XLogFlush(end);
    std::vector<ReadRecord> records;
    SegmentReader reader;
    EXPECT_EQ(reader.read_all(start, end, &records), "");
    int replayed = 0;
    for (const ReadRecord &raw : records) {
        DecodedTestRecord decoded(raw);
        EXPECT_TRUE(decoded.valid()) << decoded.error();
        XLogReaderState *state = decoded.reader();
        RmgrId rmid = XLogRecGetRmid(state);
        if (rmid != RM_HEAP_ID && rmid != RM_HEAP2_ID)
            continue;
        DecodedXLogRecord *record = decoded.record();
        for (int id = 0; id <= record->max_block_id; id++) {
            if (record->blocks[id].in_use &&
                record->blocks[id].locator.relNumber == table->locator.relNumber)
                record->blocks[id].locator.relNumber += offset;
        }
        if (rmid == RM_HEAP_ID)
            heap_redo(state);
        else
            heap2_redo(state);
        replayed++;
    }
    return replayed;
}

#endif /* TEST_HEAP_REPLAY_SUPPORT_H */

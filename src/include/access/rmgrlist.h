/*
 * access/rmgrlist.h
 *    The built-in resource managers, one row each, in id order: the one list from which the
 *    ids, the routine declarations and the rows of the resource-manager table are made.
 *
 * Each row: QZ_RMGR(id symbol, name, redo, desc, identify, startup, cleanup, mask, decode),
 * where a routine a manager does not have is written NONE. The row's place is its id (the
 * byte every record of the manager carries), so rows are only ever appended. No include
 * guard: the includer defines QZ_RMGR and includes this file where it wants the rows.
 */

/* clang-format off */
QZ_RMGR(RM_XLOG_ID, "XLOG", xlog_redo, xlog_desc, xlog_identify, NONE, NONE, NONE, xlog_decode)
QZ_RMGR(RM_XACT_ID, "Transaction", xact_redo, xact_desc, xact_identify, NONE, NONE, NONE, xact_decode)
QZ_RMGR(RM_SMGR_ID, "Storage", smgr_redo, smgr_desc, smgr_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_CLOG_ID, "CLOG", clog_redo, clog_desc, clog_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_DBASE_ID, "Database", dbase_redo, dbase_desc, dbase_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_TBLSPC_ID, "Tablespace", tblspc_redo, tblspc_desc, tblspc_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_MULTIXACT_ID, "MultiXact", multixact_redo, multixact_desc, multixact_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_RELMAP_ID, "RelMap", relmap_redo, relmap_desc, relmap_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_STANDBY_ID, "Standby", standby_redo, standby_desc, standby_identify, NONE, NONE, NONE, standby_decode)
QZ_RMGR(RM_HEAP2_ID, "Heap2", heap2_redo, heap2_desc, heap2_identify, NONE, NONE, heap_mask, heap2_decode)
QZ_RMGR(RM_HEAP_ID, "Heap", heap_redo, heap_desc, heap_identify, NONE, NONE, heap_mask, heap_decode)
QZ_RMGR(RM_BTREE_ID, "Btree", btree_redo, btree_desc, btree_identify, btree_xlog_startup, btree_xlog_cleanup, btree_mask, NONE)
QZ_RMGR(RM_HASH_ID, "Hash", hash_redo, hash_desc, hash_identify, NONE, NONE, hash_mask, NONE)
QZ_RMGR(RM_GIN_ID, "Gin", gin_redo, gin_desc, gin_identify, gin_xlog_startup, gin_xlog_cleanup, gin_mask, NONE)
QZ_RMGR(RM_GIST_ID, "Gist", gist_redo, gist_desc, gist_identify, gist_xlog_startup, gist_xlog_cleanup, gist_mask, NONE)
QZ_RMGR(RM_SEQ_ID, "Sequence", seq_redo, seq_desc, seq_identify, NONE, NONE, seq_mask, NONE)
QZ_RMGR(RM_SPGIST_ID, "SPGist", spg_redo, spg_desc, spg_identify, spg_xlog_startup, spg_xlog_cleanup, spg_mask, NONE)
QZ_RMGR(RM_BRIN_ID, "BRIN", brin_redo, brin_desc, brin_identify, NONE, NONE, brin_mask, NONE)
QZ_RMGR(RM_COMMIT_TS_ID, "CommitTs", commit_ts_redo, commit_ts_desc, commit_ts_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_REPLORIGIN_ID, "ReplicationOrigin", replorigin_redo, replorigin_desc, replorigin_identify, NONE, NONE, NONE, NONE)
QZ_RMGR(RM_GENERIC_ID, "Generic", generic_redo, generic_desc, generic_identify, NONE, NONE, generic_mask, NONE)
QZ_RMGR(RM_LOGICALMSG_ID, "LogicalMessage", logicalmsg_redo, logicalmsg_desc, logicalmsg_identify, NONE, NONE, NONE, logicalmsg_decode)
/* clang-format on */

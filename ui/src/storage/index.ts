export type { KvRepo, KvEntry } from './kvRepo';
export { LocalStorageRepo, LOCAL_PREFIX } from './localStorageRepo';
export { openRepo } from './openRepo';
export { SqliteRepo, DATABASE_URL } from './sqliteRepo';
export { SCHEMA, TABLES } from './schema';
export { serialWriter, documentsWriter, allWritesSettled, type SerialWriter } from './serialWriter';
export { settleWrites } from './settleWrites';
export { holdWrites, releaseWrites } from './writeGate';
export { reportWriteFailure, clearWriteFailure, WRITE_FAILURE_TEXT } from './writeFailure';
export { flushStores, registerStoreFlush, STORE_NAMES, STORE_FLUSHES, type StoreKey } from './flushStores';
export {
  logToolFailure,
  flushToolFailures,
  getToolFailurePersistErrors,
  mergeToolFailures,
  TOOL_FAILURES_KEY,
  type ToolFailureEntry,
} from './toolFailures';
export { TRIM_AUDIT_KEY, isTrustedTrimAudit, type TrimAudit } from './trimAudit';

// Before the app restarts into a new version nothing the page holds may be lost: every store
// saves what it holds now, then every serial writer finishes what it was given (also saves
// queued meanwhile). A store that cannot save (not loaded, or read-only) had nothing it could
// have written; a write that failed raised its notice and is named here.
import { STORE_FLUSHES } from './flushStores';
import { allWritesSettled } from './serialWriter';
import { failingStores } from './writeFailure';

/** The labels of the stores whose last write failed once all writes settled; empty when all is stored. */
export async function settleWrites(): Promise<string[]> {
  await Promise.allSettled(STORE_FLUSHES.map(([, flush]) => Promise.resolve().then(flush)));
  await allWritesSettled();
  return failingStores();
}

// Each record store saves through its own serial writer: saves reach the repository one after
// another in the order they were asked for, a failed save never stops the later ones, and every
// failure is reported by the store's label.
import type { KvEntry, KvRepo } from './kvRepo';
import { openRepo } from './openRepo';
import { clearWriteFailure, reportWriteFailure } from './writeFailure';
import { currentHold } from './writeGate';

export interface SerialWriter<Args extends unknown[]> {
  /** Queues one save; resolves when it is written, fails with the save's own error. */
  run: (...args: Args) => Promise<void>;
  /** Resolves (never fails) once every save queued so far has finished. */
  settled: () => Promise<void>;
}

export function serialWriter<Args extends unknown[]>(
  save: (...args: Args) => unknown,
  label: string,
): SerialWriter<Args> {
  let chain: Promise<void> = Promise.resolve();

  function run(...args: Args): Promise<void> {
    const hold = currentHold();
    const outcome = chain.then(async () => {
      if (hold) await hold;
      try {
        await save(...args);
      } catch (error) {
        reportWriteFailure(label, error);
        throw error;
      }
      clearWriteFailure(label);
    });
    chain = outcome.catch(() => undefined);
    return outcome;
  }

  return { run, settled: () => chain };
}

/**
 * A serial writer for a store whose documents belong together. Each save reads the documents
 * when its turn comes and writes all of them in one all-or-nothing repository call, so a crash
 * can never leave, say, a to-do gone from "todos" but not yet in "trash".
 */
export function documentsWriter(
  label: string,
  documents: () => readonly KvEntry[],
  repo: () => Promise<KvRepo> = openRepo,
): SerialWriter<[]> {
  return serialWriter(async () => {
    const target = await repo();
    await target.setMany(documents());
  }, label);
}

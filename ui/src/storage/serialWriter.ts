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

// Every writer of the page, so that a restart can wait until all of them have finished.
const writers = new Set<() => { busy: boolean; settled: Promise<void> }>();

/**
 * Resolves (never fails) once no serial writer of the page has a save queued or running,
 * including saves queued while it waited.
 */
export async function allWritesSettled(): Promise<void> {
  for (;;) {
    const busy = [...writers].map((state) => state()).filter((w) => w.busy);
    if (busy.length === 0) return;
    await Promise.all(busy.map((w) => w.settled));
  }
}

export function serialWriter<Args extends unknown[]>(
  save: (...args: Args) => unknown,
  label: string,
): SerialWriter<Args> {
  let chain: Promise<void> = Promise.resolve();
  let pending = 0;
  writers.add(() => ({ busy: pending > 0, settled: chain }));

  function run(...args: Args): Promise<void> {
    const hold = currentHold();
    pending += 1;
    const outcome = chain.then(async () => {
      try {
        if (hold) await hold;
        await save(...args);
      } catch (error) {
        reportWriteFailure(label, error);
        throw error;
      } finally {
        pending -= 1;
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

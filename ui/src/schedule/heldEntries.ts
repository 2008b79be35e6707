// What the user enters before the schedule has been read (a line of the quick add, a capture from
// the mini bar, a draft card's "添加") is held instead of refused: it is added the moment the read
// is done, after every entry held before it, each exactly once. A failed read hands every held
// entry the read's error, so the entry can go back where it was typed. Once the read is done and
// nothing is held, an entry is added at once, as if there were no hold.
import { READ_FAILED_TEXT } from './actions/context';

export interface ReadState {
  hydrated: boolean;
  readOnly: boolean;
}

export interface ReadSource {
  getState(): ReadState;
  subscribe(listener: (state: ReadState) => void): () => void;
}

/** An entry added at once (its value), or held until the read (its value then, or the read's error). */
export type Entry<T> = { held: false; value: T } | { held: true; added: Promise<T> };

interface Waiting {
  add(): void;
  fail(error: Error): void;
}

const settled = (state: ReadState) => state.hydrated || state.readOnly;

export function createEntryHold(source: ReadSource) {
  const waiting: Waiting[] = [];
  let unsubscribe: (() => void) | null = null;
  let draining = false;

  // Outside the store's own notification, so every other listener has seen the read first.
  function drain(): void {
    if (draining) return;
    draining = true;
    queueMicrotask(() => {
      while (waiting.length > 0) {
        const entry = waiting.shift()!;
        if (source.getState().hydrated) entry.add();
        else entry.fail(new Error(READ_FAILED_TEXT));
      }
      draining = false;
    });
  }

  function watch(): void {
    unsubscribe ??= source.subscribe((state) => {
      if (!settled(state)) return;
      unsubscribe?.();
      unsubscribe = null;
      drain();
    });
  }

  return function enter<T>(add: () => T): Entry<T> {
    if (waiting.length === 0 && !draining && settled(source.getState())) return { held: false, value: add() };
    const added = new Promise<T>((resolve, reject) => {
      waiting.push({
        add: () => {
          try {
            resolve(add());
          } catch (error) {
            reject(error);
          }
        },
        fail: reject,
      });
    });
    if (settled(source.getState())) drain();
    else watch();
    return { held: true, added };
  };
}

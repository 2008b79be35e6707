// The remembered facts about the user, one kv document "memories" (newest first). The store reads
// it once; before that read and after a failed one it saves nothing, and the actions that create
// a fact say so by returning null instead of an id.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { nowMs } from '../schedule/clock';
import { createIdSource } from '../schedule/ids';
import { storedList, refusedBeforeRead } from '../storage/documents';
import { registerStoreFlush } from '../storage/flushStores';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { serialWriter } from '../storage/serialWriter';
import { guessMemoryCategory, memoryText, type MemoryCategory, type MemoryFact } from './facts';

export * from './facts';

export const MEMORY_KEY = 'memories';
export const MEMORY_LABEL = '记忆';

export interface MemoryAddOptions {
  category?: MemoryCategory;
  source?: MemoryFact['source'];
}

export interface MemoryState {
  facts: MemoryFact[];
  hydrated: boolean;
  /** The read failed: nothing is saved until the page is loaded again. */
  readOnly: boolean;

  hydrate(): Promise<void>;
  /** Adds a fact first in the list; its id, or null when the text is blank or the store cannot save. */
  add(text: string, options?: MemoryAddOptions): string | null;
  update(id: string, text: string): void;
  remove(id: string): void;
  restore(fact: MemoryFact): void;
  applySync(facts: MemoryFact[]): Promise<void>;
  /** Saves the list now and waits for it. */
  flushMemory(): Promise<void>;
  /** Resolves once every save queued so far has finished. */
  writesSettled(): Promise<void>;
}

export type MemoryStore = UseBoundStore<StoreApi<MemoryState>>;

export interface MemoryDeps {
  repo: () => Promise<KvRepo>;
}

export function createMemoryStore(deps: MemoryDeps): MemoryStore {
  const ids = createIdSource('m');
  let hydrating: Promise<void> | null = null;

  return create<MemoryState>()((set, get) => {
    const writer = serialWriter(async (facts: MemoryFact[], hydrated: boolean) => {
      if (!hydrated) return refusedBeforeRead('memory');
      try {
        await (await deps.repo()).set(MEMORY_KEY, facts);
      } catch (error) {
        console.error('[memory] 记忆保存失败', error);
        throw error;
      }
    }, MEMORY_LABEL);

    const save = () => writer.run(get().facts, get().hydrated);
    const commit = (facts: MemoryFact[]) => {
      set({ facts });
      save().catch(() => undefined);
    };

    return {
      facts: [],
      hydrated: false,
      readOnly: false,

      hydrate() {
        if (get().hydrated || get().readOnly) return Promise.resolve();
        hydrating ??= (async () => {
          let stored: unknown;
          let facts: MemoryFact[];
          try {
            stored = await (await deps.repo()).get(MEMORY_KEY);
            facts = storedList<MemoryFact>(stored, MEMORY_KEY);
          } catch (error) {
            console.error('[memory] 读取失败,本次进入只读', error);
            set({ readOnly: true });
            return;
          }
          ids.reserve(facts.map((f) => f?.id));
          set({ facts, hydrated: true });
          if (stored === null) await save().catch(() => undefined);
        })().finally(() => {
          hydrating = null;
        });
        return hydrating;
      },

      add(text, options = {}) {
        const trimmed = memoryText(text);
        if (!trimmed) return null;
        if (!get().hydrated) {
          refusedBeforeRead('memory');
          return null;
        }
        const fact: MemoryFact = {
          id: ids.next(),
          text: trimmed,
          createdAt: new Date(nowMs()).toISOString(),
          category: options.category ?? guessMemoryCategory(trimmed),
        };
        if (options.source) fact.source = options.source;
        commit([fact, ...get().facts]);
        return fact.id;
      },

      update(id, text) {
        const trimmed = memoryText(text);
        commit(get().facts.map((f) => (f.id === id && trimmed ? { ...f, text: trimmed } : f)));
      },

      remove(id) {
        commit(get().facts.filter((f) => f.id !== id));
      },

      restore(fact) {
        if (get().facts.some((f) => f.id === fact.id)) return;
        ids.reserve([fact.id]);
        commit([fact, ...get().facts]);
      },

      async applySync(facts) {
        ids.reserve(facts.map((f) => f?.id));
        set({ facts });
        await save();
      },

      async flushMemory() {
        if (!get().hydrated) throw new Error(get().readOnly ? '记忆读取失败,这次不会保存' : '记忆还没读完,这次没有保存');
        await save();
      },

      writesSettled() {
        return writer.settled();
      },
    };
  });
}

/** The remembered facts of this page. */
export const useMemory = createMemoryStore({ repo: openRepo });

export function flushMemory(): Promise<void> {
  return useMemory.getState().flushMemory();
}

registerStoreFlush('memory', flushMemory);

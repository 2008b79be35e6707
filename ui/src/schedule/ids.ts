// Record identifiers: a one-letter prefix and a counter seeded once per page load from the clock
// (milliseconds since the epoch) and raised before each use. The seed of a later page load lies
// past every id an earlier load minted (unless it minted more ids than milliseconds went by), so
// a reload never hands out again the id of a record that was purged meanwhile but is still named
// in stored reminder plans, sync state or chat cards. Every id a store holds is reserved as well,
// and the counter steps over reserved ids (records from other devices, a clock set back).
// Goals and habits share one counter, so one source may mint several prefixes.

export interface IdSource {
  /** The next free identifier with the given prefix (the source's first prefix by default). */
  next(prefix?: string): string;
  /** Marks ids as taken (stored records, records arriving by sync) so that `next` never mints them. */
  reserve(ids: Iterable<unknown>): void;
}

export function createIdSource(prefixes: string | readonly string[], seed: number = Date.now()): IdSource {
  const own = typeof prefixes === 'string' ? [prefixes] : [...prefixes];
  let counter = seed;
  const taken = new Set<string>();
  return {
    next(prefix = own[0]) {
      if (!own.includes(prefix)) throw new Error(`id 前缀 ${prefix} 不归这个计数器管`);
      let id: string;
      do {
        counter += 1;
        id = prefix + String(counter);
      } while (taken.has(id));
      taken.add(id);
      return id;
    },
    reserve(ids) {
      for (const id of ids) if (typeof id === 'string' && own.some((p) => id.startsWith(p))) taken.add(id);
    },
  };
}

// Record identifiers: a one-letter prefix and a counter seeded once per page load from the clock
// (milliseconds modulo 100000) and raised before each use. Because the seed repeats every 100
// seconds across page loads, a fresh counter can land on an id that is already stored; every id a
// store holds is therefore reserved, and the counter steps over reserved ids.

export interface IdSource {
  /** The next free identifier. */
  next(): string;
  /** Marks ids as taken (stored records, records arriving by sync) so that `next` never mints them. */
  reserve(ids: Iterable<string>): void;
}

export function createIdSource(prefix: string, seed: number = Date.now() % 100000): IdSource {
  let counter = seed;
  const taken = new Set<string>();
  return {
    next() {
      let id: string;
      do {
        counter += 1;
        id = prefix + String(counter);
      } while (taken.has(id));
      taken.add(id);
      return id;
    },
    reserve(ids) {
      for (const id of ids) if (typeof id === 'string' && id.startsWith(prefix)) taken.add(id);
    },
  };
}

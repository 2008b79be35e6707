// Reading a stored document of a record store. A document that is there but has the wrong shape is
// damaged: reading it as empty would overwrite the user's data at the next save, so it counts as a
// failed read and the store stays read-only for the run.

/** The stored list, [] when nothing is stored; anything but a list throws. */
export function storedList<T>(value: unknown, key: string): T[] {
  if (value === null || value === undefined) return [];
  if (!Array.isArray(value)) throw new Error(`kv ${key} 不是列表`);
  return value as T[];
}

/** The stored object, null when nothing is stored; anything but a plain object throws. */
export function storedObject<T extends object>(value: unknown, key: string): T | null {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'object' || Array.isArray(value)) throw new Error(`kv ${key} 不是对象`);
  return value as T;
}

/** Ends a save of a store that has not read its documents: the warning, and nothing written. */
export function refusedBeforeRead(tag: string): void {
  console.warn(`[${tag}] 还没读完就想写,已拦下`);
}

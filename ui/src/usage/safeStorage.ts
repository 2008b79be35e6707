// Local storage that never throws: every call does nothing (a read gives null) when local
// storage is missing or refuses the access.

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export const safeStorage = {
  get(name: string): string | null {
    try {
      return storage()?.getItem(name) ?? null;
    } catch {
      return null;
    }
  },
  set(name: string, text: string): void {
    try {
      storage()?.setItem(name, text);
    } catch {
      // a refused write is lost; usage events are best effort
    }
  },
  delete(name: string): void {
    try {
      storage()?.removeItem(name);
    } catch {
      // nothing to do
    }
  },
};

// Where the login tokens live. They are secrets: in the desktop shell they go to the desktop's
// keyring through the host (which keeps them for this session only when no keyring answers); in a
// plain browser they stay in this page's memory. They are never written to local storage.
//
// Reads are synchronous (the client needs the access token on every request), so the vault keeps a
// copy in memory that `load` fills once at start; writes update that copy at once and then persist.

export const ACCESS_KEY = 'nolt_token';
export const REFRESH_KEY = 'nolt_refresh';
/**
 * Set (to "1", never a token) when a logout could not delete the tokens from the keyring: the
 * next start treats the user as logged out and deletes them again before anything reads them.
 */
export const LOGOUT_PENDING_KEY = 'nolt_logout_pending';

export interface TokenVault {
  /** Reads the stored tokens once; later calls wait for the same read. */
  load(): Promise<void>;
  access(): string | null;
  refresh(): string | null;
  save(tokens: { access?: string; refresh?: string }): Promise<void>;
  clear(): Promise<void>;
}

/** The persistence underneath a vault: text values by key. */
export interface SecretStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

type Invoke = (name: string, args?: unknown) => Promise<unknown>;

/** The host's keyring plug-in (granted to the main window only). */
export function hostSecretStore(invoke: Invoke): SecretStore {
  return {
    async get(key) {
      const value = await invoke('plugin:secrets|get', { key });
      return typeof value === 'string' ? value : null;
    },
    async set(key, value) {
      await invoke('plugin:secrets|set', { key, value });
    },
    async remove(key) {
      await invoke('plugin:secrets|delete', { key });
    },
  };
}

/** Nothing outlives the page: the user logs in again after a reload. */
export function memorySecretStore(): SecretStore {
  const values = new Map<string, string>();
  return {
    get: async (key) => values.get(key) ?? null,
    set: async (key, value) => void values.set(key, value),
    remove: async (key) => void values.delete(key),
  };
}

function readLegacy(storage: Storage | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function dropLegacy(storage: Storage | undefined, key: string) {
  try {
    storage?.removeItem(key);
  } catch {
    // A storage that refuses the removal also refused to hold anything worth removing.
  }
}

function markLogoutPending(storage: Storage | undefined) {
  try {
    storage?.setItem(LOGOUT_PENDING_KEY, '1');
  } catch {
    // Without the mark the next start may log in with the old tokens; nothing more can be done.
  }
}

async function removeBoth(store: SecretStore): Promise<boolean> {
  const results = await Promise.allSettled([store.remove(ACCESS_KEY), store.remove(REFRESH_KEY)]);
  return results.every((r) => r.status === 'fulfilled');
}

/**
 * A vault over `store`. Tokens that an older build left in local storage in the clear are moved
 * into the store at load and removed from local storage.
 */
export function createTokenVault(
  store: SecretStore,
  legacy: Storage | undefined = globalThis.localStorage,
): TokenVault {
  let access: string | null = null;
  let refresh: string | null = null;
  let loading: Promise<void> | null = null;
  // A write that happens before the read finished must win over what the read brings back.
  let touched = false;

  async function readAll() {
    if (readLegacy(legacy, LOGOUT_PENDING_KEY) !== null) {
      // The last logout did not reach the keyring: finish it, and stay logged out either way.
      if (await removeBoth(store)) dropLegacy(legacy, LOGOUT_PENDING_KEY);
      dropLegacy(legacy, ACCESS_KEY);
      dropLegacy(legacy, REFRESH_KEY);
      return;
    }
    const [storedAccess, storedRefresh] = await Promise.all([
      store.get(ACCESS_KEY).catch(() => null),
      store.get(REFRESH_KEY).catch(() => null),
    ]);
    const oldAccess = readLegacy(legacy, ACCESS_KEY);
    const oldRefresh = readLegacy(legacy, REFRESH_KEY);
    if (touched) return;
    access = storedAccess ?? oldAccess;
    refresh = storedRefresh ?? oldRefresh;
    if (oldAccess !== null || oldRefresh !== null) {
      try {
        if (storedAccess === null && oldAccess !== null) await store.set(ACCESS_KEY, oldAccess);
        if (storedRefresh === null && oldRefresh !== null) await store.set(REFRESH_KEY, oldRefresh);
      } catch {
        // Kept in memory for this session; the clear copy goes either way.
      }
      dropLegacy(legacy, ACCESS_KEY);
      dropLegacy(legacy, REFRESH_KEY);
    }
  }

  return {
    load() {
      loading ??= readAll();
      return loading;
    },
    access: () => access,
    refresh: () => refresh,
    async save(tokens) {
      touched = true;
      if (tokens.access !== undefined) access = tokens.access;
      if (tokens.refresh !== undefined) refresh = tokens.refresh;
      const writes: Promise<void>[] = [];
      if (tokens.access !== undefined) writes.push(store.set(ACCESS_KEY, tokens.access));
      if (tokens.refresh !== undefined) writes.push(store.set(REFRESH_KEY, tokens.refresh));
      // A keyring that fails leaves the tokens in memory: logged in for this session.
      const results = await Promise.allSettled(writes);
      // A new login that the keyring took supersedes an unfinished logout.
      if (results.every((r) => r.status === 'fulfilled')) dropLegacy(legacy, LOGOUT_PENDING_KEY);
    },
    async clear() {
      touched = true;
      access = null;
      refresh = null;
      if (!(await removeBoth(store))) markLogoutPending(legacy);
    },
  };
}

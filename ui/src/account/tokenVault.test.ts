import { beforeEach, describe, expect, it, vi } from 'vitest';

import { createTokenVault, hostSecretStore, memorySecretStore, type SecretStore } from './tokenVault';

function mapStore(initial: Record<string, string> = {}, failing = false) {
  const values = new Map(Object.entries(initial));
  const store: SecretStore = {
    get: async (k) => (failing ? Promise.reject('keyring locked') : (values.get(k) ?? null)),
    set: async (k, v) => (failing ? Promise.reject('keyring locked') : void values.set(k, v)),
    remove: async (k) => void values.delete(k),
  };
  return { values, store };
}

beforeEach(() => localStorage.clear());

describe('token vault', () => {
  it('moves tokens an older build left in local storage into the keyring and wipes the clear copy', async () => {
    localStorage.setItem('nolt_token', 'old-acc');
    localStorage.setItem('nolt_refresh', 'old-ref');
    localStorage.setItem('nolt:prefs-other', 'kept');
    const { values, store } = mapStore();
    const vault = createTokenVault(store, localStorage);
    await vault.load();
    expect([vault.access(), vault.refresh()]).toEqual(['old-acc', 'old-ref']);
    expect(Object.fromEntries(values)).toEqual({ nolt_token: 'old-acc', nolt_refresh: 'old-ref' });
    expect(localStorage.getItem('nolt_token')).toBeNull();
    expect(localStorage.getItem('nolt_refresh')).toBeNull();
    expect(localStorage.getItem('nolt:prefs-other')).toBe('kept');
  });

  it('prefers the keyring copy over a stale clear one', async () => {
    localStorage.setItem('nolt_token', 'stale');
    const { store } = mapStore({ nolt_token: 'current', nolt_refresh: 'r' });
    const vault = createTokenVault(store, localStorage);
    await vault.load();
    expect(vault.access()).toBe('current');
    expect(localStorage.getItem('nolt_token')).toBeNull();
  });

  it('keeps tokens for the session when the keyring refuses, and still wipes the clear copy', async () => {
    localStorage.setItem('nolt_refresh', 'old-ref');
    const vault = createTokenVault(mapStore({}, true).store, localStorage);
    await vault.load();
    expect(vault.refresh()).toBe('old-ref');
    expect(localStorage.getItem('nolt_refresh')).toBeNull();
    await vault.save({ access: 'a', refresh: 'r' });
    expect([vault.access(), vault.refresh()]).toEqual(['a', 'r']);
  });

  it('lets a login that finishes before the first read win over what the read brings back', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { values, store } = mapStore({ nolt_token: 'old' });
    const slow: SecretStore = { ...store, get: async (k) => (await gate, store.get(k)) };
    const vault = createTokenVault(slow, localStorage);
    const loading = vault.load();
    await vault.save({ access: 'new', refresh: 'new-r' });
    release();
    await loading;
    expect(vault.access()).toBe('new');
    expect(values.get('nolt_token')).toBe('new');
  });

  it('clears both tokens everywhere', async () => {
    const { values, store } = mapStore({ nolt_token: 'a', nolt_refresh: 'r' });
    const vault = createTokenVault(store, localStorage);
    await vault.load();
    await vault.clear();
    expect([vault.access(), vault.refresh(), values.size]).toEqual([null, null, 0]);
  });

  it('a logout the keyring refuses stays a logout, and the next start deletes again', async () => {
    const { values, store } = mapStore({ nolt_token: 'a', nolt_refresh: 'r' });
    let refuse = true;
    const flaky: SecretStore = {
      ...store,
      remove: async (k) => (refuse ? Promise.reject('keyring locked') : store.remove(k)),
    };
    const vault = createTokenVault(flaky, localStorage);
    await vault.load();
    await vault.clear();
    expect([vault.access(), vault.refresh()]).toEqual([null, null]);
    expect(values.size).toBe(2); // the keyring still holds them...

    const stillRefusing = createTokenVault(flaky, localStorage);
    await stillRefusing.load();
    expect([stillRefusing.access(), stillRefusing.refresh()]).toEqual([null, null]); // ...but nobody reads them

    refuse = false;
    const next = createTokenVault(flaky, localStorage);
    await next.load();
    expect([next.access(), next.refresh(), values.size]).toEqual([null, null, 0]);
    expect(localStorage.getItem('nolt_logout_pending')).toBeNull();

    // Once the keyring took a new login, a start reads it as usual.
    await next.save({ access: 'a2', refresh: 'r2' });
    const after = createTokenVault(flaky, localStorage);
    await after.load();
    expect(after.access()).toBe('a2');
  });

  it('talks to the host keyring plug-in by key', async () => {
    const invoke = vi.fn(async (name: string, args?: unknown) => {
      if (name === 'plugin:secrets|get') return (args as { key: string }).key === 'nolt_token' ? 'tok' : null;
      return null;
    });
    const vault = createTokenVault(hostSecretStore(invoke), localStorage);
    await vault.load();
    expect([vault.access(), vault.refresh()]).toEqual(['tok', null]);
    await vault.save({ refresh: 'r2' });
    await vault.clear();
    expect(invoke.mock.calls.slice(2)).toEqual([
      ['plugin:secrets|set', { key: 'nolt_refresh', value: 'r2' }],
      ['plugin:secrets|delete', { key: 'nolt_token' }],
      ['plugin:secrets|delete', { key: 'nolt_refresh' }],
    ]);
  });

  it('in a plain browser forgets everything with the page', async () => {
    const first = createTokenVault(memorySecretStore(), localStorage);
    await first.save({ access: 'a', refresh: 'r' });
    const reloaded = createTokenVault(memorySecretStore(), localStorage);
    await reloaded.load();
    expect(reloaded.access()).toBeNull();
    expect(localStorage.length).toBe(0);
  });
});

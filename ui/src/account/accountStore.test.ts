import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createAccountStore, EXPIRED_TEXT, ME_FAILED_TEXT, type AccountToast } from './accountStore';
import { createCloudClient } from './cloudClient';
import { jwtFor, startFakeCloudService, type FakeCloudService } from '../testing/fakeCloudService';
import { createTokenVault, type SecretStore } from './tokenVault';

let cloud: FakeCloudService;
let keyring: Map<string, string>;
let toasts: AccountToast[];
let loggedInNotes: number;

function keyringStore(): SecretStore {
  return {
    get: async (k) => keyring.get(k) ?? null,
    set: async (k, v) => void keyring.set(k, v),
    remove: async (k) => void keyring.delete(k),
  };
}

async function storeWith(opts: { baseUrl?: string; tokens?: { accessToken: string; refreshToken: string } } = {}) {
  if (opts.tokens) {
    keyring.set('nolt_token', opts.tokens.accessToken);
    keyring.set('nolt_refresh', opts.tokens.refreshToken);
  }
  const client = createCloudClient({
    baseUrl: opts.baseUrl ?? cloud.url,
    vault: createTokenVault(keyringStore(), localStorage),
  });
  const store = createAccountStore({
    client,
    toast: (t) => toasts.push(t),
    noteLoggedIn: () => void (loggedInNotes += 1),
    now: () => 1_700_000_000_000,
  });
  await store.getState().hydrateAccount();
  return store;
}

beforeEach(async () => {
  localStorage.clear();
  cloud = await startFakeCloudService({ devCode: true });
  keyring = new Map();
  toasts = [];
  loggedInNotes = 0;
});

afterEach(async () => {
  vi.useRealTimers();
  await cloud.close();
});

describe('useAccount without a service address', () => {
  it('stays disabled, requests nothing and never logs anyone in', async () => {
    keyring.set('nolt_token', 'left-over');
    const store = await storeWith({ baseUrl: '' });
    await store.getState().loadMethods();
    await store.getState().syncMe();
    const s = store.getState();
    expect([s.enabled, s.authed, s.methodsState, s.meState]).toEqual([false, false, 'idle', 'idle']);
    expect(cloud.requests).toEqual([]);
  });
});

describe('useAccount', () => {
  it('starts logged in when the keyring holds an access token', async () => {
    expect((await storeWith()).getState().authed).toBe(false);
    expect((await storeWith({ tokens: cloud.tokensFor('me@example.com') })).getState().authed).toBe(true);
  });

  it('knows whether the keyring holds a login by the time the methods have answered', async () => {
    keyring.set('nolt_token', 'acc-kept');
    const client = createCloudClient({ baseUrl: cloud.url, vault: createTokenVault(keyringStore(), localStorage) });
    const store = createAccountStore({ client, toast: () => undefined, noteLoggedIn: () => undefined });
    await store.getState().loadMethods();
    expect(store.getState()).toMatchObject({ methodsState: 'ok', authed: true });
  });

  it('loads the login methods and notes when it answered or failed', async () => {
    const store = await storeWith();
    const loading = store.getState().loadMethods();
    expect(store.getState().methodsState).toBe('loading');
    await loading;
    expect(store.getState()).toMatchObject({
      methodsState: 'ok',
      anyAvailable: true,
      methods: (cloud.methods as { methods: unknown[] }).methods,
      methodsCheckedAt: 1_700_000_000_000,
    });
    cloud.script('/v1/auth/methods', { status: 500, body: {} });
    await store.getState().loadMethods();
    expect(store.getState()).toMatchObject({ methodsState: 'failed', methodsCheckedAt: 1_700_000_000_000 });
  });

  it('sends a code, shows the development hint and counts 60 seconds down', async () => {
    const store = await storeWith();
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const sending = store.getState().sendCode('13800138000');
    expect(store.getState().busy).toBe(true);
    await sending;
    expect(store.getState()).toMatchObject({
      busy: false,
      devCodeHint: cloud.codeFor('13800138000'),
      codeTtlMinutes: 5,
      countdown: 60,
    });
    vi.advanceTimersByTime(1000);
    expect(store.getState().countdown).toBe(59);
    vi.advanceTimersByTime(58_000);
    expect(store.getState().countdown).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(store.getState().countdown).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(store.getState().countdown).toBe(0);
  });

  it.each([
    ['cool-down with its seconds', { status: 429, body: { message: '发送太频繁', code: 'SMS_COOLDOWN', coolSeconds: 42 } }, '发送太频繁', 'SMS_COOLDOWN', 42],
    ['cool-down without seconds', { status: 429, body: { message: '发送太频繁', code: 'SMS_COOLDOWN' } }, '发送太频繁', 'SMS_COOLDOWN', 0],
    ['other refusal', { status: 400, body: { message: '号码不对', code: 'BAD_IDENTITY', coolSeconds: 30 } }, '号码不对', 'BAD_IDENTITY', 0],
    ['refusal without a code', { status: 500, body: {} }, '请求失败', '', 0],
  ])('a refused code request: %s', async (_what, answer, error, code, countdown) => {
    const store = await storeWith();
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    cloud.script('/v1/auth/code', answer);
    await store.getState().sendCode('13800138000');
    expect(store.getState()).toMatchObject({ busy: false, error, errorCode: code, countdown });
  });

  it('says "发送失败" when the request fails without a message', async () => {
    const store = createAccountStore({
      client: { ...createCloudClient({ baseUrl: cloud.url, vault: createTokenVault(keyringStore(), localStorage) }), requestCode: () => Promise.reject(new Error('')) },
      toast: (t) => toasts.push(t),
      noteLoggedIn: () => {},
    });
    await store.getState().sendCode('x');
    expect(store.getState()).toMatchObject({ error: '发送失败', errorCode: '', busy: false });
  });

  it('logs in, remembers it in the preferences and fetches the account info', async () => {
    const store = await storeWith();
    store.getState().openLogin();
    await store.getState().sendCode('13800138000');
    cloud.script('/v1/me', { status: 200, body: { identityMasked: '13****00' } });
    await store.getState().login('13800138000', cloud.codeFor('13800138000')!);
    expect(store.getState()).toMatchObject({ authed: true, showLogin: false, phoneMasked: '138****8000', identityMasked: '138****8000', devCodeHint: '', busy: false });
    expect(loggedInNotes).toBe(1);
    await vi.waitFor(() => expect(store.getState().meState).toBe('ok'));
    expect(store.getState().identityMasked).toBe('13****00');
    expect(keyring.get('nolt_token')).toBe(jwtFor(cloud.subFor('13800138000')!, 1));
  });

  it('keeps the user on the login screen with the service error when the code is wrong', async () => {
    const store = await storeWith();
    store.getState().openLogin();
    await store.getState().login('me@example.com', '123');
    expect(store.getState()).toMatchObject({ authed: false, showLogin: true, error: '验证码不对或已过期', errorCode: 'BAD_CODE', busy: false });
    expect(loggedInNotes).toBe(0);
  });

  it('a 401 right after login does not log out: the account-info toast shows instead', async () => {
    const store = await storeWith();
    await store.getState().sendCode('me@example.com');
    cloud.script('/v1/me', { status: 401, body: {} });
    cloud.script('/v1/auth/refresh', { status: 401, body: {} });
    await store.getState().login('me@example.com', cloud.codeFor('me@example.com')!);
    await vi.waitFor(() => expect(store.getState().meState).toBe('failed'));
    expect(store.getState().authed).toBe(true);
    expect(toasts.map((t) => t.text)).toEqual([ME_FAILED_TEXT]);
  });

  it('stays logged in when an expired access token is refreshed', async () => {
    const tokens = cloud.tokensFor('me@example.com');
    cloud.expireAccess(tokens.accessToken);
    const store = await storeWith({ tokens });
    await store.getState().syncMe();
    expect(store.getState()).toMatchObject({ authed: true, meState: 'ok' });
    expect(toasts).toEqual([]);
  });

  it('logs out with a toast when the login cannot be renewed', async () => {
    const tokens = cloud.tokensFor('me@example.com');
    cloud.expireAccess(tokens.accessToken);
    cloud.revokeRefresh(tokens.refreshToken);
    const store = await storeWith({ tokens });
    store.setState({ phoneMasked: '138****8000', identityMasked: 'x' });
    await store.getState().syncMe();
    expect(store.getState()).toMatchObject({ authed: false, meState: 'idle', phoneMasked: '', identityMasked: '' });
    expect(toasts).toEqual([{ text: EXPIRED_TEXT, icon: 'bell' }]);
    expect(keyring.size).toBe(0);
  });

  it('offers a retry when the account info cannot be fetched, and the retry works', async () => {
    const store = await storeWith({ tokens: cloud.tokensFor('me@example.com') });
    store.getState().dismissMeBanner();
    cloud.script('/v1/me', { status: 503, body: {} });
    await store.getState().syncMe();
    expect(store.getState()).toMatchObject({ authed: true, meState: 'failed', meBannerDismissed: false });
    expect(toasts).toHaveLength(1);
    const [toast] = toasts;
    expect(toast).toMatchObject({ text: ME_FAILED_TEXT, icon: 'bell', ttlMs: 15000, action: { label: '重试' } });
    toast.action!.run();
    await vi.waitFor(() => expect(store.getState().meState).toBe('ok'));
    expect(store.getState().identityMasked).toBe(cloud.subFor('me@example.com'));
  });

  it('does nothing on syncMe while logged out', async () => {
    const store = await storeWith();
    await store.getState().syncMe();
    expect([store.getState().meState, cloud.requests.length]).toEqual(['idle', 0]);
  });

  it('logs out locally and restores the countdown the login screen kept', async () => {
    const store = await storeWith({ tokens: cloud.tokensFor('me@example.com') });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await store.getState().logout();
    expect(store.getState().authed).toBe(false);
    expect(keyring.size).toBe(0);
    store.getState().resumeCountdown(0);
    expect(store.getState().countdown).toBe(0);
    store.getState().resumeCountdown(17);
    vi.advanceTimersByTime(2000);
    expect(store.getState().countdown).toBe(15);
    expect(cloud.requests).toEqual([]);
  });
});

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { CloudError, createCloudClient, identityBody, type CloudClient } from './cloudClient';
import { jwtFor, startFakeCloudService, type FakeCloudService } from '../testing/fakeCloudService';
import { createTokenVault, memorySecretStore, type SecretStore } from './tokenVault';

let cloud: FakeCloudService;
let store: SecretStore & { values: Map<string, string> };
let client: CloudClient;

function spyStore(): SecretStore & { values: Map<string, string> } {
  const values = new Map<string, string>();
  return {
    values,
    get: async (k) => values.get(k) ?? null,
    set: async (k, v) => void values.set(k, v),
    remove: async (k) => void values.delete(k),
  };
}

async function clientWith(tokens: { access?: string; refresh?: string } = {}) {
  if (tokens.access) store.values.set('nolt_token', tokens.access);
  if (tokens.refresh) store.values.set('nolt_refresh', tokens.refresh);
  client = createCloudClient({ baseUrl: cloud.url + '/', vault: createTokenVault(store, localStorage) });
  await client.loadTokens();
  return client;
}

const paths = () => cloud.requests.map((r) => `${r.method} ${r.path}`);

beforeEach(async () => {
  localStorage.clear();
  cloud = await startFakeCloudService();
  store = spyStore();
});

afterEach(async () => {
  await cloud.close();
});

describe('identityBody', () => {
  it.each([
    ['me@example.com', { email: 'me@example.com' }],
    ['a.b+c@mail.example.cn', { email: 'a.b+c@mail.example.cn' }],
    ['13800138000', { phone: '13800138000' }],
    // No dot with two characters after the part behind the at sign: a phone number.
    ['me@localhost', { phone: 'me@localhost' }],
    ['me@example.c', { phone: 'me@example.c' }],
    ['has space@example.com', { phone: 'has space@example.com' }],
    [`${'x'.repeat(65)}@example.com`, { phone: `${'x'.repeat(65)}@example.com` }],
    [`${'x'.repeat(64)}@example.com`, { email: `${'x'.repeat(64)}@example.com` }],
  ])('%s', (identity, body) => {
    expect(identityBody(identity)).toEqual(body);
  });
});

describe('cloudClient', () => {
  it('is off without a service address and knows nobody', async () => {
    const off = createCloudClient({ baseUrl: '', vault: createTokenVault(memorySecretStore(), localStorage) });
    expect(off.enabled).toBe(false);
    expect(off.getToken()).toBeNull();
    expect((await clientWith()).enabled).toBe(true);
  });

  it('reads the login methods without a token and fails plainly when the service will not say', async () => {
    await clientWith({ access: 'acc-x' });
    expect(await client.methods()).toEqual(cloud.methods);
    expect(cloud.requests[0].headers.authorization).toBeUndefined();

    cloud.script('/v1/auth/methods', { status: 503, body: {} });
    await expect(client.methods()).rejects.toThrow('methods unavailable');
  });

  it('logs in with a code sent to an e-mail address and keeps the tokens out of local storage', async () => {
    await clientWith();
    await client.requestCode('me@example.com');
    const code = cloud.codeFor('me@example.com')!;
    const user = await client.login('me@example.com', code);

    expect(user.identityMasked).toBe('me***@example.com');
    expect(cloud.requests.map((r) => r.body)).toEqual([{ email: 'me@example.com' }, { email: 'me@example.com', code }]);
    for (const r of cloud.requests) expect(r.headers['content-type']).toBe('application/json');

    const access = jwtFor(cloud.subFor('me@example.com')!, 1);
    expect(client.getToken()).toBe(access);
    expect(store.values.get('nolt_token')).toBe(access);
    const refresh = store.values.get('nolt_refresh')!;
    expect(refresh).toBeTruthy();
    const everything = Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\n');
    expect(everything).not.toContain(access);
    expect(everything).not.toContain(refresh);
  });

  it('gives the service error with its message, code and cool-down, or the generic text', async () => {
    await clientWith();
    const cases: { answer: { status: number; body: unknown; raw?: string }; message: string; code?: string; cool?: number }[] = [
      { answer: { status: 429, body: { message: '发送太频繁', code: 'SMS_COOLDOWN', coolSeconds: 42 } }, message: '发送太频繁', code: 'SMS_COOLDOWN', cool: 42 },
      { answer: { status: 400, body: { code: 'BAD_IDENTITY' } }, message: '请求失败', code: 'BAD_IDENTITY' },
      { answer: { status: 502, body: null, raw: '<html>bad gateway</html>' }, message: '请求失败' },
    ];
    for (const c of cases) {
      cloud.script('/v1/auth/code', c.answer);
      const err = await client.requestCode('13800138000').catch((e: unknown) => e);
      expect(err).toBeInstanceOf(CloudError);
      expect(err).toMatchObject({ message: c.message, code: c.code, coolSeconds: c.cool, status: c.answer.status });
    }
    expect(cloud.requests.at(-1)?.body).toEqual({ phone: '13800138000' });
  });

  it('refuses a wrong code without storing anything', async () => {
    await clientWith();
    await client.requestCode('13800138000');
    await expect(client.login('13800138000', '000000')).rejects.toMatchObject({ message: '验证码不对或已过期', code: 'BAD_CODE' });
    expect(store.values.size).toBe(0);
    expect(client.getToken()).toBeNull();
  });

  it('refuses a login reply that carries no tokens', async () => {
    await clientWith();
    cloud.script('/v1/auth/login', { status: 200, body: { user: { phoneMasked: '138****8000' } } });
    await expect(client.login('13800138000', '1')).rejects.toThrow('请求失败');
    expect(client.getToken()).toBeNull();
  });

  it('refreshes an expired access token once and tries the request again', async () => {
    const { accessToken, refreshToken } = cloud.tokensFor('me@example.com');
    cloud.expireAccess(accessToken);
    await clientWith({ access: accessToken, refresh: refreshToken });

    const me = await client.me();
    expect(paths()).toEqual(['GET /v1/me', 'POST /v1/auth/refresh', 'GET /v1/me']);
    expect(cloud.requests[0].headers.authorization).toBe(`Bearer ${accessToken}`);
    const fresh = client.getToken()!;
    expect(fresh).not.toBe(accessToken);
    expect(cloud.requests[2].headers.authorization).toBe(`Bearer ${fresh}`);
    expect(me.identityMasked).toBe(cloud.subFor('me@example.com'));
    expect(store.values.get('nolt_token')).toBe(fresh);
    expect(cloud.requests[1].body).toEqual({ refreshToken });
  });

  it('gives the first 401 to the caller when the refresh fails, keeping the tokens', async () => {
    const { accessToken, refreshToken } = cloud.tokensFor('me@example.com');
    cloud.expireAccess(accessToken);
    cloud.revokeRefresh(refreshToken);
    await clientWith({ access: accessToken, refresh: refreshToken });

    await expect(client.me()).rejects.toMatchObject({ message: 'unauthorized', status: 401 });
    await expect(client.authedJson('/v1/sync/pull')).rejects.toMatchObject({ message: '登录失效', status: 401, code: 'UNAUTHORIZED' });
    expect(client.getToken()).toBe(accessToken);
    expect(store.values.get('nolt_refresh')).toBe(refreshToken);
  });

  it('does not ask for a refresh without a refresh token', async () => {
    await clientWith({ access: 'acc-dead' });
    expect(await client.refresh()).toBe(false);
    await expect(client.me()).rejects.toMatchObject({ status: 401 });
    expect(paths()).toEqual(['GET /v1/me']);
  });

  it('sends authorised JSON requests with the caller headers and the bearer token', async () => {
    const { accessToken, refreshToken } = cloud.tokensFor('me@example.com');
    await clientWith({ access: accessToken, refresh: refreshToken });
    const pulled = await client.authedJson<{ now: number; items: unknown[] }>('/v1/sync/pull?since=0', { headers: { 'x-trace': 't1' } });
    expect(pulled).toEqual({ now: expect.any(Number), items: [] });
    expect(cloud.requests[0].headers['x-trace']).toBe('t1');

    // After a refresh, the repeated request's outcome is final, even when it fails again.
    cloud.expireAccess(accessToken);
    cloud.script('/v1/sync/pull', { status: 401, body: { message: 'first' } });
    cloud.script('/v1/sync/pull', { status: 500, body: { message: '服务忙', code: 'BUSY' } });
    await expect(client.authedJson('/v1/sync/pull')).rejects.toMatchObject({ message: '服务忙', status: 500, code: 'BUSY' });
    expect(paths().slice(1)).toEqual(['GET /v1/sync/pull', 'POST /v1/auth/refresh', 'GET /v1/sync/pull']);
  });

  it('shares one refresh between requests that fail together', async () => {
    const { accessToken, refreshToken } = cloud.tokensFor('me@example.com');
    cloud.expireAccess(accessToken);
    await clientWith({ access: accessToken, refresh: refreshToken });
    const [a, b] = await Promise.all([client.me(), client.authedJson<{ items: unknown[] }>('/v1/sync/pull')]);
    expect(a.identityMasked).toBe(cloud.subFor('me@example.com'));
    expect(b.items).toEqual([]);
    expect(paths().filter((p) => p === 'POST /v1/auth/refresh')).toEqual(['POST /v1/auth/refresh']);
  });

  it('forgets both tokens on logout without telling the service', async () => {
    const { accessToken, refreshToken } = cloud.tokensFor('me@example.com');
    await clientWith({ access: accessToken, refresh: refreshToken });
    await client.logout();
    expect(client.getToken()).toBeNull();
    expect(store.values.size).toBe(0);
    expect(await client.refresh()).toBe(false);
    expect(cloud.requests).toEqual([]);
  });
});

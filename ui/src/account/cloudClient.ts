// The cloud account service: login with a one-time code sent by e-mail or text message, and the
// bearer token that sync and the cloud chat send with their requests.
import type { TokenVault } from './tokenVault';

export interface LoginMethod {
  kind: string;
  group: string;
  available: boolean;
}

export interface MethodsReply {
  methods: LoginMethod[];
  anyAvailable: boolean;
}

export interface CodeReply {
  devCode?: string;
  ttlMinutes?: number;
}

export interface LoginUser {
  phoneMasked?: string;
  identityMasked?: string;
}

export interface MeReply {
  identityMasked?: string;
}

/** A failed request: `message` is the service's own text (or the generic one). */
export class CloudError extends Error {
  status?: number;
  code?: string;
  coolSeconds?: number;
  constructor(message: string, extra: { status?: number; code?: string; coolSeconds?: number } = {}) {
    super(message);
    this.name = 'CloudError';
    this.status = extra.status;
    this.code = extra.code;
    this.coolSeconds = extra.coolSeconds;
  }
}

export interface CloudClient {
  readonly enabled: boolean;
  /** Reads the stored tokens once; `getToken` answers from that read afterwards. */
  loadTokens(): Promise<void>;
  getToken(): string | null;
  authedJson<T = unknown>(path: string, init?: RequestInit): Promise<T>;
  methods(): Promise<MethodsReply>;
  requestCode(identity: string): Promise<CodeReply>;
  login(identity: string, code: string): Promise<LoginUser>;
  refresh(): Promise<boolean>;
  me(): Promise<MeReply>;
  logout(): Promise<void>;
}

const EMAIL_RE = /^[^\s@]{1,64}@[^\s@]{1,255}\.[^\s@]{2,}$/;

/** What the user typed, as the service wants it: an e-mail address or else a phone number. */
export function identityBody(identity: string): { email: string } | { phone: string } {
  return EMAIL_RE.test(identity) ? { email: identity } : { phone: identity };
}

type Json = Record<string, unknown>;

async function readJson(res: Response): Promise<Json> {
  try {
    const value: unknown = await res.json();
    return value !== null && typeof value === 'object' ? (value as Json) : {};
  } catch {
    return {};
  }
}

function text(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

function failure(body: Json, status: number): CloudError {
  return new CloudError(text(body.message) ?? '请求失败', {
    status,
    code: text(body.code),
    coolSeconds: typeof body.coolSeconds === 'number' ? body.coolSeconds : undefined,
  });
}

export interface CloudClientOptions {
  baseUrl: string;
  vault: TokenVault;
  fetch?: typeof fetch;
}

export function createCloudClient({ baseUrl, vault, fetch: fetchFn }: CloudClientOptions): CloudClient {
  const base = baseUrl.replace(/\/+$/, '');
  const enabled = base !== '';
  const send = (path: string, init?: RequestInit) => (fetchFn ?? globalThis.fetch)(base + path, init);
  let refreshing: Promise<boolean> | null = null;

  function bearer(init: RequestInit = {}): RequestInit {
    const headers = new Headers(init.headers);
    headers.set('authorization', 'Bearer ' + (vault.access() ?? ''));
    return { ...init, headers };
  }

  async function postJson(path: string, body: Json): Promise<Json> {
    const res = await send(path, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    const reply = await readJson(res);
    if (!res.ok) throw failure(reply, res.status);
    return reply;
  }

  async function refreshOnce(): Promise<boolean> {
    const refreshToken = vault.refresh();
    if (!refreshToken) return false;
    try {
      const reply = await postJson('/v1/auth/refresh', { refreshToken });
      const accessToken = text(reply.accessToken);
      if (!accessToken) return false;
      await vault.save({ access: accessToken });
      return true;
    } catch {
      return false;
    }
  }

  const client: CloudClient = {
    enabled,
    loadTokens: () => vault.load(),
    getToken: () => vault.access(),

    async authedJson<T>(path: string, init?: RequestInit): Promise<T> {
      const attempt = async () => {
        const res = await send(path, bearer(init));
        const reply = await readJson(res);
        if (!res.ok) throw failure(reply, res.status);
        return reply as T;
      };
      try {
        return await attempt();
      } catch (err) {
        if (err instanceof CloudError && err.status === 401 && (await client.refresh())) return attempt();
        throw err;
      }
    },

    async methods() {
      const res = await send('/v1/auth/methods');
      if (!res.ok) throw new CloudError('methods unavailable', { status: res.status });
      const reply = await readJson(res);
      return {
        methods: Array.isArray(reply.methods) ? (reply.methods as LoginMethod[]) : [],
        anyAvailable: reply.anyAvailable === true,
      };
    },

    async requestCode(identity) {
      const reply = await postJson('/v1/auth/code', identityBody(identity));
      return {
        devCode: text(reply.devCode),
        ttlMinutes: typeof reply.ttlMinutes === 'number' ? reply.ttlMinutes : undefined,
      };
    },

    async login(identity, code) {
      const reply = await postJson('/v1/auth/login', { ...identityBody(identity), code });
      const accessToken = text(reply.accessToken);
      const refreshToken = text(reply.refreshToken);
      // A reply without tokens is not a login: storing it would log the user in with nothing.
      if (!accessToken || !refreshToken) throw new CloudError('请求失败');
      await vault.save({ access: accessToken, refresh: refreshToken });
      const user = (reply.user ?? {}) as Json;
      return { phoneMasked: text(user.phoneMasked), identityMasked: text(user.identityMasked) };
    },

    refresh() {
      // Requests that fail together share one refresh instead of racing each other.
      refreshing ??= refreshOnce().finally(() => {
        refreshing = null;
      });
      return refreshing;
    },

    async me() {
      const attempt = async () => {
        const res = await send('/v1/me', bearer());
        if (!res.ok) throw new CloudError('unauthorized', { status: res.status });
        return readJson(res);
      };
      let reply: Json;
      try {
        reply = await attempt();
      } catch (err) {
        if (!(err instanceof CloudError && err.status === 401 && (await client.refresh()))) throw err;
        reply = await attempt();
      }
      return { identityMasked: text(reply.identityMasked) };
    },

    logout: () => vault.clear(),
  };
  return client;
}

// A stand-in for the cloud account service on 127.0.0.1, for tests: it issues codes and tokens,
// lets tests expire them, answers CORS preflights like the real service, and records every request.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface SeenRequest {
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  body: unknown;
}

export interface Scripted {
  status: number;
  body: unknown;
  raw?: string;
}

export interface FakeCloud {
  url: string;
  requests: SeenRequest[];
  /** The next request to `path` gets this answer instead of the service's own. */
  script(path: string, answer: Scripted): void;
  methods: { status: number; body: unknown };
  /** The code the service sent for an identity (what the user reads from the message). */
  codeFor(identity: string): string | undefined;
  issueTokens(): { accessToken: string; refreshToken: string };
  expireAccess(token: string): void;
  revokeRefresh(token: string): void;
  close(): Promise<void>;
}

export async function startFakeCloud(): Promise<FakeCloud> {
  const requests: SeenRequest[] = [];
  const scripted = new Map<string, Scripted[]>();
  const codes = new Map<string, string>();
  const access = new Set<string>();
  const refresh = new Set<string>();
  let serial = 0;

  const fake: Omit<FakeCloud, 'url' | 'close'> = {
    requests,
    script(path, answer) {
      scripted.set(path, [...(scripted.get(path) ?? []), answer]);
    },
    methods: {
      status: 200,
      body: { methods: [{ kind: 'email', group: 'code', available: true }], anyAvailable: true },
    },
    codeFor: (identity) => codes.get(identity),
    issueTokens() {
      serial += 1;
      const tokens = { accessToken: `acc-${serial}`, refreshToken: `ref-${serial}` };
      access.add(tokens.accessToken);
      refresh.add(tokens.refreshToken);
      return tokens;
    },
    expireAccess: (token) => void access.delete(token),
    revokeRefresh: (token) => void refresh.delete(token),
  };

  function reply(res: ServerResponse, status: number, body: unknown, raw?: string) {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(raw ?? JSON.stringify(body));
  }

  function route(req: SeenRequest, res: ServerResponse) {
    const body = (req.body ?? {}) as Record<string, unknown>;
    const identity = String(body.email ?? body.phone ?? '');
    const bearer = String(req.headers.authorization ?? '').replace(/^Bearer /, '');
    switch (`${req.method} ${req.path}`) {
      case 'GET /v1/auth/methods':
        return reply(res, fake.methods.status, fake.methods.body);
      case 'POST /v1/auth/code': {
        if (!identity) return reply(res, 400, { message: '手机号或邮箱不对', code: 'BAD_IDENTITY' });
        const code = String(100000 + codes.size);
        codes.set(identity, code);
        return reply(res, 200, { devCode: code, ttlMinutes: 5 });
      }
      case 'POST /v1/auth/login': {
        if (!identity || codes.get(identity) !== body.code)
          return reply(res, 400, { message: '验证码不对或已过期', code: 'BAD_CODE' });
        const masked = body.email ? `${identity.slice(0, 1)}***@***` : `${identity.slice(0, 3)}****${identity.slice(-4)}`;
        return reply(res, 200, {
          ...fake.issueTokens(),
          user: body.email ? { phoneMasked: '', identityMasked: masked } : { phoneMasked: masked },
        });
      }
      case 'POST /v1/auth/refresh': {
        if (!refresh.has(String(body.refreshToken))) return reply(res, 401, { message: '请重新登录', code: 'REFRESH_INVALID' });
        serial += 1;
        const accessToken = `acc-${serial}`;
        access.add(accessToken);
        return reply(res, 200, { accessToken });
      }
      case 'GET /v1/me':
        if (!access.has(bearer)) return reply(res, 401, { message: 'unauthorized', code: 'UNAUTHORIZED' });
        return reply(res, 200, { identityMasked: `me:${bearer}` });
      case 'GET /v1/sync/state':
        if (!access.has(bearer)) return reply(res, 401, { message: '登录失效', code: 'UNAUTHORIZED' });
        return reply(res, 200, { rev: 7, token: bearer });
      default:
        return reply(res, 404, { message: 'no such route', code: 'NOT_FOUND' });
    }
  }

  const server: Server = createServer((req, res) => {
    res.setHeader('access-control-allow-origin', req.headers.origin ?? '*');
    res.setHeader('access-control-allow-headers', 'authorization, content-type, x-trace');
    res.setHeader('access-control-allow-methods', 'GET, POST, PUT, DELETE, OPTIONS');
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const rawBody = Buffer.concat(chunks).toString('utf8');
      let body: unknown = undefined;
      try {
        body = rawBody ? JSON.parse(rawBody) : undefined;
      } catch {
        body = rawBody;
      }
      const path = (req.url ?? '/').split('?')[0];
      const seen: SeenRequest = { method: req.method ?? 'GET', path, headers: req.headers, body };
      requests.push(seen);
      const queue = scripted.get(path);
      const next = queue?.shift();
      if (next) return reply(res, next.status, next.body, next.raw);
      route(seen, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    ...fake,
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

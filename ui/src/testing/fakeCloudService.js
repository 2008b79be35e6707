// A stand-in for the cloud account, sync and chat gateway service on 127.0.0.1, in plain
// JavaScript so that both the unit tests and the real-app tests (Node) run it. It issues codes and
// JWT-shaped tokens (one `sub` per identity), keeps each account's sync log with a rising `seq`,
// streams chat replies, and on demand misbehaves: a socket dropped after a stored push or in the
// middle of a pull, a run of 500s, a skewed clock, or any scripted answer for a path.
import { createServer } from 'node:http';

const b64url = (text) => Buffer.from(text, 'utf8').toString('base64url');

/** A token shaped like a JSON Web Token; the signature part is only a serial. */
export function jwtFor(sub, serial) {
  return `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify({ sub, n: serial }))}.sig${serial}`;
}

/**
 * @param {{ port?: number, methods?: unknown, chat?: (body: any) => string[] }} [options]
 */
export async function startFakeCloudService(options = {}) {
  const requests = [];
  const codes = new Map();
  const subs = new Map(); // identity -> sub
  const maskedOf = new Map(); // sub -> the identity as the service shows it
  const access = new Map(); // token -> sub
  const refresh = new Map();
  const logs = new Map(); // sub -> [{...change, seq}]
  let serial = 0;
  let seq = 0;
  const faults = { fail500: 0, dropAfterPush: 0, dropMidPull: 0, skewMs: 0, chatFail: 0 };
  const scripted = new Map(); // path -> answers waiting their turn

  const fake = {
    requests,
    faults,
    methods: options.methods ?? {
      methods: [
        { kind: 'email', group: 'primary', available: true },
        { kind: 'phone', group: 'primary', available: true },
        { kind: 'wechat', group: 'social', available: false },
      ],
      anyAvailable: true,
    },
    chatPieces: options.chat ?? (() => ['你好', ',这是云端', '的回答。']),
    codeFor: (identity) => codes.get(identity),
    subFor: (identity) => subs.get(identity),
    /** Logs an identity in directly, as a test's shortcut around the code. */
    tokensFor(identity) {
      return issue(subOf(identity));
    },
    expireAccess: (token) => void access.delete(token),
    revokeRefresh: (token) => void refresh.delete(token),
    /** The next request to `path` gets this answer ({status, body} or a raw body text) instead. */
    script(path, answer) {
      scripted.set(path, [...(scripted.get(path) ?? []), answer]);
    },
    itemsOf: (sub) => logs.get(sub) ?? [],
  };

  function subOf(identity) {
    if (!subs.has(identity)) subs.set(identity, `u${subs.size + 1}`);
    return subs.get(identity);
  }

  function issue(sub) {
    serial += 1;
    const tokens = { accessToken: jwtFor(sub, serial), refreshToken: `r.${sub}.${serial}` };
    access.set(tokens.accessToken, sub);
    refresh.set(tokens.refreshToken, sub);
    return tokens;
  }

  const now = () => Date.now() + faults.skewMs;

  function reply(res, status, body, raw) {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(raw ?? JSON.stringify(body));
  }

  function checkChange(ch, i) {
    if (!ch || typeof ch !== 'object') return `changes.${i}. 不是对象`;
    if (typeof ch.kind !== 'string' || !ch.kind) return `changes.${i}.kind 缺失`;
    if (typeof ch.itemId !== 'string' || !ch.itemId) return `changes.${i}.itemId 缺失`;
    if (!ch.fields || typeof ch.fields !== 'object') return `changes.${i}.fields 缺失`;
    if (!ch.fieldTs || typeof ch.fieldTs !== 'object') return `changes.${i}.fieldTs 缺失`;
    if (JSON.stringify(ch).length > 64_000) return `changes.${i}. 太大`;
    return null;
  }

  function route(req, res, seen, url) {
    const body = seen.body ?? {};
    const identity = String(body.email ?? body.phone ?? '');
    const bearer = String(req.headers.authorization ?? '').replace(/^Bearer /, '');
    const sub = access.get(bearer);
    const key = `${seen.method} ${seen.path}`;
    if (key.startsWith('GET /v1/sync') || key.startsWith('POST /v1/sync') || key === 'POST /v1/ai/chat') {
      if (faults.fail500 > 0) {
        faults.fail500 -= 1;
        return reply(res, 500, { message: '服务器开小差了', code: 'INTERNAL' });
      }
    }
    switch (key) {
      case 'GET /v1/auth/methods':
        return reply(res, 200, fake.methods);
      case 'POST /v1/auth/code': {
        if (!identity) return reply(res, 400, { message: '手机号或邮箱不对', code: 'BAD_IDENTITY' });
        if (identity.endsWith('@blocked.example')) return reply(res, 400, { message: '这个邮箱域名暂不支持', code: 'EMAIL_DOMAIN_UNSUPPORTED' });
        const code = String(100000 + codes.size * 7919);
        codes.set(identity, code);
        return reply(res, 200, { ttlMinutes: 5, ...(options.devCode ? { devCode: code } : {}) });
      }
      case 'POST /v1/auth/login': {
        if (!identity || codes.get(identity) !== body.code) return reply(res, 400, { message: '验证码不对或已过期', code: 'BAD_CODE' });
        const masked = body.email ? `${identity.slice(0, 2)}***@${identity.split('@')[1]}` : `${identity.slice(0, 3)}****${identity.slice(-4)}`;
        maskedOf.set(subOf(identity), masked);
        return reply(res, 200, { ...issue(subOf(identity)), user: body.email ? { phoneMasked: '', identityMasked: masked } : { phoneMasked: masked } });
      }
      case 'POST /v1/auth/refresh': {
        const owner = refresh.get(String(body.refreshToken));
        if (!owner) return reply(res, 401, { message: '请重新登录', code: 'REFRESH_INVALID' });
        serial += 1;
        const accessToken = jwtFor(owner, serial);
        access.set(accessToken, owner);
        return reply(res, 200, { accessToken });
      }
      case 'GET /v1/me':
        if (!sub) return reply(res, 401, { message: 'unauthorized', code: 'UNAUTHORIZED' });
        return reply(res, 200, { identityMasked: maskedOf.get(sub) ?? sub });
      case 'POST /v1/sync/push': {
        if (!sub) return reply(res, 401, { message: '登录失效', code: 'UNAUTHORIZED' });
        const changes = Array.isArray(body.changes) ? body.changes : [];
        const problems = changes.map(checkChange).filter(Boolean);
        if (problems.length) return reply(res, 400, { message: problems.join('; '), code: 'BAD_REQUEST' });
        const log = logs.get(sub) ?? [];
        for (const ch of changes) log.push({ ...ch, device: String(body.device ?? ''), seq: ++seq });
        logs.set(sub, log);
        if (faults.dropAfterPush > 0) {
          faults.dropAfterPush -= 1;
          return req.socket.destroy();
        }
        return reply(res, 200, { now: now() });
      }
      case 'GET /v1/sync/pull': {
        if (!sub) return reply(res, 401, { message: '登录失效', code: 'UNAUTHORIZED' });
        const since = Number(url.searchParams.get('since') ?? 0);
        const limit = Math.max(1, Math.min(1000, Number(url.searchParams.get('limit') ?? 500)));
        const items = (logs.get(sub) ?? []).filter((it) => it.seq > since).slice(0, limit).map(({ device: _d, ...it }) => it);
        const text = JSON.stringify({ now: now(), items });
        if (faults.dropMidPull > 0 && items.length) {
          faults.dropMidPull -= 1;
          res.writeHead(200, { 'content-type': 'application/json', 'content-length': String(Buffer.byteLength(text)) });
          res.write(text.slice(0, Math.floor(text.length / 2)));
          return setTimeout(() => req.socket.destroy(), 20);
        }
        return reply(res, 200, JSON.parse(text));
      }
      case 'POST /v1/sync/purge': {
        if (!sub) return reply(res, 401, { message: '登录失效', code: 'UNAUTHORIZED' });
        const deleted = (logs.get(sub) ?? []).length;
        logs.delete(sub);
        return reply(res, 200, { deleted });
      }
      case 'POST /v1/ai/chat': {
        if (!sub && bearer !== options.gatewayToken) return reply(res, 401, { message: '登录失效', code: 'UNAUTHORIZED' });
        if (faults.chatFail > 0) {
          faults.chatFail -= 1;
          return reply(res, 500, { message: '网关忙', code: 'GATEWAY_BUSY' });
        }
        res.writeHead(200, { 'content-type': 'text/event-stream' });
        for (const piece of fake.chatPieces(body)) res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`);
        res.end('data: [DONE]\n\n');
        return;
      }
      default:
        return reply(res, 404, { message: 'no such route', code: 'NOT_FOUND' });
    }
  }

  const server = createServer((req, res) => {
    res.setHeader('access-control-allow-origin', req.headers.origin ?? '*');
    res.setHeader('access-control-allow-headers', 'authorization, content-type, x-nolt-task, x-request-id, x-trace');
    res.setHeader('access-control-allow-methods', 'GET, POST, OPTIONS');
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      let body;
      try {
        body = raw ? JSON.parse(raw) : undefined;
      } catch {
        body = raw;
      }
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      const seen = { method: req.method ?? 'GET', path: url.pathname, query: url.search, headers: req.headers, body };
      requests.push(seen);
      const next = scripted.get(url.pathname)?.shift();
      if (next) return reply(res, next.status, next.body, next.raw);
      route(req, res, seen, url);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  // The same object the routes read, so that a test may swap `methods` or `chatPieces` later.
  return Object.assign(fake, {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  });
}

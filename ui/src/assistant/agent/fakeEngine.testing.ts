// A stand-in for the local engine's OpenAI-compatible chat endpoint on 127.0.0.1, for tests: each
// request takes the next scripted reply (raw chunks, a status with a body, or a stall that never
// ends), preflights are answered like a browser needs, and every request body is kept.
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export type Reply =
  | { chunks: (string | Uint8Array)[]; gapMs?: number }
  | { status: number; body: string }
  | { stall: true; chunks?: string[] };

export interface FakeEngine {
  url: string;
  requests: Record<string, unknown>[];
  script(...replies: Reply[]): void;
  close(): Promise<void>;
}

/** One "data:" line of a chat completion chunk. */
export function sse(payload: unknown): string {
  return `data: ${JSON.stringify(payload)}\n\n`;
}

export const textChunk = (content: string) => sse({ choices: [{ index: 0, delta: { content } }] });
export const callChunk = (index: number, fields: { id?: string; name?: string; args?: string }) =>
  sse({
    choices: [
      {
        index: 0,
        delta: { tool_calls: [{ index, ...(fields.id ? { id: fields.id } : {}), function: { ...(fields.name ? { name: fields.name } : {}), ...(fields.args !== undefined ? { arguments: fields.args } : {}) } }] },
      },
    ],
  });
export const finish = (reason: string) => sse({ choices: [{ index: 0, delta: {}, finish_reason: reason }] });
export const DONE = 'data: [DONE]\n\n';

/** A whole reply that only says the text. */
export function says(text: string): Reply {
  return { chunks: [textChunk(text), finish('stop'), DONE] };
}

/** A whole reply that calls one tool with the arguments. */
export function calls(name: string, args: unknown, id = `call_${name}`): Reply {
  return { chunks: [callChunk(0, { id, name, args: JSON.stringify(args) }), finish('tool_calls'), DONE] };
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'content-type',
  'access-control-allow-methods': 'POST, GET, OPTIONS',
};

export async function startFakeEngine(): Promise<FakeEngine> {
  const queue: Reply[] = [];
  const requests: Record<string, unknown>[] = [];
  const open = new Set<ServerResponse>();
  const server: Server = createServer((req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS).end();
      return;
    }
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      try {
        requests.push(JSON.parse(body));
      } catch {
        requests.push({ unreadable: body });
      }
      const reply = queue.shift() ?? says('(没有安排的回复)');
      if ('status' in reply) {
        res.writeHead(reply.status, { ...CORS, 'content-type': 'application/json' }).end(reply.body);
        return;
      }
      res.writeHead(200, { ...CORS, 'content-type': 'text/event-stream' });
      // The headers go out at once, before any piece, as a model's server sends them.
      res.flushHeaders();
      open.add(res);
      res.on('close', () => open.delete(res));
      for (const chunk of reply.chunks ?? []) {
        res.write(chunk);
        if ('gapMs' in reply && reply.gapMs) await new Promise((r) => setTimeout(r, reply.gapMs));
      }
      if (!('stall' in reply)) res.end();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    script: (...replies) => void queue.push(...replies),
    close: () =>
      new Promise<void>((resolve) => {
        for (const res of open) res.destroy();
        server.close(() => resolve());
        // Connections the client left idle would otherwise hold the close.
        server.closeAllConnections();
      }),
  };
}

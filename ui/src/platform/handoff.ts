// The mini bar hands a new item to the main window through events relayed by the host, and
// waits at most 3000 ms for the main window's answer.
import type { NoltInternals } from './internals';
import { subscribe } from './events';
import type { AddDraftOptions, AddDraftReply, AddDraftRequest, DraftPayload, DraftSourcePayload, Unsubscribe } from './types';

export const MINI_ADD_TIMEOUT_MS = 3000;
export const REPLY_ERROR_LIMIT = 120;

/**
 * The main window will not take this draft as it stands (a title that is too long, say); the
 * message is the reason in the user's words. Unlike a timeout, sending it again cannot help.
 */
export class DraftRefused extends Error {
  constructor(reason: string) {
    super(reason);
    this.name = 'DraftRefused';
  }
}

export function makeRequestId(now: number = Date.now(), random: number = Math.random()): string {
  const digits = random.toString(36);
  const dot = digits.indexOf('.');
  return 'req-' + now + '-' + (dot < 0 ? '' : digits.slice(dot + 1, dot + 7));
}

export function addDraftInMain(
  internals: NoltInternals,
  draft: DraftPayload,
  source: DraftSourcePayload,
  options: AddDraftOptions = {},
): Promise<string> {
  const reqId = options.reqId ?? makeRequestId();
  return new Promise<string>((resolve, reject) => {
    let settled = false;
    let stop: Unsubscribe = () => undefined;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      stop();
      reject(new Error('MINI_ADD_TIMEOUT'));
    }, MINI_ADD_TIMEOUT_MS);
    stop = subscribe<AddDraftReply>(internals, 'nolt://add-draft-done', ({ payload }) => {
      if (settled || !payload || payload.reqId !== reqId) return;
      settled = true;
      clearTimeout(timer);
      stop();
      const id = 'id' in payload ? payload.id : undefined;
      if (typeof id === 'string' && id !== '') resolve(id);
      else {
        const error = 'error' in payload ? payload.error : undefined;
        const text = typeof error === 'string' && error !== '' ? error : 'MINI_ADD_FAILED';
        reject('refused' in payload && payload.refused === true ? new DraftRefused(text) : new Error(text));
      }
    });
    const request: AddDraftRequest = { reqId, draft, source };
    if (options.replaces) request.replaces = options.replaces;
    internals.emit('nolt://add-draft', request).catch((error) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      stop();
      reject(error instanceof Error ? error : new Error(String(error)));
    });
  });
}

/** The thrown value as text for the reply, at most 120 characters ("Error: " and the message). */
export function replyErrorText(thrown: unknown): string {
  let text: string;
  try {
    text = String(thrown);
  } catch {
    text = 'Error';
  }
  return text.slice(0, REPLY_ERROR_LIMIT);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export type DraftHandler = (
  draft: DraftPayload,
  source: DraftSourcePayload,
  reqId: string,
  replaces?: string,
) => string | Promise<string>;
export type DraftCheck = (draft: unknown) => string | null;

/**
 * The main window's side. Only requests sent by the mini window are acted on (the host names the
 * sending window; no page can pretend to be another), and a draft that is not a record is refused
 * before the handler could create anything.
 */
export function onAddDraftFromMini(internals: NoltInternals, handler: DraftHandler, check?: DraftCheck): Unsubscribe {
  return subscribe<Partial<AddDraftRequest>>(internals, 'nolt://add-draft', ({ payload, source }) => {
    if (source !== 'mini') {
      if (isPlainObject(payload) && payload.reqId) console.warn('[mini] 不是迷你条发来的新建请求,已忽略:', source);
      return;
    }
    if (!isPlainObject(payload) || typeof payload.reqId !== 'string' || payload.reqId === '') return;
    const reqId = payload.reqId;
    const reply = (body: AddDraftReply) => {
      internals.emit('nolt://add-draft-done', body).catch((error) => console.warn('[mini] 回执没发出去', error));
    };
    const refuse = (reason: string) => reply({ reqId, error: reason.slice(0, REPLY_ERROR_LIMIT), refused: true });
    const fail = (thrown: unknown) =>
      thrown instanceof DraftRefused ? refuse(thrown.message) : reply({ reqId, error: replyErrorText(thrown) });
    const problem = isPlainObject(payload.draft) ? (check?.(payload.draft) ?? null) : '草稿不是一条记录';
    if (problem !== null) {
      refuse(problem);
      return;
    }
    const source_ = isPlainObject(payload.source) ? payload.source : undefined;
    try {
      const replaces = typeof payload.replaces === 'string' && payload.replaces !== '' ? payload.replaces : undefined;
      const result = handler(payload.draft as DraftPayload, source_, reqId, replaces);
      if (typeof result === 'string') reply({ reqId, id: result });
      else Promise.resolve(result).then((id) => reply({ reqId, id: String(id ?? '') }), fail);
    } catch (thrown) {
      fail(thrown);
    }
  });
}

export function onRemoveFromMini(internals: NoltInternals, callback: (kind: string, id: string) => void): Unsubscribe {
  return subscribe<{ kind?: unknown; id?: unknown }>(internals, 'nolt://remove-item', ({ payload, source }) => {
    if (source !== 'mini') {
      console.warn('[mini] 不是迷你条发来的删除请求,已忽略:', source);
      return;
    }
    if (!isPlainObject(payload) || typeof payload.id !== 'string' || payload.id === '') return;
    callback(String(payload.kind ?? ''), payload.id);
  });
}

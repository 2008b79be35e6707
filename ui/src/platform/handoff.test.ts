import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addDraftInMain, DraftRefused, makeRequestId, onAddDraftFromMini, onRemoveFromMini, replyErrorText } from './handoff';
import { FakeHost } from './testing';

const draft = { kind: 'todo', title: '交周报' };
const source = { kind: 'mini', text: '明天3点交周报' };

let host: FakeHost;
beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-02T08:00:00Z') });
  host = new FakeHost();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function requestOf(): { reqId: string } {
  const sent = host.emitted.find(([, event]) => event === 'nolt://add-draft');
  return sent![2] as { reqId: string };
}

describe('mini hand-off, asking side', () => {
  it('resolves with the id that the main window answers', async () => {
    const mini = host.window('mini');
    const main = host.window('main');
    onAddDraftFromMini(main, (d, s) => {
      expect(d).toEqual(draft);
      expect(s).toEqual(source);
      return 'i12345';
    });
    await vi.advanceTimersByTimeAsync(0);
    await expect(addDraftInMain(mini, draft, source)).resolves.toBe('i12345');
    expect(host.listenerCount('nolt://add-draft-done')).toBe(0);
  });

  it.each([
    ['the error text of the reply', { error: '日程还没读出来' }, '日程还没读出来'],
    ['MINI_ADD_FAILED when the error is empty', { error: '' }, 'MINI_ADD_FAILED'],
    ['MINI_ADD_FAILED when there is neither id nor error', {}, 'MINI_ADD_FAILED'],
    ['MINI_ADD_FAILED for an empty id', { id: '' }, 'MINI_ADD_FAILED'],
  ])('rejects with %s', async (_name, reply, message) => {
    const mini = host.window('mini');
    const pending = addDraftInMain(mini, draft, source);
    await vi.advanceTimersByTimeAsync(0);
    host.deliver('nolt://add-draft-done', { reqId: requestOf().reqId, ...reply }, 'main');
    await expect(pending).rejects.toThrow(new Error(message));
    expect(host.listenerCount('nolt://add-draft-done')).toBe(0);
  });

  it('ignores replies for other requests and fails with MINI_ADD_TIMEOUT after 3000 ms; a late reply changes nothing', async () => {
    const mini = host.window('mini');
    const pending = addDraftInMain(mini, draft, source);
    const outcome = pending.then(
      (id) => ({ id }),
      (error: Error) => ({ error: error.message }),
    );
    await vi.advanceTimersByTimeAsync(0);
    host.deliver('nolt://add-draft-done', { reqId: 'req-other', id: 'i1' }, 'main');
    await vi.advanceTimersByTimeAsync(2999);
    expect(host.listenerCount('nolt://add-draft-done')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual({ error: 'MINI_ADD_TIMEOUT' });
    expect(host.listenerCount('nolt://add-draft-done')).toBe(0);
    host.deliver('nolt://add-draft-done', { reqId: requestOf().reqId, id: 'i-late' }, 'main');
    expect(await outcome).toEqual({ error: 'MINI_ADD_TIMEOUT' });
  });

  it('sends the request at once, without waiting for its listener to be registered', async () => {
    let release!: () => void;
    host.listenGate = new Promise((r) => (release = r));
    const mini = host.window('mini');
    const pending = addDraftInMain(mini, draft, source).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(0);
    expect(requestOf()).toMatchObject({ draft, source });
    release();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await pending).toBe('MINI_ADD_TIMEOUT');
  });

  it('keeps several pending requests apart by their ids', async () => {
    const mini = host.window('mini');
    let n = 0;
    onAddDraftFromMini(host.window('main'), () => 'i' + ++n);
    await vi.advanceTimersByTimeAsync(0);
    const [a, b] = await Promise.all([addDraftInMain(mini, draft, source), addDraftInMain(mini, draft, source)]);
    expect(new Set([a, b])).toEqual(new Set(['i1', 'i2']));
  });

  it('makes request ids of "req-", the time, "-" and at most six base-36 digits', () => {
    expect(makeRequestId(1767225600000, 0.123456789)).toBe('req-1767225600000-' + (0.123456789).toString(36).slice(2, 8));
    expect(makeRequestId(5, 0.5)).toBe('req-5-i');
    expect(makeRequestId()).toMatch(/^req-\d+-[0-9a-z]{0,6}$/);
  });
});

describe('mini hand-off, answering side', () => {
  async function ask(payload: unknown, from = 'mini') {
    host.deliver('nolt://add-draft', payload, from);
    await vi.advanceTimersByTimeAsync(0);
    return host.emitted.filter(([, event]) => event === 'nolt://add-draft-done').map(([, , p]) => p);
  }

  it('answers a thrown error as text cut to 120 characters', async () => {
    onAddDraftFromMini(host.window('main'), () => {
      throw new Error('x'.repeat(300));
    });
    await vi.advanceTimersByTimeAsync(0);
    const [reply] = (await ask({ reqId: 'r1', draft, source })) as Array<{ error: string }>;
    expect(reply.error).toHaveLength(120);
    expect(reply.error.startsWith('Error: xxx')).toBe(true);
    expect(replyErrorText('plain')).toBe('plain');
  });

  it('waits for a handler that saves before answering, and answers its failure', async () => {
    let n = 0;
    onAddDraftFromMini(host.window('main'), async () => {
      await new Promise((r) => setTimeout(r, 50));
      if (++n === 2) throw new Error('存不进去');
      return 'i' + n;
    });
    await vi.advanceTimersByTimeAsync(0);
    host.deliver('nolt://add-draft', { reqId: 'r1', draft, source }, 'mini');
    host.deliver('nolt://add-draft', { reqId: 'r2', draft, source }, 'mini');
    await vi.advanceTimersByTimeAsync(100);
    const replies = host.emitted.filter(([, e]) => e === 'nolt://add-draft-done').map(([, , p]) => p);
    expect(replies).toEqual([
      { reqId: 'r1', id: 'i1' },
      { reqId: 'r2', error: 'Error: 存不进去' },
    ]);
  });

  it.each([
    ['a request from the main window itself', { reqId: 'r', draft, source }, 'main'],
    ['a request from the host', { reqId: 'r', draft, source }, ''],
    ['a request from an unknown window', { reqId: 'r', draft, source }, 'evil'],
    ['a payload without reqId', { draft, source }, 'mini'],
    ['an empty reqId', { reqId: '', draft, source }, 'mini'],
    ['a payload that is not an object', 'hello', 'mini'],
  ])('ignores %s: nothing is created and nothing answered', async (_name, payload, from) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const handler = vi.fn(() => 'i1');
    onAddDraftFromMini(host.window('main'), handler);
    await vi.advanceTimersByTimeAsync(0);
    expect(await ask(payload, from)).toEqual([]);
    expect(handler).not.toHaveBeenCalled();
  });

  it.each([
    ['a draft that is not a record', { reqId: 'r', draft: 'todo', source }],
    ['a draft that is a list', { reqId: 'r', draft: [draft], source }],
    ['a draft the check refuses', { reqId: 'r', draft: { title: '' }, source }],
  ])('refuses %s with its reason before the handler runs', async (_name, payload) => {
    const handler = vi.fn(() => 'i1');
    onAddDraftFromMini(host.window('main'), handler, (d) => ((d as { title?: string }).title ? null : '标题不能为空'));
    await vi.advanceTimersByTimeAsync(0);
    const [reply] = (await ask(payload)) as Array<{ reqId: string; error: string; refused?: boolean }>;
    expect(reply.reqId).toBe('r');
    expect(reply.refused).toBe(true);
    expect(['草稿不是一条记录', '标题不能为空']).toContain(reply.error);
    expect(handler).not.toHaveBeenCalled();
  });

  it('tells a refused draft from a failure a retry can fix, all the way back to the asking window', async () => {
    const tooLong = '标题太长了,最多 200 字';
    let failures = 0;
    onAddDraftFromMini(host.window('main'), (d) => {
      if ((d as { title: string }).title.length > 200) throw new DraftRefused(tooLong);
      failures++;
      throw new Error('存不进去');
    });
    await vi.advanceTimersByTimeAsync(0);
    const mini = host.window('mini');
    const refused = addDraftInMain(mini, { kind: 'todo', title: '长'.repeat(230) }, source).then(
      () => new Error('taken'),
      (e: Error) => e,
    );
    const failed = addDraftInMain(mini, draft, source).then(
      () => new Error('taken'),
      (e: Error) => e,
    );
    await vi.advanceTimersByTimeAsync(0);
    const [a, b] = await Promise.all([refused, failed]);
    expect([a instanceof DraftRefused, a.message]).toEqual([true, tooLong]);
    expect([b instanceof DraftRefused, b.message]).toEqual([false, 'Error: 存不进去']);
    expect(failures).toBe(1);
  });

  it('acts on removals only from the mini window and only with an id', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const removed: Array<[string, string]> = [];
    onRemoveFromMini(host.window('main'), (kind, id) => removed.push([kind, id]));
    await vi.advanceTimersByTimeAsync(0);
    host.deliver('nolt://remove-item', { kind: 'todo', id: 'i1' }, 'mini');
    host.deliver('nolt://remove-item', { kind: 'event', id: 'i2' }, 'main');
    host.deliver('nolt://remove-item', { kind: 'todo', id: '' }, 'mini');
    host.deliver('nolt://remove-item', { kind: 'event', id: 'i3' }, 'mini');
    expect(removed).toEqual([
      ['todo', 'i1'],
      ['event', 'i3'],
    ]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { usePrefs } from '../../prefs';
import { MemoryRepo } from '../../storage/testing';
import { setClock } from '../../schedule/clock';
import { resetToastsForTests, useToasts } from '../../undo/toasts';
import type { ChatMessage, ChatSession } from '../records/chatRecords';
import { historyWindow } from './historyWindow';
import { canSend, offlineFormDraft } from './send';
import { createChatStore } from '..';

const msg = (id: number, role: 'user' | 'assistant', extra: Partial<ChatMessage> = {}): ChatMessage => ({ id: String(id), role, text: `${role}-${id}`, ...extra });
const state = (messages: ChatMessage[], sending = true) => ({ sending, activeId: 's1', sessions: [{ id: 's1', title: 't', messages }] });

describe('canSend', () => {
  it.each([
    ['4000 characters', state([], false), 'x'.repeat(4000), { ok: true }],
    ['4001 characters', state([], false), 'x'.repeat(4001), { ok: false, why: '内容超过 4000 字上限,请精简后发送' }],
    ['while a turn talks', state([msg(1, 'user')]), '再说', { ok: false, why: '上一轮还没说完 —— 这条没发出去,等它说完、或者先按停止' }],
    [
      'while a confirmation card waits',
      state([msg(1, 'assistant', { draft: { kind: 'event', title: 'x' }, draftState: 'pending', confirmId: 'cf1' })]),
      '再说',
      { ok: false, why: '上一轮还在等你回上面那张卡 —— 这条没发出去,先把那张卡处理掉' },
    ],
    [
      'while a local draft is pending (no confirmation)',
      state([msg(1, 'assistant', { draft: { kind: 'event', title: 'x' }, draftState: 'pending' })]),
      '再说',
      { ok: false, why: '上一轮还没说完 —— 这条没发出去,等它说完、或者先按停止' },
    ],
    [
      'while a choice card waits',
      state([msg(1, 'assistant', { ask: { id: 'ask1', question: '?', options: [], multi: false, state: 'pending' } })]),
      '再说',
      { ok: false, why: '上一轮还在等你回上面那张卡 —— 这条没发出去,先把那张卡处理掉' },
    ],
  ])('%s', (_name, given, text, expected) => {
    expect(canSend(given as never, text)).toEqual(expected);
  });
});

describe('historyWindow', () => {
  it('keeps up to 24 messages whole', () => {
    const messages = Array.from({ length: 24 }, (_, i) => msg(i, i % 2 ? 'assistant' : 'user'));
    expect(historyWindow(messages)).toEqual({ window: messages, folded: 0 });
  });
  it('folds the older ones of 30 into a digest of the user lines', () => {
    const messages = Array.from({ length: 30 }, (_, i) => msg(i, i % 2 ? 'assistant' : 'user', i === 0 ? { text: '长'.repeat(50) } : {}));
    const { window, digest, folded } = historyWindow(messages);
    expect(window).toEqual(messages.slice(6));
    expect(folded).toBe(6);
    expect(digest).toBe(`[更早的 6 条已折叠,这是我先前问过的:\n· ${'长'.repeat(40)}\n· user-2\n· user-4]`);
  });
  it('has no digest when no user line was folded', () => {
    const messages = [msg(0, 'assistant'), ...Array.from({ length: 24 }, (_, i) => msg(i + 1, 'user'))];
    expect(historyWindow(messages)).toEqual({ window: messages.slice(1), folded: 1 });
  });
});

describe('offlineFormDraft', () => {
  beforeEach(() => setClock(new Date('2026-12-17T10:00:00+08:00')));
  afterEach(() => setClock(null));
  it.each([
    ['明天下午3点开会', { title: '开会', startAt: '2026-12-18T07:00:00.000Z' }],
    ['心情不错', undefined],
    ['开会', undefined],
  ])('%s', (text, expected) => {
    const seed = offlineFormDraft(text);
    if (expected === undefined) expect(seed).toBeUndefined();
    else expect(seed).toMatchObject(expected);
  });
});

describe('send on the local paths', () => {
  let repo: MemoryRepo;
  const makeStore = () =>
    createChatStore({ repo: async () => repo, remember: () => null, forget: () => undefined, addDraft: () => undefined, privacyMode: () => false });
  const active = (store: ReturnType<typeof makeStore>): ChatSession => store.getState().sessions.find((s) => s.id === store.getState().activeId)!;

  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-12-17T10:00:00+08:00') });
    setClock(new Date('2026-12-17T10:00:00+08:00'));
    repo = new MemoryRepo();
    localStorage.clear();
    resetToastsForTests();
    usePrefs.setState({ offline: false, privacyMode: false });
  });
  afterEach(() => {
    setClock(null);
    vi.useRealTimers();
  });

  it('types the rule reply in pieces, then stores it with its draft and titles the new session', async () => {
    const store = makeStore();
    await store.getState().hydrate();
    const sent = store.getState().send('明天下午3点开会讨论季度目标');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().sending).toBe(true);
    const partial = active(store).messages[1].text;
    expect(partial.length).toBeGreaterThan(0);
    expect(partial.length).toBeLessThan('好,帮你整理成一条日程,确认一下细节:'.length);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await sent).toBeUndefined();
    const session = active(store);
    expect(session.title).toBe('明天下午3点开会讨论季度');
    expect(session.messages.map((m) => [m.role, m.text, m.streaming ?? false])).toEqual([
      ['user', '明天下午3点开会讨论季度目标', false],
      ['assistant', '好,帮你整理成一条日程,确认一下细节:', false],
    ]);
    expect(session.messages[1]).toMatchObject({ draftState: 'pending', draft: { kind: 'event', startAt: '2026-12-18T07:00:00.000Z' } });
    await store.getState().writesSettled();
    expect((repo.stored('sessions') as ChatSession[])[0].messages[1]).toMatchObject({ text: '好,帮你整理成一条日程,确认一下细节:', draftState: 'pending' });
    expect(JSON.parse(localStorage.getItem('nolt_track_queue') ?? '[]').map((e: { name: string }) => e.name)).toContain('chat_first_message');
  });

  it('a stop keeps what was typed and still attaches the draft; the next send is accepted', async () => {
    const store = makeStore();
    await store.getState().hydrate();
    const sent = store.getState().send('明天下午3点开会');
    await vi.advanceTimersByTimeAsync(60);
    const typed = active(store).messages[1].text;
    store.getState().stop();
    await sent;
    const reply = active(store).messages[1];
    expect(reply.text).toBe(typed);
    expect(reply.text.length).toBeLessThan(19);
    expect(reply.draftState).toBe('pending');
    expect(store.getState().sending).toBe(false);
    const next = store.getState().send('你好');
    await vi.advanceTimersByTimeAsync(5000);
    await next;
    expect(active(store).messages).toHaveLength(4);
  });

  it('offline, a timed line becomes an entry form without a reply; an untimed one gets the rule reply', async () => {
    usePrefs.setState({ offline: true });
    const store = makeStore();
    await store.getState().hydrate();
    await store.getState().send('明天下午3点开会');
    expect(active(store).messages[1]).toMatchObject({ text: '', streaming: false, offlineForm: { title: '开会', startAt: '2026-12-18T07:00:00.000Z' } });
    expect(store.getState().sending).toBe(false);
    const next = store.getState().send('心情不错');
    await vi.advanceTimersByTimeAsync(5000);
    await next;
    expect(active(store).messages[3].text).not.toBe('');
  });

  it('before the chat was read the turn still runs, with a warning that it will not be kept', async () => {
    const store = makeStore();
    const sent = store.getState().send('你好');
    expect(useToasts.getState().toasts.map((t) => t.text)).toContain('对话记录还没加载好,这一轮不会保存;刷新一下再聊更稳');
    await vi.advanceTimersByTimeAsync(5000);
    await sent;
    expect(active(store).messages).toHaveLength(2);
    expect(repo.stored('sessions')).toBeNull();
  });

  it('refuses a second send while a turn runs', async () => {
    const store = makeStore();
    await store.getState().hydrate();
    const first = store.getState().send('你好');
    expect(await store.getState().send('再说')).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    await first;
  });
});

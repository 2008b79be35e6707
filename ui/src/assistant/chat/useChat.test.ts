import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from '../../schedule/clock';
import type { Draft } from '../../schedule/draft';
import type { DisplayCard } from '../contract/contract';
import { MemoryRepo } from '../../storage/testing';
import { resetWriteFailuresForTests } from '../../storage/writeFailure';
import { resetToastsForTests, useToasts } from '../../undo/toasts';
import {
  CLIPPED_NOTE,
  createChatStore,
  CUT_BY_CLOSE_TEXT,
  UNANSWERED_TEXT,
  REPLY_MAX_CHARS,
  SESSION_MAX_BYTES,
  setChatWaits,
  trimSessionMessages,
  type ChatDeps,
  type ChatMessage,
  type ChatSession,
} from '..';

/** Monday 14 December 2026, 09:00 in Shanghai. */
const NOW = new Date(2026, 11, 14, 9, 0).getTime();
const DAY = 86_400_000;

let repo: MemoryRepo;
let facts: string[];
let added: Draft[];
let privacy: boolean;

function msg(id: string, fields: Partial<ChatMessage> = {}): ChatMessage {
  return { id, role: 'assistant', text: `消息${id}`, ...fields };
}

function session(id: string, fields: Partial<ChatSession> = {}): ChatSession {
  return { id, title: `对话${id}`, messages: [], ...fields };
}

function makeStore(extra: Partial<ChatDeps> = {}) {
  return createChatStore({
    repo: async () => repo,
    remember: (text) => {
      facts.push(text);
      return `m${facts.length}`;
    },
    forget: (id) => {
      facts[Number(id.slice(1)) - 1] = '(forgotten)';
    },
    addDraft: (draft) => added.push(draft),
    privacyMode: () => privacy,
    ...extra,
  });
}

async function start(stored?: Record<string, unknown>, extra: Partial<ChatDeps> = {}) {
  for (const [key, value] of Object.entries(stored ?? {})) repo.data.set(key, JSON.stringify(value));
  const store = makeStore(extra);
  await store.getState().hydrate();
  await store.getState().messagesLoaded();
  await store.getState().writesSettled();
  repo.writes.length = 0;
  repo.rowWrites.length = 0;
  return store;
}

function storedSessions(): ChatSession[] {
  return repo.stored('sessions') as ChatSession[];
}

function toastTexts(): string[] {
  return useToasts.getState().toasts.map((t) => t.text);
}

function clickAction(text: string, label = '撤销'): void {
  const toast = useToasts.getState().toasts.find((t) => t.text === text);
  toast!.actions!.find((a) => a.label === label)!.onAction();
}

beforeEach(() => {
  repo = new MemoryRepo();
  facts = [];
  added = [];
  privacy = false;
  setClock(NOW);
  resetToastsForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  setClock(null);
  setChatWaits(null);
  resetWriteFailuresForTests();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('chat hydration', () => {
  it('starts an empty store with "s1" 今天, saved at once, and a trusted trim audit', async () => {
    const store = makeStore();
    await store.getState().hydrate();
    await store.getState().writesSettled();
    expect(storedSessions()).toEqual([{ id: 's1', title: '今天', messages: [] }]);
    expect(store.getState().activeId).toBe('s1');
    expect(JSON.parse(repo.data.get('trimAudit')!)).toEqual({ since: new Date(NOW).toISOString(), trusted: true });
  });

  it('reads stored sessions without writing them, settles what waited, and keeps a local draft card pending', async () => {
    const stored = [
      session('120', { archived: true }),
      session('105', {
        messages: [
          msg('130', { streaming: true }),
          msg('131', { draft: { kind: 'todo', title: 'a' } as Draft, draftState: 'pending', confirmId: 'cf1' }),
          msg('132', { draft: { kind: 'todo', title: 'b' } as Draft, draftState: 'pending' }),
          msg('133', { tool: { status: 'running', name: 'item', turnId: '130', batchTotal: 1 } }),
          msg('134', { ask: { id: 'ask1', question: '?', options: [], multi: false, state: 'pending' } }),
        ],
      }),
    ];
    const store = await start({ sessions: stored, chatDraft: '没发完的' });
    expect(repo.writes).toEqual([]);
    const state = store.getState();
    expect(JSON.parse(repo.data.get('trimAudit')!).trusted).toBe(false);
    expect(state.draft).toBe('没发完的');
    expect(state.activeId).toBe('105');
    const [a, b, c, d, e] = state.sessions[1].messages;
    expect(a.streaming).toBeUndefined();
    expect([b.draftState, c.draftState, d.tool?.status, e.ask?.state]).toEqual(['interrupted', 'pending', 'interrupted', 'interrupted']);
    store.getState().newSession();
    expect(store.getState().activeId).toBe('135');
  });

  it('the unsent line still waiting for typing to pause is written by the flush before a restart or an export', async () => {
    const store = await start({ sessions: [session('101')] });
    store.getState().setDraft('还没停手就要重启');
    await store.getState().flushChat();
    expect(JSON.parse(repo.data.get('chatDraft')!)).toBe('还没停手就要重启');
  });

  it('reads a turn a quit or crash left in the middle as cut off, in the shown conversation and the others, and stores it so', async () => {
    const user = (id: string, text: string): ChatMessage => ({ id, role: 'user', text });
    const turns = (base: number): ChatMessage[] => [
      // A reply that was coming: its words stay, with the reason under them.
      user(`${base}`, '帮我想想周末'),
      msg(`${base + 1}`, { text: '周六可以先', streaming: true }),
      // A rule reply that had not begun: its line got no answer.
      user(`${base + 2}`, '你好'),
      msg(`${base + 3}`, { text: '', streaming: true }),
      // A turn whose card answered: the empty reply is simply over.
      user(`${base + 4}`, '记一下开会'),
      msg(`${base + 5}`, { text: '', streaming: true }),
      msg(`${base + 6}`, { text: '', tool: { status: 'running', name: 'item', turnId: `${base + 5}`, batchTotal: 1 } }),
      // A reply that ended on its own is left as it is.
      user(`${base + 7}`, '谢谢'),
      msg(`${base + 8}`, { text: '不客气', brokenOff: '等了一分钟,那边一直没开口。' }),
    ];
    const store = await start({ sessions: [session('101', { messages: turns(110) }), session('102', { messages: turns(130) })] });
    await store.getState().flushChat();
    for (const [i, s] of store.getState().sessions.entries()) {
      const [, cut, , unanswered, , over, card, , ended] = s.messages;
      expect(cut).toEqual({ id: cut.id, role: 'assistant', text: '周六可以先', brokenOff: CUT_BY_CLOSE_TEXT });
      expect(unanswered).toEqual({ id: unanswered.id, role: 'assistant', text: '', brokenOff: UNANSWERED_TEXT });
      expect(over).toEqual({ id: over.id, role: 'assistant', text: '' });
      expect(card.tool?.status).toBe('interrupted');
      expect(ended.brokenOff).toBe('等了一分钟,那边一直没开口。');
      expect(storedSessions()[i].messages).toEqual(s.messages);
    }
  });

  it.each([
    ['deleted exactly 30 days ago is dropped', 30 * DAY, ['200']],
    ['deleted a minute less than 30 days ago stays', 30 * DAY - 60_000, ['100', '200']],
  ])('a session %s', async (_, age, ids) => {
    const store = await start({
      sessions: [session('100', { deletedAt: new Date(NOW - age).toISOString() }), session('200')],
    });
    expect(store.getState().sessions.map((s) => s.id)).toEqual(ids);
  });

  it('starts with one new session when the 30-day rule drops them all', async () => {
    const store = await start({ sessions: [session('150', { deletedAt: new Date(NOW - 40 * DAY).toISOString() })] });
    expect(store.getState().sessions).toEqual([{ id: '151', title: '新的对话', messages: [] }]);
    expect(store.getState().activeId).toBe('151');
  });

  it('keeps ids above every stored one after 150 messages and a restart', async () => {
    const first = await start();
    for (let i = 0; i < 150; i++) first.getState().pushBrief(i % 2 ? 'morning' : 'review', '08:00'), setClock(NOW + (i + 1) * DAY);
    await first.getState().writesSettled();
    const ids = storedSessions()[0].messages.map((m) => Number(m.id));
    const again = makeStore();
    await again.getState().hydrate();
    again.getState().newSession();
    expect(Number(again.getState().activeId)).toBeGreaterThan(Math.max(...ids));
  });

  it('a damaged sessions document leaves the store read-only and untouched', async () => {
    const store = await start({ sessions: { not: 'a list' } });
    expect(store.getState()).toMatchObject({ hydrated: false, readOnly: true });
    store.getState().newSession();
    store.getState().renameSession(store.getState().activeId, 'x');
    await store.getState().writesSettled();
    await expect(store.getState().flushChat()).rejects.toThrow();
    expect(repo.data.get('sessions')).toBe('{"not":"a list"}');
  });

  it('starts on a history an earlier build still read: a repeated id takes a new one, what is not a message is set aside and counted', async () => {
    const store = await start({
      sessions: [
        session('105', { messages: [msg('110'), '你好' as unknown as ChatMessage, msg('111')] }),
        session('105', { title: '同号的', messages: [msg('112'), null as unknown as ChatMessage] }),
      ],
    });
    const state = store.getState();
    expect(state).toMatchObject({ hydrated: true, readOnly: false });
    await state.messagesLoaded();
    expect(store.getState().sessions.map((s) => [s.id, s.title, s.messages.map((m) => m.id)])).toEqual([
      ['105', '对话105', ['110', '111']],
      ['113', '同号的', ['112']],
    ]);
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^\[chat\] .* 1 段对话/));
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^\[chat\] .* 2 条不是消息/));
    // Saved like any other: the next new id is above the one given.
    store.getState().newSession();
    expect(store.getState().activeId).toBe('114');
    store.getState().renameSession('113', '改过名的');
    await store.getState().writesSettled();
    expect(storedSessions().map((s) => [s.id, s.title, s.messages.length])).toEqual([['114', '新的对话', 0], ['105', '对话105', 2], ['113', '改过名的', 1]]);
  });

  it.each<[string, string]>([
    ['a conversation row that is not an object', '"对话"'],
    ['a conversation row without an id', '{"title":"甲"}'],
    ['a conversation row with a numeric id', '{"id":5,"title":"甲"}'],
  ])('rows with %s leave the store read-only and untouched', async (_, text) => {
    repo.tables.set('chat_rows', new Map([['sessions', [text]]]));
    const store = await start();
    expect(store.getState()).toMatchObject({ hydrated: false, readOnly: true });
    store.getState().newSession();
    await store.getState().writesSettled();
    expect(repo.rowWrites).toEqual([]);
    expect(repo.tables.get('chat_rows')?.get('sessions')).toEqual([text]);
  });

  it('finishes hydrating when the trim audit cannot be written, and writes it at a later start', async () => {
    const setMany = repo.setMany.bind(repo);
    let refuse = true;
    repo.setMany = async (entries) => {
      if (refuse && entries.some(([key]) => key === 'trimAudit')) throw new Error('disk full');
      return setMany(entries);
    };
    const store = await start({ sessions: [session('101')] });
    expect(store.getState().hydrated).toBe(true);
    expect(repo.data.has('trimAudit')).toBe(false);
    store.getState().renameSession('101', '改名');
    await store.getState().writesSettled();
    expect(storedSessions()[0].title).toBe('改名');

    refuse = false;
    await start();
    expect(JSON.parse(repo.data.get('trimAudit')!).trusted).toBe(false);
  });
});

describe('flushing before an export', () => {
  const sessionsWrites = () => repo.rowWrites.length;
  const old = new Date(NOW - 40 * DAY).toISOString();

  // The last column: the writes after a second flush, counted from the start. A clipped reply still reads as over the
  // limit, so its row is written at every flush, as it was before.
  it.each<[string, ChatSession[], number, number]>([
    ['as it was read', [session('101', { messages: [msg('102'), msg('103')] }), session('104')], 0, 0],
    ['with a deleted session past its trash time', [session('101', { messages: [msg('102')] }), session('104', { deletedAt: old, messages: [msg('105')] })], 1, 1],
    ['with an interrupted reply settled', [session('101', { messages: [msg('102', { streaming: true })] })], 1, 1],
    ['with a reply over the length limit', [session('101', { messages: [msg('102', { text: 'x'.repeat(REPLY_MAX_CHARS + 1) })] })], 1, 2],
  ])('writes the history %s only when the read changed it', async (_, stored, writes, again) => {
    const store = await start({ sessions: stored });
    await store.getState().flushChat();
    expect(sessionsWrites()).toBe(writes);
    expect(storedSessions()).toEqual(JSON.parse(JSON.stringify(store.getState().sessions)));
    await store.getState().flushChat();
    expect(sessionsWrites()).toBe(again);
  });

  it('writes a change, and writes again after a failed save of what is shown', async () => {
    const store = await start({ sessions: [session('101', { messages: [msg('102')] })] });
    repo.failSet = new Error('disk full');
    store.getState().renameSession('101', '改名');
    await store.getState().writesSettled();
    repo.failSet = null;
    const before = sessionsWrites();
    await store.getState().flushChat();
    expect(sessionsWrites()).toBe(before + 1);
    expect(storedSessions()[0].title).toBe('改名');
  });
});

describe('clipping and trimming', () => {
  it.each([
    [REPLY_MAX_CHARS, false],
    [REPLY_MAX_CHARS + 1, true],
  ])('a message of %i characters is clipped: %s', async (length, clipped) => {
    const text = 'x'.repeat(length);
    const store = await start({ sessions: [session('101', { messages: [msg('102', { text })] })] });
    store.getState().setToolOpen('102', true);
    await store.getState().writesSettled();
    const want = clipped ? 'x'.repeat(REPLY_MAX_CHARS) + CLIPPED_NOTE : text;
    expect(storedSessions()[0].messages[0].text).toBe(want);
    expect(store.getState().sessions[0].messages[0].text).toBe(want);
  });

  it('counts UTF-8 bytes: a session of Chinese text under 2 Mi characters but over 2 MiB is trimmed', () => {
    // 10 messages of 100,000 Chinese characters: about 1 M code units, about 3 MB of UTF-8.
    const messages = Array.from({ length: 10 }, (_, i) => msg(String(i), { text: '中'.repeat(100_000) }));
    expect(JSON.stringify(messages).length).toBeLessThan(SESSION_MAX_BYTES);
    const { kept, dropped } = trimSessionMessages(messages);
    expect(dropped).toBe(4);
    expect(kept.map((m) => m.id)).toEqual(['4', '5', '6', '7', '8', '9']);
  });

  it('keeps the newest message alone when it is over the limit', () => {
    const big = msg('110', { text: '中'.repeat(800_000) });
    expect(trimSessionMessages([msg('108'), msg('109'), big])).toEqual({ kept: [big], dropped: 2 });
  });

  it('stores a session over 2 MiB without its oldest messages and counts them in trimmed', async () => {
    // 80 replies of 30,000 Chinese characters: about 7 MB of UTF-8.
    const messages = Array.from({ length: 80 }, (_, i) => msg(String(200 + i), { text: '中'.repeat(30_000) }));
    const store = await start({ sessions: [session('101', { trimmed: 2, messages })] });
    store.getState().renameSession('101', '大');
    await store.getState().writesSettled();
    const saved = storedSessions()[0];
    const kept = saved.messages.length;
    expect(kept).toBeGreaterThan(20);
    expect(kept).toBeLessThan(24);
    expect(saved.messages[kept - 1].id).toBe('279');
    expect(saved.trimmed).toBe(2 + 80 - kept);
    expect(new TextEncoder().encode(JSON.stringify(saved.messages)).length).toBeLessThanOrEqual(SESSION_MAX_BYTES);
    expect(store.getState().sessions[0].messages).toHaveLength(80);
  });

  it('stores exactly the list as it stands after each change, writing only the changed session row', async () => {
    const messages = Array.from({ length: 80 }, (_, i) => msg(String(200 + i), { text: '中'.repeat(30_000) }));
    const store = await start({ sessions: [session('101'), session('102', { messages }), session('103', { archived: true })] });
    const expected = () =>
      store.getState().sessions.map((s) => (s.id === '102' ? { ...s, messages: storedSessions()[1].messages, trimmed: storedSessions()[1].trimmed } : s));
    // The first save writes the long session trimmed; the later ones only the renamed row.
    store.getState().renameSession('102', '长');
    await store.getState().writesSettled();
    expect(storedSessions()[1].trimmed).toBeGreaterThan(0);
    for (const [id, title, seq] of [
      ['101', '一', 0],
      ['103', '三', 2],
      ['101', '一,再改', 0],
    ] as const) {
      store.getState().renameSession(id, title);
      await store.getState().writesSettled();
      expect(storedSessions()).toEqual(expected());
      expect(repo.rowWrites.at(-1)?.map((edit) => [edit.list, edit.put.map((row) => row.seq), edit.length])).toEqual([['sessions', [seq], 3]]);
    }
    expect(storedSessions().map((s) => s.title)).toEqual(['一,再改', '长', '三']);
  });

  it('keeps a short list whole', () => {
    expect(trimSessionMessages([])).toEqual({ kept: [], dropped: 0 });
    expect(trimSessionMessages([msg('1'), msg('2')]).dropped).toBe(0);
  });
});

describe('chat actions', () => {
  it('renames with at most 30 characters and keeps the title for an empty text', async () => {
    const store = await start({ sessions: [session('101', { title: '旧' })] });
    store.getState().renameSession('101', '长'.repeat(40));
    expect(store.getState().sessions[0].title).toBe('长'.repeat(30));
    store.getState().renameSession('101', '');
    expect(store.getState().sessions[0].title).toBe('长'.repeat(30));
  });

  it('deleting the active session moves the mark on, and its undo toast puts it back active', async () => {
    const store = await start({ sessions: [session('101', { title: '周报' }), session('102')] });
    store.getState().deleteSession('101');
    expect(store.getState().activeId).toBe('102');
    expect(toastTexts()).toEqual(['已删除对话「周报」,30 天内可在设置里找回']);
    clickAction('已删除对话「周报」,30 天内可在设置里找回');
    expect(store.getState().activeId).toBe('101');
    expect(store.getState().sessions[0].deletedAt).toBeUndefined();
    await store.getState().writesSettled();
    expect(storedSessions()[0].deletedAt).toBeUndefined();
  });

  it('archiving the only live session makes a new one; purging needs the trash and its undo goes back to the trash', async () => {
    const store = await start({ sessions: [session('101', { title: '旧事' })] });
    store.getState().archiveSession('101', true);
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['102', '101']);
    expect(store.getState().activeId).toBe('102');
    store.getState().purgeSession('101');
    expect(store.getState().sessions).toHaveLength(2);
    store.getState().deleteSession('101');
    store.getState().purgeSession('101');
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['102']);
    clickAction('已删除「旧事」—— 现在还能撤回,之后就找不回来了');
    const back = store.getState().sessions[0];
    expect(back).toMatchObject({ id: '101', archived: true });
    expect(back.deletedAt).toBeDefined();
  });

  it('pushes a batch note with one done card per display, and a brief once a day', async () => {
    const store = await start({ sessions: [session('101')] });
    const cardA = { kind: 'todo', action: 'complete', title: 'a' } as DisplayCard;
    store.getState().pushUiBatch('已处理 2 条', [cardA, { ...cardA, title: 'b' }]);
    store.getState().pushBrief('morning', '08:00');
    store.getState().pushBrief('morning', '08:30');
    const [header, a, b, brief] = store.getState().sessions[0].messages;
    expect(header).toEqual({ id: '102', role: 'assistant', text: '已处理 2 条' });
    expect(a.tool).toEqual({ status: 'done', name: 'item', turnId: '102', batchTotal: 2, display: cardA, at: new Date(NOW).toISOString() });
    expect(b.id).toBe('104');
    expect(brief).toMatchObject({ brief: { kind: 'morning', time: '08:00' }, briefDay: 'Mon Dec 14 2026' });
    expect(store.getState().sessions[0].messages).toHaveLength(4);
    expect(store.getState().sessions[0].updatedAt).toBe(NOW);
  });

  it('regenerate cuts the last user message and what followed, then asks send again', async () => {
    const user = msg('103', { role: 'user', text: '再来', private: true });
    const store = await start({ sessions: [session('101', { messages: [msg('102'), user, msg('104', { tool: { status: 'done', name: 'item', turnId: '104', batchTotal: 1 } })] })] });
    const send = vi.fn(async () => false);
    store.setState({ send });
    store.getState().regenerate();
    expect(store.getState().sessions[0].messages.map((m) => m.id)).toEqual(['102']);
    expect(send).toHaveBeenCalledWith('再来', { private: true });
  });

  it('saves the unsent input 300 ms after the last change', async () => {
    vi.useFakeTimers();
    const store = await start();
    store.getState().setDraft('明');
    store.getState().setDraft('明天');
    await vi.advanceTimersByTimeAsync(299);
    expect(repo.data.has('chatDraft')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(repo.data.get('chatDraft')).toBe('"明天"');
  });

  it('stop lets go of every card that waited and saves', async () => {
    // A turn of this run, not one read back after a restart.
    const store = await start({ sessions: [session('101')] });
    store.setState({ sessions: [session('101', { messages: [msg('102', { streaming: true, ask: { id: 'ask1', question: '?', options: [], multi: false, state: 'pending' } })] })] });
    store.getState().stop();
    await store.getState().writesSettled();
    expect(storedSessions()[0].messages[0]).toEqual(msg('102', { ask: { id: 'ask1', question: '?', options: [], multi: false, state: 'interrupted' } }));
  });
});

describe('cards that answer the agent', () => {
  const ask = { id: 'ask7', question: '哪天?', options: [{ label: '周一' }, { label: '周二' }], multi: false, state: 'pending' as const };

  it('settles a waiting choice card, and marks one whose turn ended as interrupted with a toast', async () => {
    const settleAsk = vi.fn(() => true);
    setChatWaits({ settleAsk, settleConfirm: () => false });
    const store = await start({ sessions: [session('101')] });
    // Cards asked by a running turn (a stored pending card reads interrupted after a restart).
    store.setState({ sessions: [session('101', { messages: [msg('102', { ask }), msg('103', { ask: { ...ask, id: 'ask8' } })] })] });
    store.getState().answerAsk('102', ['周二']);
    expect(settleAsk).toHaveBeenCalledWith('ask7', { answered: true, picked: ['周二'] });
    settleAsk.mockReturnValue(false);
    store.getState().answerAsk('103', []);
    const [a, b] = store.getState().sessions[0].messages;
    expect(a.ask).toMatchObject({ state: 'answered', picked: ['周二'] });
    expect(b.ask?.state).toBe('interrupted');
    expect(toastTexts()).toEqual(['这轮已经中断,这条没有执行 —— 重新说一次就好']);
  });

  it('a confirmation card with nothing waiting any more reads interrupted and creates nothing', async () => {
    const draft = { kind: 'todo', title: '买菜' } as Draft;
    const store = await start({ sessions: [session('101', { messages: [msg('102', { draft, draftState: 'pending', confirmId: 'cf3' })] })] });
    store.getState().decideDraft('102', true, draft);
    expect(store.getState().sessions[0].messages[0].draftState).toBe('interrupted');
    expect(added).toEqual([]);
  });

  it.each([
    [false, '已记住,可在 设置 · AI 与隐私 查看和管理', false],
    [true, '记住了 —— 这条以后会随对话发给云端;不想的话点撤销', true],
  ])('a memory draft of the local reply, privacy mode %s, is remembered with its receipt', async (mode, text, undoable) => {
    privacy = mode;
    const draft = { kind: 'memory', title: '周末爱爬山' } as Draft;
    const store = await start({ sessions: [session('101', { messages: [msg('102', { draft, draftState: 'pending' })] })] });
    store.getState().decideDraft('102', true, draft);
    expect(facts).toEqual(['周末爱爬山']);
    expect(store.getState().sessions[0].messages[0].draftState).toBe('accepted');
    expect(toastTexts()).toEqual([text]);
    const toast = useToasts.getState().toasts[0];
    expect(toast.actions?.map((a) => a.label) ?? []).toEqual(undoable ? ['撤销'] : []);
    if (undoable) {
      clickAction(text);
      expect(facts).toEqual(['(forgotten)']);
    }
  });

  it('a memory draft the memory cannot store leaves the card open and says so', async () => {
    const draft = { kind: 'memory', title: '周末爱爬山' } as Draft;
    const store = await start({ sessions: [session('101', { messages: [msg('102', { draft, draftState: 'pending' })] })] }, { remember: () => null });
    store.getState().decideDraft('102', true, draft);
    expect(store.getState().sessions[0].messages[0].draftState).toBe('pending');
    expect(toastTexts()).toEqual(['这条没记上 —— 记忆现在存不了,过会儿再点一次']);
  });

  it('any other accepted draft of the local reply goes to the schedule; a dismissed one goes nowhere', async () => {
    const draft = { kind: 'event', title: '看牙' } as Draft;
    const store = await start({ sessions: [session('101', { messages: [msg('102', { draft, draftState: 'pending' }), msg('103', { draft, draftState: 'pending' })] })] });
    store.getState().decideDraft('102', true, { ...draft, title: '看牙医' });
    store.getState().decideDraft('103', false);
    expect(added).toEqual([{ kind: 'event', title: '看牙医' }]);
    expect(store.getState().sessions[0].messages.map((m) => [m.draftState, m.draft?.title])).toEqual([
      ['accepted', '看牙医'],
      ['dismissed', '看牙'],
    ]);
  });
});

// All conversations with the assistant: the sessions with their messages, the active one, whether
// a turn runs, and the chat input's unsent text. Sessions are kept a row per conversation and a row
// per message (storage/rows.ts); a save through the store's serial writer writes the rows that
// changed. A start reads the conversation list and the conversation shown first, then the others'
// messages in the background. What is stored is bounded per reply and per session.
// The store knows nothing of how a line is answered: `send` and `stop` hand the line to the turns
// the assistant installs (`setChatTurns`), which write the reply through the access they are given.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { useMemory } from '../../memory/useMemory';
import { usePrefs } from '../../prefs';
import { nowMs } from '../../schedule/clock';
import type { Draft } from '../../schedule/draft';
import { useSchedule } from '../../schedule/useSchedule';
import { refusedBeforeRead } from '../../storage/documents';
import { registerStoreFlush } from '../../storage/flushStores';
import type { KvRepo } from '../../storage/kvRepo';
import { openRepo } from '../../storage/openRepo';
import { CHAT_ROWS, nestedList, rowsOf, type ListEdit, type RowStore } from '../../storage/rows';
import { serialWriter } from '../../storage/serialWriter';
import { TRIM_AUDIT_KEY, type TrimAudit } from '../../storage/trimAudit';
import { pushToast } from '../../undo/toasts';
import {
  briefDayOf,
  clipLongTexts,
  largestNumericId,
  REPLY_MAX_CHARS,
  SESSION_TRASH_DAYS,
  settleAfterRestart,
  settleInterrupted,
  trimSessionMessages,
  type ChatMessage,
  type ChatSession,
} from '../records/chatRecords';
import type { DisplayCard } from '../contract/contract';

export * from '../records/chatRecords';

export const SESSIONS_KEY = 'sessions';
export const CHAT_DRAFT_KEY = 'chatDraft';
export const CHAT_LABEL = '对话';
/** The unsent line is saved through a writer of its own: a restart waits for it like any save. */
export const CHAT_DRAFT_LABEL = '对话草稿';
const DRAFT_SAVE_DELAY_MS = 300;
const DAY_MS = 86_400_000;
const TURN_ENDED_TEXT = '这轮已经中断,这条没有执行 —— 重新说一次就好';

export type ConfirmDecision = { accepted: true; final: Draft } | { accepted: false };
export type AskAnswer = { answered: true; picked: string[] } | { answered: false };

/**
 * What the agent is waiting for: a confirmation card or a choice card of a running turn. Each
 * settle answers false when nothing waits for that id any more (the turn has ended).
 */
export interface ChatWaits {
  settleConfirm(confirmId: string, decision: ConfirmDecision): boolean;
  settleAsk(askId: string, answer: AskAnswer): boolean;
}

const NOTHING_WAITS: ChatWaits = { settleConfirm: () => false, settleAsk: () => false };
let agentWaits: ChatWaits = NOTHING_WAITS;

/** The assistant installs what its turns wait for; null puts back "nothing waits". */
export function setChatWaits(waits: ChatWaits | null): void {
  agentWaits = waits ?? NOTHING_WAITS;
}

/** What a turn may do to the chat: read it, change its sessions and the sending flag, save, take ids. */
export interface ChatTurnAccess {
  get(): ChatState;
  set(patch: { sessions?: ChatSession[]; sending?: boolean }): void;
  save(): void;
  newId(): string;
}

/** What answers a line of the chat and stops the running answer. */
export interface ChatTurns {
  send(chat: ChatTurnAccess, text: string, options?: { private?: boolean }): Promise<boolean | undefined>;
  abort(): void;
}

let pageTurns: ChatTurns | null = null;

/** The assistant installs the turns that answer the chat's lines; null takes them back. */
export function setChatTurns(turns: ChatTurns | null): void {
  pageTurns = turns;
}

function installedTurns(): ChatTurns {
  if (!pageTurns) throw new Error('[chat] 对话还没接上回答的路,这条发不出去');
  return pageTurns;
}

export interface ChatState {
  sessions: ChatSession[];
  activeId: string;
  sending: boolean;
  hydrated: boolean;
  /** The read failed: nothing is saved until the page is loaded again. */
  readOnly: boolean;
  draft: string;

  hydrate(): Promise<void>;
  setActive(id: string): void;
  setDraft(text: string): void;
  /** Runs one turn; resolves false when refused or failed, nothing when the local paths answered. */
  send(text: string, options?: { private?: boolean }): Promise<boolean | undefined>;
  stop(): void;
  regenerate(): void;
  newSession(): void;
  renameSession(id: string, title: string): void;
  archiveSession(id: string, archived: boolean): void;
  deleteSession(id: string): void;
  restoreSession(id: string): void;
  purgeSession(id: string): void;
  restoreSessionExact(session: ChatSession): void;
  /** Adds a batch's summary and one card per change to the active session; gives the cards' ids. */
  pushUiBatch(text: string, displays: DisplayCard[]): string[];
  pushBrief(kind: 'morning' | 'review', time: string): void;
  markToolUndone(messageId: string): void;
  setToolOpen(messageId: string, open: boolean): void;
  answerAsk(messageId: string, picked: string[]): void;
  decideDraft(messageId: string, accepted: boolean, final?: Draft): void;
  /** Saves the sessions now and resolves when written. */
  flushChat(): Promise<void>;
  /** Resolves once every save queued so far has finished. */
  writesSettled(): Promise<void>;
  /** Resolves once the messages of every conversation read after the start are in place. */
  messagesLoaded(): Promise<void>;
}

export type ChatStore = UseBoundStore<StoreApi<ChatState>>;

export interface ChatDeps {
  repo: () => Promise<KvRepo>;
  /** Adds a remembered fact; its id or null. */
  remember: (text: string) => string | null;
  forget: (factId: string) => void;
  /** Creates a schedule item from a confirmed draft of the local reply. */
  addDraft: (draft: Draft) => unknown;
  privacyMode: () => boolean;
}

// A session's message list never changes in place (every action replaces it), so how it is
// clipped and trimmed is measured once per list, not at every save.
const bounded = new WeakMap<ChatMessage[], { messages: ChatMessage[]; clipped: boolean; kept: ChatMessage[]; dropped: number }>();

// The stored JSON text of each session without its messages, kept while the session object lives.
const metaTexts = new WeakMap<ChatSession, string>();

function boundedMessages(list: ChatMessage[]) {
  let known = bounded.get(list);
  if (!known) {
    const { messages, clipped } = clipLongTexts(list);
    known = { messages, clipped, ...trimSessionMessages(messages) };
    bounded.set(list, known);
  }
  return known;
}

/** A session as stored: its row (without the messages) and the messages it keeps. */
function storedForm(session: ChatSession): { meta: string; messages: ChatMessage[] } {
  const { messages, dropped, kept } = boundedMessages(session.messages);
  let meta = metaTexts.get(session);
  if (meta === undefined) {
    const { messages: _messages, ...rest } = session;
    meta = JSON.stringify(dropped === 0 ? rest : { ...rest, trimmed: (session.trimmed ?? 0) + dropped });
    metaTexts.set(session, meta);
  }
  return { meta, messages: dropped === 0 ? messages : kept };
}

function isLive(s: ChatSession): boolean {
  return !s.archived && !s.deletedAt;
}

/**
 * The messages as a new run reads them: a turn an earlier run left in the middle reads as cut off and
 * what waited on it is let go; the same list when nothing was left so.
 */
function settledList(messages: ChatMessage[]): ChatMessage[] {
  const next = settleAfterRestart(messages);
  return next.every((m, i) => m === messages[i]) ? messages : next;
}

// Read in the background after the start, a few conversations at a time so no frame waits long.
const LOAD_BATCH = 25;
const isRecord = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value);

export function createChatStore(deps: ChatDeps): ChatStore {
  let counter = 100;
  let hydrating: Promise<void> | null = null;
  let draftTimer: ReturnType<typeof setTimeout> | null = null;

  const newId = () => String(++counter);
  const freshSession = (): ChatSession => ({ id: newId(), title: '新的对话', messages: [] });

  return create<ChatState>()((set, get) => {
    // What the rows hold, as this page last read or wrote them: the text of each session's row by
    // position, and each session's stored message list (absent while its messages are not read).
    // A save compares against these and writes only what differs.
    let storedRows: string[] = [];
    const storedLists = new Map<string, ChatMessage[]>();
    // The sessions whose messages are still being read: shown empty, never written.
    const pending = new Set<string>();
    let loading: Promise<void> | null = null;

    async function rowStore(): Promise<RowStore> {
      const rows = rowsOf(await deps.repo());
      if (!rows) throw new Error('[chat] 这个存储存不了一行一条的对话');
      return rows;
    }

    async function saveSessions(hydrated: boolean): Promise<void> {
      if (!hydrated) return refusedBeforeRead('chat');
      const sessions = get().sessions;
      if (sessions.some((s) => !pending.has(s.id) && boundedMessages(s.messages).clipped)) {
        console.warn(`[chat] 有回话超过本地存储上限,已截断并在正文里标注(上限 ${REPLY_MAX_CHARS} 字,见 REPLY_MAX_CHARS)`);
        set({ sessions: get().sessions.map((s) => (pending.has(s.id) ? s : { ...s, messages: clipLongTexts(s.messages).messages })) });
      }
      const forms = sessions.map(storedForm);
      const edits: ListEdit[] = [];
      const outer = forms.flatMap(({ meta }, seq) => (storedRows[seq] === meta ? [] : [{ seq, id: sessions[seq].id, body: meta }]));
      if (outer.length > 0 || storedRows.length !== forms.length) edits.push({ list: CHAT_ROWS.key, put: outer, length: forms.length });
      const written = new Map<string, ChatMessage[]>();
      sessions.forEach((session, i) => {
        if (pending.has(session.id)) return;
        const { messages } = forms[i];
        const before = storedLists.get(session.id);
        if (before === messages) return;
        const put = messages.flatMap((m, seq) => (before?.[seq] === m ? [] : [{ seq, id: m.id, body: JSON.stringify(m) }]));
        edits.push({ list: nestedList(CHAT_ROWS, session.id), put, length: messages.length });
        written.set(session.id, messages);
      });
      const present = new Set(sessions.map((s) => s.id));
      const gone = [...storedLists.keys(), ...pending].filter((id) => !present.has(id));
      for (const id of new Set(gone)) edits.push({ list: nestedList(CHAT_ROWS, id), put: [], length: 0 });
      if (edits.length === 0) return;
      try {
        await (await rowStore()).write(CHAT_ROWS, edits);
      } catch (error) {
        console.error('[chat] 对话保存失败', error);
        throw error;
      }
      storedRows = forms.map(({ meta }) => meta);
      for (const [id, messages] of written) storedLists.set(id, messages);
      for (const id of gone) {
        storedLists.delete(id);
        pending.delete(id);
      }
    }

    /** Reads the messages of the given sessions still pending and puts them in place. */
    async function loadMessages(ids: readonly string[]): Promise<void> {
      const wanted = ids.filter((id) => pending.has(id));
      if (wanted.length === 0) return;
      const found = await (await rowStore()).read(
        CHAT_ROWS.table,
        wanted.map((id) => nestedList(CHAT_ROWS, id)),
      );
      const loaded = new Map<string, ChatMessage[]>();
      for (const id of wanted) {
        if (!pending.has(id)) continue;
        const messages = (found.get(nestedList(CHAT_ROWS, id)) ?? []) as ChatMessage[];
        pending.delete(id);
        storedLists.set(id, messages);
        loaded.set(id, messages);
      }
      if (loaded.size === 0) return;
      // A message added while the rest were read (none should be) stays after them.
      const placed: ChatMessage[][] = [];
      set({
        sessions: get().sessions.map((s) => {
          const messages = loaded.get(s.id);
          if (!messages) return s;
          const shown = s.messages.length === 0 ? settledList(messages) : [...settledList(messages), ...s.messages];
          placed.push(shown);
          return { ...s, messages: shown };
        }),
      });
      // Measured now, a batch at a time, so the first save after the start does not measure them all.
      for (const list of placed) boundedMessages(list);
    }

    /** Reads every pending session's messages, a batch at a time; a failed read leaves them pending. */
    function loadRest(): Promise<void> {
      loading ??= (async () => {
        try {
          for (;;) {
            // In the order shown; a session no longer shown (an expired one) is not read.
            const batch = get()
              .sessions.map((s) => s.id)
              .filter((id) => pending.has(id))
              .slice(0, LOAD_BATCH);
            if (batch.length === 0) return;
            await loadMessages(batch);
            await new Promise((resolve) => setTimeout(resolve, 0));
          }
        } catch (error) {
          console.error('[chat] 其余对话读取失败,打开时再试', error);
        } finally {
          loading = null;
        }
      })();
      return loading;
    }

    const writer = serialWriter(saveSessions, CHAT_LABEL);
    const draftWriter = serialWriter(async () => {
      const repo = await deps.repo();
      await repo.set(CHAT_DRAFT_KEY, get().draft);
    }, CHAT_DRAFT_LABEL);

    /** Saves the unsent line now when a save of it is still waiting for typing to pause. */
    function saveWaitingDraft(): Promise<void> {
      if (!draftTimer) return Promise.resolve();
      clearTimeout(draftTimer);
      draftTimer = null;
      return draftWriter.run();
    }
    const save = () => writer.run(get().hydrated);
    const commit = (patch: Partial<ChatState>) => {
      set(patch);
      save().catch(() => undefined);
    };

    /** The sessions with one session changed; the same list when it is not there. */
    function patchSession(id: string, edit: (s: ChatSession) => ChatSession): ChatSession[] {
      return get().sessions.map((s) => (s.id === id ? edit(s) : s));
    }

    function patchMessage(messageId: string, edit: (m: ChatMessage) => ChatMessage): boolean {
      let found = false;
      const sessions = get().sessions.map((s) => {
        const i = s.messages.findIndex((m) => m.id === messageId);
        if (i < 0) return s;
        found = true;
        const messages = s.messages.slice();
        messages[i] = edit(messages[i]);
        return { ...s, messages };
      });
      if (found) commit({ sessions });
      return found;
    }

    function findMessage(messageId: string): ChatMessage | undefined {
      for (const s of get().sessions) {
        const m = s.messages.find((x) => x.id === messageId);
        if (m) return m;
      }
      return undefined;
    }

    /** The active mark moves off a session that leaves the live list. */
    function moveActiveOff(sessions: ChatSession[]): Pick<ChatState, 'sessions' | 'activeId'> {
      const next = sessions.find(isLive);
      if (next) return { sessions, activeId: next.id };
      const fresh = freshSession();
      return { sessions: [fresh, ...sessions], activeId: fresh.id };
    }

    function turnEnded(): void {
      pushToast({ text: TURN_ENDED_TEXT, icon: 'bell' });
    }

    /** The draft, the sessions' rows and the messages of the session shown first. */
    async function readFirst(repo: KvRepo): Promise<{ draft: unknown; sessions: ChatSession[]; activeId: string | null }> {
      const rows = rowsOf(repo);
      if (!rows) throw new Error('[chat] 这个存储存不了一行一条的对话');
      // The reads go out together: the bridge's round trips overlap. A history still stored as one
      // document moves into the rows first, in one transaction.
      const [draft, audit, moved] = await Promise.all([repo.get(CHAT_DRAFT_KEY), repo.get(TRIM_AUDIT_KEY), rows.split(CHAT_ROWS)]);
      if (moved.outcome === 'refused') throw new Error('kv sessions 里有一段对话读不出来');
      // What an earlier build still read but the rows cannot hold was made fit on the way.
      if (moved.renamed > 0) console.warn(`[chat] 搬进新存储时有 ${moved.renamed} 段对话和前面的同号,已换了新号`);
      if (moved.setAside > 0) console.warn(`[chat] 搬进新存储时有 ${moved.setAside} 条不是消息,已放下没有搬`);
      const [listed, largest] = await Promise.all([rows.read(CHAT_ROWS.table, [CHAT_ROWS.key]), rows.largestId(CHAT_ROWS.table)]);
      const metas = listed.get(CHAT_ROWS.key) ?? [];
      if (!metas.every((s) => isRecord(s) && typeof s.id === 'string')) throw new Error('kv sessions 里有一段对话读不出来');
      // Since when trimmed messages are counted. Writing it is best effort: a failure must not keep
      // the chat from loading, and the next start tries again.
      if (audit === null) {
        const since: TrimAudit = { since: new Date(nowMs()).toISOString(), trusted: metas.length === 0 };
        await repo.set(TRIM_AUDIT_KEY, since).catch((error: unknown) => {
          console.error('[chat] trimAudit 没写进去,下次启动再试', error);
        });
      }
      storedRows = metas.map((meta) => JSON.stringify(meta));
      const sessions = (metas as Array<Omit<ChatSession, 'messages'>>).map((meta) => ({ ...meta, messages: [] as ChatMessage[] }));
      counter = Math.max(counter, largestNumericId(sessions), largest);
      const cutoff = nowMs() - SESSION_TRASH_DAYS * DAY_MS;
      const kept = sessions.filter((s) => !(s.deletedAt && Date.parse(s.deletedAt) <= cutoff));
      const active = kept.find(isLive) ?? kept[0];
      for (const s of sessions) pending.add(s.id);
      if (!active) return { draft, sessions: kept, activeId: null };
      const first = ((await rows.read(CHAT_ROWS.table, [nestedList(CHAT_ROWS, active.id)])).get(nestedList(CHAT_ROWS, active.id)) ??
        []) as ChatMessage[];
      pending.delete(active.id);
      storedLists.set(active.id, first);
      return { draft, sessions: kept.map((s) => (s === active ? { ...s, messages: settledList(first) } : s)), activeId: active.id };
    }

    return {
      sessions: [],
      activeId: 's1',
      sending: false,
      hydrated: false,
      readOnly: false,
      draft: '',

      hydrate() {
        if (get().hydrated || get().readOnly) return Promise.resolve();
        hydrating ??= (async () => {
          try {
            const { draft, sessions: read, activeId } = await readFirst(await deps.repo());
            if (typeof draft === 'string' && draft !== '') set({ draft });
            if (storedRows.length === 0) {
              set({ sessions: [{ id: 's1', title: '今天', messages: [] }], hydrated: true });
              await save().catch(() => undefined);
              return;
            }
            let sessions = read;
            if (sessions.length === 0) sessions = [freshSession()];
            set({ sessions, activeId: activeId ?? sessions[0].id, hydrated: true });
            // The drawer's previews and search need the other conversations: read them now, in batches.
            void loadRest();
          } catch (error) {
            console.error('[chat] 读取失败,本次进入只读', error);
            if (!get().hydrated) set({ readOnly: true });
          }
        })().finally(() => {
          hydrating = null;
        });
        return hydrating;
      },

      setActive(id) {
        set({ activeId: id });
        if (pending.has(id)) void loadMessages([id]).catch((error: unknown) => console.error('[chat] 这段对话没读出来', error));
      },

      setDraft(text) {
        set({ draft: text });
        if (draftTimer) clearTimeout(draftTimer);
        draftTimer = setTimeout(() => void saveWaitingDraft().catch(() => undefined), DRAFT_SAVE_DELAY_MS);
      },

      send(text, options) {
        const access: ChatTurnAccess = { get, set, save: () => void save().catch(() => undefined), newId };
        try {
          return installedTurns().send(access, text, options);
        } catch (error) {
          return Promise.reject(error);
        }
      },

      stop() {
        pageTurns?.abort();
        // The running send owns the turn's abort; here every session lets go of what waited on it.
        commit({ sessions: get().sessions.map((s) => ({ ...s, messages: settleInterrupted(s.messages) })) });
      },

      regenerate() {
        const { sending, activeId, sessions } = get();
        const session = sessions.find((s) => s.id === activeId);
        if (sending || !session) return;
        let last = -1;
        for (let i = session.messages.length - 1; i >= 0 && last < 0; i--) if (session.messages[i].role === 'user') last = i;
        if (last < 0) return;
        const asked = session.messages[last];
        set({ sessions: patchSession(activeId, (s) => ({ ...s, messages: s.messages.slice(0, last) })) });
        void get().send(asked.text, { private: asked.private === true });
      },

      newSession() {
        const session = freshSession();
        set({ sessions: [session, ...get().sessions], activeId: session.id });
      },

      renameSession(id, title) {
        const next = title.slice(0, 30);
        if (!next) return;
        commit({ sessions: patchSession(id, (s) => ({ ...s, title: next })) });
      },

      archiveSession(id, archived) {
        const sessions = patchSession(id, (s) => {
          const copy = { ...s };
          if (archived) copy.archived = true;
          else delete copy.archived;
          return copy;
        });
        commit(archived && id === get().activeId ? moveActiveOff(sessions) : { sessions });
      },

      deleteSession(id) {
        const session = get().sessions.find((s) => s.id === id);
        if (!session || session.deletedAt) return;
        const sessions = patchSession(id, (s) => ({ ...s, deletedAt: new Date(nowMs()).toISOString() }));
        commit(id === get().activeId ? moveActiveOff(sessions) : { sessions });
        pushToast({
          text: `已删除对话「${session.title}」,30 天内可在设置里找回`,
          icon: 'undo',
          actions: [{ label: '撤销', undo: true, onAction: () => get().restoreSession(id) }],
        });
      },

      restoreSession(id) {
        const session = get().sessions.find((s) => s.id === id);
        if (!session?.deletedAt) return;
        commit({
          sessions: patchSession(id, (s) => {
            const copy = { ...s };
            delete copy.deletedAt;
            return copy;
          }),
          activeId: id,
        });
      },

      purgeSession(id) {
        // Its undo puts the whole conversation back: the messages are read before it goes.
        if (pending.has(id)) {
          void loadMessages([id]).then(
            () => get().purgeSession(id),
            (error: unknown) => console.error('[chat] 这段对话没读出来,没有删除', error),
          );
          return;
        }
        const { sessions, activeId } = get();
        const purged = sessions.find((s) => s.id === id);
        if (!purged?.deletedAt) return;
        let rest = sessions.filter((s) => s.id !== id);
        if (rest.length === 0) rest = [freshSession()];
        commit({ sessions: rest, activeId: activeId === id ? rest[0].id : activeId });
        pushToast({
          text: `已删除「${purged.title}」—— 现在还能撤回,之后就找不回来了`,
          icon: 'undo',
          actions: [{ label: '撤销', undo: true, onAction: () => get().restoreSessionExact(purged) }],
        });
      },

      restoreSessionExact(session) {
        if (get().sessions.some((s) => s.id === session.id)) return;
        counter = Math.max(counter, largestNumericId([session]));
        commit({ sessions: [session, ...get().sessions] });
      },

      pushUiBatch(text, displays) {
        const { sessions, activeId } = get();
        const target = sessions.find((s) => s.id === activeId) ?? sessions[0];
        if (!target) return [];
        const header: ChatMessage = { id: newId(), role: 'assistant', text };
        const at = new Date(nowMs()).toISOString();
        const cards: ChatMessage[] = displays.map((display) => ({
          id: newId(),
          role: 'assistant',
          text: '',
          tool: { status: 'done', name: 'item', turnId: header.id, batchTotal: displays.length, display, at },
        }));
        commit({
          sessions: patchSession(target.id, (s) => ({ ...s, messages: [...s.messages, header, ...cards], updatedAt: nowMs() })),
        });
        return cards.map((card) => card.id);
      },

      pushBrief(kind, time) {
        const { sessions, activeId } = get();
        const target = sessions.find((s) => s.id === activeId);
        if (!target) return;
        const today = briefDayOf(nowMs());
        if (target.messages.some((m) => m.brief?.kind === kind && m.briefDay === today)) return;
        const marker: ChatMessage = { id: newId(), role: 'assistant', text: '', brief: { kind, time }, briefDay: today };
        commit({ sessions: patchSession(activeId, (s) => ({ ...s, messages: [...s.messages, marker], updatedAt: nowMs() })) });
      },

      markToolUndone(messageId) {
        patchMessage(messageId, (m) => (m.tool ? { ...m, tool: { ...m.tool, undone: true } } : m));
      },

      setToolOpen(messageId, open) {
        patchMessage(messageId, (m) => (m.tool ? { ...m, tool: { ...m.tool, open } } : m));
      },

      answerAsk(messageId, picked) {
        const message = findMessage(messageId);
        const ask = message?.ask;
        if (!ask || ask.state !== 'pending') return;
        const answered = picked.length > 0;
        const waited = agentWaits.settleAsk(ask.id, answered ? { answered: true, picked } : { answered: false });
        if (!waited) turnEnded();
        const state = waited ? (answered ? 'answered' : 'skipped') : 'interrupted';
        patchMessage(messageId, (m) => ({ ...m, ask: { ...ask, state, picked } }));
      },

      decideDraft(messageId, accepted, final) {
        const message = findMessage(messageId);
        if (!message) return;
        const withDraft = (m: ChatMessage, draftState: ChatMessage['draftState']): ChatMessage => ({
          ...m,
          ...(final ? { draft: final } : {}),
          draftState,
        });
        if (message.confirmId) {
          const decision: ConfirmDecision = accepted && final ? { accepted: true, final } : { accepted: false };
          if (!agentWaits.settleConfirm(message.confirmId, decision)) {
            turnEnded();
            patchMessage(messageId, (m) => withDraft(m, 'interrupted'));
            return;
          }
        } else if (accepted && final) {
          if (final.kind !== 'memory') deps.addDraft(final);
          else if (!remember(final.title)) return;
        }
        patchMessage(messageId, (m) => withDraft(m, accepted ? 'accepted' : 'dismissed'));
      },

      async flushChat() {
        await saveWaitingDraft();
        if (!get().hydrated) throw new Error(get().readOnly ? '对话读取失败,这次不会保存' : '对话还没读完,这次没有保存');
        // A save writes only what differs from the rows: with nothing changed it writes nothing.
        await save();
      },

      writesSettled() {
        return writer.settled();
      },

      messagesLoaded() {
        return loading ?? Promise.resolve();
      },
    };

    /** Adds the fact with its receipt; false (the card stays open) when the memory cannot save it. */
    function remember(text: string): boolean {
      const id = deps.remember(text);
      if (id === null) {
        pushToast({ text: '这条没记上 —— 记忆现在存不了,过会儿再点一次', icon: 'bell' });
        return false;
      }
      if (deps.privacyMode()) {
        pushToast({
          text: '记住了 —— 这条以后会随对话发给云端;不想的话点撤销',
          icon: 'check',
          actions: [{ label: '撤销', undo: true, onAction: () => deps.forget(id) }],
        });
      } else {
        pushToast({ text: '已记住,可在 设置 · AI 与隐私 查看和管理', icon: 'check' });
      }
      return true;
    }
  });
}

/** The conversations of this page. */
export const useChat = createChatStore({
  repo: openRepo,
  remember: (text) => useMemory.getState().add(text),
  forget: (id) => useMemory.getState().remove(id),
  addDraft: (draft) => useSchedule.getState().addDraft(draft),
  privacyMode: () => usePrefs.getState().privacyMode,
});

export function flushChat(): Promise<void> {
  return useChat.getState().flushChat();
}

registerStoreFlush('chat', flushChat);
